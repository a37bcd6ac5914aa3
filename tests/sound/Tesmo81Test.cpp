// CTesmo81 with the scripted DirectSound fake put in place of its DirectSound object: slots,
// orders.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeDirectSound.h"
#include "WavFile.h"
#include "sound/Tesmo81.h"
#include "window/Window.h"

// The program defines its window object with its other static objects; this test has its own.
CWindow g_Window;

namespace {

using Log = std::vector<std::string>;

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testwav::Write("kick.wav", 1, 22050, 16, testwav::Pattern(200)));
  }

  // Opens the device on the fake, as a successful Init leaves it, with its primary buffer.
  void OpenOnFake() {
    sound->m_pDS = &ds;
    WAVEFORMATEX format{};
    ASSERT_TRUE(sound->m_Primary.Create(&ds, &format, nullptr, 0, TRUE));
    ds.log.clear();
  }

  fake::Device ds;  // outlives the device, which releases into it
  std::unique_ptr<CTesmo81> sound = std::make_unique<CTesmo81>();
};

TEST_F(DeviceTest, StartsClosedWithEmptySlots) {
  EXPECT_EQ(sound->m_hWnd, nullptr);
  EXPECT_EQ(sound->GetDS(), nullptr);
  EXPECT_EQ(sound->m_DSCaps.dwSize, 96u);
  EXPECT_EQ(sound->m_DSCaps.dwFlags, 0u);
  EXPECT_EQ(sound->m_DSCaps.dwMaxSecondarySampleRate, 0u);
  EXPECT_EQ(sound->m_Primary.m_pDSB, nullptr);
  for (const CTesmoSeg81& seg : sound->m_Seg) ASSERT_EQ(seg.m_pDSB, nullptr);
}

TEST_F(DeviceTest, ClosedDeviceDoesNothing) {
  // A slot filled behind the device's back shows that nothing reaches it while m_pDS is null.
  WAVEFORMATEX format{};
  format.nChannels = 1;
  ASSERT_TRUE(sound->m_Seg[3].Create(&ds, &format, nullptr, 64, FALSE));
  ds.log.clear();

  EXPECT_FALSE(sound->Load(3, "kick.wav"));
  EXPECT_FALSE(sound->Rewind(3));
  sound->Play(3, TRUE);
  EXPECT_FALSE(sound->ReleaseSegments());
  EXPECT_TRUE(sound->Release());
  EXPECT_TRUE(ds.log.empty());
  EXPECT_EQ(sound->m_Seg[3].m_pDSB, ds.buffers[0].get()) << "slot left as it was";
  EXPECT_EQ(sound->GetDS(), nullptr);
}

TEST_F(DeviceTest, SlotsForwardToTheirSegments) {
  OpenOnFake();
  EXPECT_TRUE(sound->Load(2047, "kick.wav"));
  EXPECT_FALSE(sound->Load(5, "kick.mp3"));
  ds.log.clear();
  EXPECT_TRUE(sound->Rewind(2047));
  sound->Play(2047, FALSE);
  sound->Play(2047, TRUE);
  EXPECT_FALSE(sound->Rewind(5)) << "empty slot";
  sound->Play(5, TRUE);
  EXPECT_EQ(ds.log, (Log{"b2.Stop", "b2.SetCurrentPosition 0", "b2.Play 0 0 0", "b2.Play 0 0 1"}));
  EXPECT_EQ(sound->m_Seg[2047].m_dwBufferBytes, 200u);
}

TEST_F(DeviceTest, ReleaseGivesBackSlotsInOrderThenPrimaryThenTheDevice) {
  OpenOnFake();
  ASSERT_TRUE(sound->Load(4, "kick.wav"));
  ASSERT_TRUE(sound->Load(0, "kick.wav"));
  ds.log.clear();
  EXPECT_TRUE(sound->Release());
  EXPECT_EQ(ds.log, (Log{"b3.Stop", "b3/8.Release", "b3.Release", "b2.Stop", "b2/8.Release",
                         "b2.Release", "b1.Stop", "b1.Release", "ds.Release"}));
  EXPECT_EQ(sound->GetDS(), nullptr);
  for (const auto& buffer : ds.buffers) EXPECT_EQ(buffer->refs, 0);
  EXPECT_EQ(ds.refs, 0);

  ds.log.clear();
  EXPECT_TRUE(sound->Release());
  EXPECT_TRUE(ds.log.empty()) << "a second release finds nothing";
}

TEST_F(DeviceTest, ReleaseSegmentsKeepsPrimaryAndDevice) {
  OpenOnFake();
  ASSERT_TRUE(sound->Load(1, "kick.wav"));
  ds.log.clear();
  EXPECT_TRUE(sound->ReleaseSegments());
  EXPECT_EQ(ds.log, (Log{"b2.Stop", "b2/8.Release", "b2.Release"}));
  EXPECT_EQ(sound->GetDS(), &ds);
  EXPECT_NE(sound->m_Primary.m_pDSB, nullptr);
}

TEST_F(DeviceTest, DestructorGivesBackWhatAFailedInitLeft) {
  OpenOnFake();
  sound.reset();
  EXPECT_EQ(ds.log, (Log{"b1.Stop", "b1.Release", "ds.Release"}));
}

}  // namespace
