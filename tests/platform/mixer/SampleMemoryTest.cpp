// The voices' sample memory: zeroed, aligned, disjoint blocks; freed ranges merged and reused;
// regions given back; and, under AddressSanitizer, reads past a block still caught.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "linux/mixer/SampleMemory.h"

namespace {

using mixer::SampleMemory;

constexpr std::size_t kMiB = std::size_t{1} << 20;

struct Block {
  std::uint8_t* data;
  std::size_t bytes;
  std::uint8_t mark;
};

bool AllAre(const std::uint8_t* p, std::size_t bytes, std::uint8_t value) {
  for (std::size_t i = 0; i < bytes; ++i)
    if (p[i] != value) return false;
  return true;
}

TEST(SampleMemory, BlocksAreZeroedAlignedAndDisjoint) {
  SampleMemory memory;
  // Sizes about a cache line, a one-second sound, and more than a region holds.
  const std::size_t sizes[] = {1, 63, 64, 65, 176400, 88200, 3 * kMiB, 70 * kMiB, 4};
  std::vector<Block> blocks;
  for (std::size_t bytes : sizes) {
    std::uint8_t* p = memory.Allocate(bytes);
    ASSERT_NE(p, nullptr) << bytes;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u) << bytes;
    EXPECT_TRUE(AllAre(p, bytes, 0)) << bytes;
    const auto mark = static_cast<std::uint8_t>(blocks.size() + 1);
    std::fill_n(p, bytes, mark);
    blocks.push_back({p, bytes, mark});
  }
  // Each block still holds what was written into it: no block overlaps another.
  for (const Block& b : blocks) EXPECT_TRUE(AllAre(b.data, b.bytes, b.mark)) << b.bytes;
  // The first block of a region starts on a huge page.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(blocks[0].data) % (2 * kMiB), 0u);
  for (const Block& b : blocks) memory.Free(b.data, b.bytes);
  EXPECT_EQ(memory.RegionCount(), 0u);
}

TEST(SampleMemory, FreedRangesMergeAndComeBackZeroed) {
  SampleMemory memory;
  // Fill one region with one-second sounds, then free every other one, then the rest.
  constexpr std::size_t kSound = 176400;
  std::vector<std::uint8_t*> sounds;
  for (int i = 0; i < 300; ++i) {
    std::uint8_t* p = memory.Allocate(kSound);
    ASSERT_NE(p, nullptr);
    std::fill_n(p, kSound, 0xA5);
    sounds.push_back(p);
  }
  const std::size_t regions = memory.RegionCount();
  ASSERT_EQ(regions, 1u);
  std::uint8_t* keep = memory.Allocate(64);  // holds the region while the sounds go
  for (std::size_t i = 0; i < sounds.size(); i += 2) memory.Free(sounds[i], kSound);
  for (std::size_t i = 1; i < sounds.size(); i += 2) memory.Free(sounds[i], kSound);
  // With the ranges merged, one block nearly as large as the 300 sounds fits where they were.
  const std::size_t large = 290 * kSound;
  std::uint8_t* p = memory.Allocate(large);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(memory.RegionCount(), regions);
  EXPECT_TRUE(AllAre(p, large, 0));
  memory.Free(p, large);
  memory.Free(keep, 64);
  EXPECT_EQ(memory.RegionCount(), 0u);
}

TEST(SampleMemory, ARegionGoesBackWithItsLastBlockOnly) {
  SampleMemory memory;
  std::uint8_t* a = memory.Allocate(1000);
  std::uint8_t* b = memory.Allocate(1000);
  EXPECT_EQ(memory.RegionCount(), 1u);
  memory.Free(a, 1000);
  EXPECT_EQ(memory.RegionCount(), 1u);
  b[999] = 1;  // still mapped
  memory.Free(b, 1000);
  EXPECT_EQ(memory.RegionCount(), 0u);
}

#if defined(__SANITIZE_ADDRESS__)
TEST(SampleMemoryDeathTest, AReadPastABlockIsCaught) {
  SampleMemory memory;
  // Two blocks side by side: the read past the first must not land in the second unseen.
  std::uint8_t* first = memory.Allocate(128);
  std::uint8_t* second = memory.Allocate(128);
  ASSERT_NE(second, nullptr);
  volatile std::uint8_t* past = first + 128;
  EXPECT_DEATH(static_cast<void>(*past), "use-after-poison");
}
#endif

}  // namespace
