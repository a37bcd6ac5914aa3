// Render takes no memory from the heap, whatever it plays: every allocation of the process is
// counted while Render runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "MixerTestSupport.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<int> g_allocations{0};

}  // namespace

// GCC matches the free below against the new-expressions it inlines these into; with this
// operator new, malloc and free do pair up.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
  if (g_counting.load()) g_allocations.fetch_add(1);
  void* p = std::malloc(size ? size : 1);
  if (!p) std::abort();
  return p;
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using mixer::Mixer;
using mixer::PcmFormat;
using namespace mixer_test;

TEST(MixerRealTime, RenderAllocatesNothing) {
  const PcmFormat formats[] = {{44100, 2, 16}, {22050, 2, 16}, {11025, 1, 8}, {48000, 2, 16},
                               {44101, 1, 24}, {96000, 6, 32}, {8000, 1, 16}};
  Mixer m(kCd);
  std::vector<std::vector<std::uint8_t>> sounds;
  std::vector<int> voices;
  for (const PcmFormat& f : formats) {
    // 3000 frames of noise in any format.
    sounds.push_back(Bytes16(Noise16(3000u * f.channels * f.bitsPerSample / 16, f.samplesPerSec)));
    voices.push_back(
        m.AddVoice(f, sounds.back().data(), static_cast<std::uint32_t>(sounds.back().size())));
    m.Play(voices.back(), voices.size() % 2 == 0);
  }
  std::vector<std::int16_t> out(2 * 4096);
  g_counting.store(true);
  for (int i = 0; i < 20; ++i) m.Render(out.data(), 1 + static_cast<std::uint32_t>(i) * 199);
  g_counting.store(false);
  EXPECT_EQ(g_allocations.load(), 0);
  // The count works: an allocation while counting is seen.
  g_counting.store(true);
  auto* probe = new int(1);
  g_counting.store(false);
  delete probe;
  EXPECT_EQ(g_allocations.load(), 1);
}

}  // namespace
