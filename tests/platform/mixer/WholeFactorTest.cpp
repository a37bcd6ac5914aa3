// Resampling up by a whole factor with 8 lanes, as on a processor without AVX-512, gives what the
// mixer's own path gives (16 lanes where this processor has AVX-512), for every layout, starting
// phase and count, including groups cut short; the frames a cut group keeps are the ones a longer
// call gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "MixerTestSupport.h"
#include "linux/mixer/FilterDesign.h"
#include "linux/mixer/WholeFactor.h"

namespace {

TEST(WholeFactor, EightLanesAgreeWithTheMixersPath) {
  constexpr std::uint32_t kSourceFrames = 600;
  const auto noise = mixer_test::Noise16(2 * kSourceFrames, 5);
  std::vector<float> left(kSourceFrames), right(kSourceFrames);
  for (std::uint32_t i = 0; i < kSourceFrames; ++i) {
    left[i] = static_cast<float>(noise[2 * i] / 4);
    right[i] = static_cast<float>(noise[2 * i + 1] / 4);
  }
  struct Layout {
    int workChannels, outChannels;
  };
  for (const std::uint32_t rate : {22050u, 11025u}) {
    const auto f = mixer::DesignFilter(rate, 44100);
    ASSERT_TRUE(mixer::IsWholeFactor(*f));
    for (const Layout l : {Layout{2, 2}, Layout{1, 2}, Layout{1, 1}}) {
      for (std::uint32_t phase = 0; phase < f->up; ++phase) {
        for (const std::uint32_t count : {1u, 7u, 31u, 32u, 33u, 64u, 200u, 256u}) {
          std::vector<float> wide(2 * 256, 1.0f), narrow(2 * 256, 1.0f);
          mixer::GroupRest wideRest, narrowRest;
          mixer::ResampleWholeFactorAdd(*f, phase, left.data(), right.data(), l.workChannels, count,
                                        wide.data(), l.outChannels, wideRest);
          mixer::ResampleWholeFactorAddNarrow(*f, phase, left.data(), right.data(), l.workChannels,
                                              count, narrow.data(), l.outChannels, narrowRest);
          for (std::size_t i = 0; i < wide.size(); ++i) {
            // Past the count both stay as they were; within it they agree to float rounding.
            if (i >= count * l.outChannels) {
              ASSERT_EQ(wide[i], 1.0f) << i;
            }
            ASSERT_NEAR(narrow[i], wide[i], 0.05f)
                << rate << " Hz, " << l.workChannels << " into " << l.outChannels << ", phase "
                << phase << ", " << count << " frames, value " << i;
          }
          // The kept frames are exactly the ones a longer call gives there.
          for (mixer::GroupRest* rest : {&wideRest, &narrowRest}) {
            const bool isWide = rest == &wideRest;
            const std::uint32_t kept = rest->frames;
            ASSERT_LT(kept, mixer::kMaxGroupFrames);
            std::vector<float> longer(2 * 320, 0.0f), taken(2 * 320, 0.0f);
            mixer::GroupRest unused;
            using Add = void (*)(const mixer::PolyphaseFilter&, std::uint32_t, const float*,
                                 const float*, int, std::uint32_t, float*, int, mixer::GroupRest&);
            (isWide ? static_cast<Add>(mixer::ResampleWholeFactorAdd)
                    : static_cast<Add>(mixer::ResampleWholeFactorAddNarrow))(
                *f, phase, left.data(), right.data(), l.workChannels, count + kept, longer.data(),
                l.outChannels, unused);
            ASSERT_EQ(mixer::TakeRest(*rest, 1000, taken.data() + count * l.outChannels,
                                      l.outChannels),
                      kept);
            ASSERT_EQ(rest->frames, 0u);
            for (std::size_t i = count * l.outChannels; i < (count + kept) * l.outChannels; ++i)
              ASSERT_EQ(taken[i], longer[i]) << (isWide ? "wide, " : "narrow, ") << rate
                                             << " Hz, phase " << phase << ", " << count
                                             << " frames, value " << i;
          }
        }
      }
    }
  }
}

}  // namespace
