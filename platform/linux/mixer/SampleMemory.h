// Memory for voices' sample bytes: blocks carved from 2 MB-aligned regions that the kernel is
// asked to back with transparent huge pages. Thousands of voices then share a few hundred TLB
// entries, where with 4 KB pages every voice of every period missed the TLB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace mixer {

// Used from the control thread only (the threads of our sound: Mixer.h). Every block must be
// freed before the SampleMemory goes.
class SampleMemory {
 public:
  SampleMemory() = default;
  ~SampleMemory();

  SampleMemory(const SampleMemory&) = delete;
  SampleMemory& operator=(const SampleMemory&) = delete;

  // `bytes` zeroed bytes starting on a cache line; null when the system has no memory for them.
  std::uint8_t* Allocate(std::size_t bytes);
  // Gives back a block that Allocate returned for the same number of bytes.
  void Free(std::uint8_t* block, std::size_t bytes);

  std::size_t RegionCount() const { return regions_.size(); }

 private:
  struct Region {
    std::uint8_t* base;
    std::size_t size;
    std::size_t used;                               // bytes of blocks handed out
    std::map<std::size_t, std::size_t> freeRanges;  // offset to length, neighbours always merged
  };

  static std::size_t BlockBytes(std::size_t bytes);
  static std::uint8_t* Take(Region& region, std::size_t need, std::size_t bytes);
  bool AddRegion(std::size_t atLeast);
  static void Unmap(Region& region);

  std::vector<std::unique_ptr<Region>> regions_;
};

}  // namespace mixer
