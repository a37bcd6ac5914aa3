// CTesmo81::Init against the scripted fake: this test program has its own DirectSoundCreate8, which
// hands out the fake device, so every step of Init and each of its failures can be seen.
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

// What the stand-in DirectSoundCreate8 hands out next, and what it was asked.
struct Creation {
  fake::Device* device = nullptr;
  // A failing value here makes the next creation fail; TearDown leaves it alone, and SetUp puts
  // DS_OK back.
  HRESULT result = DS_OK;
  Log calls;
} g_creation;

}  // namespace

// Init reaches this function instead of the platform's. The call is recorded before the result is
// looked at, so a creation that is told to fail still shows in g_creation.calls.
HRESULT WINAPI DirectSoundCreate8(LPCGUID device, LPDIRECTSOUND8* ds8, LPUNKNOWN outer) {
  g_creation.calls.push_back(std::string("DirectSoundCreate8 ") + (device ? "device" : "null") +
                             (outer ? " outer" : " no-outer"));
  // The out pointer is set to null on failure, so a caller that stores it directly ends up with no
  // device.
  if (FAILED(g_creation.result)) {
    *ds8 = nullptr;
    return g_creation.result;
  }
  *ds8 = g_creation.device;
  return DS_OK;
}

namespace {

// Not a real window: the tests only compare this value with what the fake and the device recorded.
HWND const kWindow = reinterpret_cast<HWND>(0x4711);

// g_creation and CWindow::m_hWnd outlive each test, so the fixture sets both before a test and
// clears the window after it.
class InitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drops the calls and any failing result left by the test before, along with its pointer to a
    // fake that no longer exists.
    g_creation = Creation{};
    g_creation.device = &ds;
    CWindow::m_hWnd = kWindow;
  }
  void TearDown() override { CWindow::m_hWnd = nullptr; }

  fake::Device ds;  // outlives the device, which releases into it
  // Declared after ds because members are destroyed in reverse order: the destructor may still
  // call ds.Release.
  std::unique_ptr<CTesmo81> sound = std::make_unique<CTesmo81>();
};

// The log is compared whole, so an added, missing or reordered step of Init fails here.
TEST_F(InitTest, OpensThePriorityLevelAndTheCdFormat) {
  ASSERT_TRUE(sound->Init());
  EXPECT_EQ(g_creation.calls, (Log{"DirectSoundCreate8 null no-outer"}));
  EXPECT_EQ(ds.log, (Log{"ds.SetCooperativeLevel 2", "ds.GetCaps 96", "ds.CreateSoundBuffer 0",
                         "b1.SetFormat 44100 16 2"}));
  EXPECT_EQ(ds.window, kWindow);
  EXPECT_EQ(sound->m_hWnd, kWindow);
  EXPECT_EQ(sound->GetDS(), &ds);
  EXPECT_EQ(sound->m_Primary.m_pDSB, ds.buffers[0].get());
  EXPECT_EQ(ds.descs[0].dwFlags, 0x91u);
  EXPECT_EQ(sound->m_DSCaps.dwSize, 96u);
}

TEST_F(InitTest, ThePrimaryFormatIsCdPcm) {
  ASSERT_TRUE(sound->Init());
  // The primary buffer gets its format through SetFormat only.
  EXPECT_EQ(ds.descs[0].lpwfxFormat, nullptr);
  EXPECT_EQ(ds.descs[0].dwBufferBytes, 0u);
  // Stops the test before setFormats[0] is read from an empty vector.
  ASSERT_EQ(ds.setFormats.size(), 1u);
  const WAVEFORMATEX& f = ds.setFormats[0];
  EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(f.nChannels, 2);
  EXPECT_EQ(f.nSamplesPerSec, 44100u);
  // 44100 frames a second of 4 bytes each (2 channels of 16 bits) make 176400.
  EXPECT_EQ(f.nAvgBytesPerSec, 176400u);
  EXPECT_EQ(f.nBlockAlign, 4);
  EXPECT_EQ(f.wBitsPerSample, 16);
  EXPECT_EQ(f.cbSize, 0);
}

