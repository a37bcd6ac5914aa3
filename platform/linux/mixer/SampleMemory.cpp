// Sample memory: first fit in huge-page regions, neighbouring free ranges merged, a region given
// back to the system once its last block is freed. Under AddressSanitizer everything outside the
// blocks, and a guard after each, is poisoned, so reads past a voice's samples are still caught.
#include "SampleMemory.h"

#include <sys/mman.h>

#include <cstring>
#include <iterator>

#if defined(__SANITIZE_ADDRESS__)
#define MIXER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MIXER_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef MIXER_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace mixer {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Enough for a few hundred one-second sounds; a larger sound gets a region of its own size.
constexpr std::size_t kRegionBytes = std::size_t{64} << 20;
constexpr std::size_t kLine = 64;
#ifdef MIXER_ADDRESS_SANITIZER
constexpr std::size_t kGuardBytes = kLine;
#else
constexpr std::size_t kGuardBytes = 0;
#endif

constexpr std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

}  // namespace

SampleMemory::~SampleMemory() {
  for (auto& region : regions_) Unmap(*region);
}

std::size_t SampleMemory::BlockBytes(std::size_t bytes) {
  return RoundUp(bytes == 0 ? 1 : bytes, kLine) + kGuardBytes;
}

bool SampleMemory::AddRegion(std::size_t atLeast) {
  const std::size_t size = RoundUp(atLeast > kRegionBytes ? atLeast : kRegionBytes, kHugePage);
  // Mapped one huge page larger, then trimmed to start and end on huge-page boundaries.
  void* mapped = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) return false;
  auto* raw = static_cast<std::uint8_t*>(mapped);
  auto* base =
      reinterpret_cast<std::uint8_t*>(RoundUp(reinterpret_cast<std::uintptr_t>(raw), kHugePage));
  if (base != raw) munmap(raw, static_cast<std::size_t>(base - raw));
  munmap(base + size, static_cast<std::size_t>(raw + kHugePage - base));
  // Only a hint: without huge pages the memory works the same, more slowly.
  madvise(base, size, MADV_HUGEPAGE);
  ASAN_POISON_MEMORY_REGION(base, size);
  auto region = std::make_unique<Region>();
  region->base = base;
  region->size = size;
  region->used = 0;
  region->freeRanges[0] = size;
  regions_.push_back(std::move(region));
  return true;
}

void SampleMemory::Unmap(Region& region) {
  // The shadow of unmapped memory must be clean for whatever is mapped there next.
  ASAN_UNPOISON_MEMORY_REGION(region.base, region.size);
  munmap(region.base, region.size);
}

std::uint8_t* SampleMemory::Take(Region& region, std::size_t need, std::size_t bytes) {
  for (auto range = region.freeRanges.begin(); range != region.freeRanges.end(); ++range) {
    if (range->second < need) continue;
    const std::size_t offset = range->first;
    const std::size_t left = range->second - need;
    region.freeRanges.erase(range);
    if (left != 0) region.freeRanges[offset + need] = left;
    region.used += need;
    std::uint8_t* block = region.base + offset;
    ASAN_UNPOISON_MEMORY_REGION(block, bytes);
    std::memset(block, 0, bytes);
    return block;
  }
  return nullptr;
}

std::uint8_t* SampleMemory::Allocate(std::size_t bytes) {
  const std::size_t need = BlockBytes(bytes);
  for (auto& region : regions_) {
    if (std::uint8_t* block = Take(*region, need, bytes)) return block;
  }
  if (!AddRegion(need)) return nullptr;
  return Take(*regions_.back(), need, bytes);
}

void SampleMemory::Free(std::uint8_t* block, std::size_t bytes) {
  if (block == nullptr) return;
  const std::size_t need = BlockBytes(bytes);
  for (auto it = regions_.begin(); it != regions_.end(); ++it) {
    Region& region = **it;
    if (block < region.base || block >= region.base + region.size) continue;
    ASAN_POISON_MEMORY_REGION(block, need);
    region.used -= need;
    if (region.used == 0) {
      Unmap(region);
      regions_.erase(it);
      return;
    }
    std::size_t offset = static_cast<std::size_t>(block - region.base);
    std::size_t length = need;
    auto next = region.freeRanges.lower_bound(offset);
    if (next != region.freeRanges.end() && next->first == offset + length) {
      length += next->second;
      next = region.freeRanges.erase(next);
    }
    if (next != region.freeRanges.begin()) {
      auto previous = std::prev(next);
      if (previous->first + previous->second == offset) {
        offset = previous->first;
        length += previous->second;
        region.freeRanges.erase(previous);
      }
    }
    region.freeRanges[offset] = length;
    return;
  }
}

}  // namespace mixer