TEST_F(InitTest, FailedCreationLeavesTheDeviceClosed) {
  g_creation.result = DSERR_NODRIVER;
  EXPECT_FALSE(sound->Init());
  EXPECT_EQ(sound->GetDS(), nullptr);
  EXPECT_TRUE(ds.log.empty());
  EXPECT_EQ(sound->m_hWnd, kWindow) << "the window is stored before creation";
}

// Init stops at the refused level, so neither the caps nor a primary buffer is asked for, but the
// device pointer stays set.
TEST_F(InitTest, RefusedLevelKeepsTheDeviceUntilRelease) {
  ds.script.setLevel = DSERR_INVALIDPARAM;
  EXPECT_FALSE(sound->Init());
  EXPECT_EQ(ds.log, (Log{"ds.SetCooperativeLevel 2"}));
  EXPECT_EQ(sound->GetDS(), &ds);
  ds.log.clear();
  sound.reset();
  EXPECT_EQ(ds.log, (Log{"ds.Release"})) << "the destructor gives it back";
}

TEST_F(InitTest, CapsFailureIsIgnored) {
  ds.script.getCaps = DSERR_INVALIDPARAM;
  EXPECT_TRUE(sound->Init());
}

// The primary buffer exists before its format is set, so a refusal leaves two things for Release
// to give back: the buffer, then the device.
TEST_F(InitTest, RefusedFormatKeepsPrimaryAndDevice) {
  ds.script.setFormat = DSERR_BADFORMAT;
  EXPECT_FALSE(sound->Init());
  EXPECT_EQ(sound->m_Primary.m_pDSB, ds.buffers[0].get());
  ds.log.clear();
  EXPECT_TRUE(sound->Release());
  EXPECT_EQ(ds.log, (Log{"b1.Stop", "b1.Release", "ds.Release"}));
}

TEST_F(InitTest, PrimaryCreationFailureKeepsTheDevice) {
  ds.script.create = {DSERR_OUTOFMEMORY};
  EXPECT_FALSE(sound->Init());
  EXPECT_EQ(sound->m_Primary.m_pDSB, nullptr);
  EXPECT_EQ(sound->GetDS(), &ds);
}

// The fake numbers buffers as they are made: b1 is the primary, b2 slot 7, b3 slot 2. Slots are
// released by index and not by load order, so b3 goes before b2. The numbering runs on over the
// second Init, whose primary is b4.
TEST_F(InitTest, SecondInitGivesBackEverythingFirst) {
  ASSERT_TRUE(testwav::Write("kick.wav", 1, 22050, 16, testwav::Pattern(200)));
  ASSERT_TRUE(sound->Init());
  ASSERT_TRUE(sound->Load(7, "kick.wav"));
  ASSERT_TRUE(sound->Load(2, "kick.wav"));
  ds.log.clear();
  CWindow::m_hWnd = reinterpret_cast<HWND>(0x4712);
  ASSERT_TRUE(sound->Init());
  EXPECT_EQ(ds.log,
            (Log{"b3.Stop", "b3/8.Release", "b3.Release", "b2.Stop", "b2/8.Release", "b2.Release",
                 "b1.Stop", "b1.Release", "ds.Release", "ds.SetCooperativeLevel 2", "ds.GetCaps 96",
                 "ds.CreateSoundBuffer 0", "b4.SetFormat 44100 16 2"}));
  EXPECT_EQ(ds.window, reinterpret_cast<HWND>(0x4712)) << "the window is taken again";
  EXPECT_EQ(sound->m_Seg[7].m_pDSB, nullptr);
  EXPECT_EQ(sound->m_Seg[2].m_pDSB, nullptr);
}

}  // namespace
