// CTesmo81 on the platform's own DirectSound (Windows: the real one under Wine), playing into the
// private PulseAudio null sink that the test command starts: a small kit loaded, played, released.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "WavFile.h"
#include "sound/Tesmo81.h"
#include "tests/tools/TestPlatform.h"
#include "window/Window.h"

// The program defines its window object with its other static objects; this test has its own.
CWindow g_Window;

namespace {

struct KitSound {
  const char* path;
  std::uint16_t channels;
  std::uint32_t rate;
  std::uint16_t bits;
  std::uint32_t bytes;
};

// One file per slot, in the formats a kit may come in.
const KitSound kKit[] = {
    {"bgm.wav", 2, 44100, 16, 44100 * 4 / 2},
    {"closehihat.wav", 1, 22050, 16, 22050 * 2 / 10},
    {"openhihat.wav", 2, 48000, 16, 48000 / 5 * 4},
    {"snare.wav", 1, 11025, 8, 11025 / 20},
    {"bass.wav", 2, 44100, 8, 44100 / 4 * 2},
};

#ifdef _WIN32
// DirectSound co-operates with a window: a hidden plain one of the test's own.
HWND MakeWindow() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"TesmoOutputTest";
  RegisterClassW(&wc);
  return CreateWindowExW(0, L"TesmoOutputTest", L"TesmoOutputTest", WS_POPUP, 0, 0, 64, 64,
                         HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}
void DropWindow(HWND hWnd) { DestroyWindow(hWnd); }
#else
// Our DirectSound only records the window; no display is needed.
HWND MakeWindow() { return reinterpret_cast<HWND>(0x1); }
void DropWindow(HWND) {}
#endif

DWORD Status(const CTesmoSeg81& seg) {
  DWORD status = 0xFFFFFFFF;
  EXPECT_EQ(BufferQueriesOf(seg.m_pDSB)->GetStatus(&status), DS_OK);
  return status;
}

TEST(TesmoOutputTest, KitLoadsPlaysRewindsAndReleases) {
  for (const KitSound& s : kKit)
    ASSERT_TRUE(testwav::Write(s.path, s.channels, s.rate, s.bits, testwav::Pattern(s.bytes)));
  const HWND hWnd = MakeWindow();
  ASSERT_NE(hWnd, nullptr);
  CWindow::m_hWnd = hWnd;
  CoInitialize(nullptr);
  auto sound = std::make_unique<CTesmo81>();

  ASSERT_TRUE(sound->Init());
  ASSERT_NE(sound->GetDS(), nullptr);
  EXPECT_EQ(sound->m_hWnd, hWnd);
  EXPECT_NE(sound->m_Primary.m_pDSB, nullptr);
  EXPECT_EQ(sound->m_DSCaps.dwSize, 96u);

  for (int slot = 0; slot < 5; ++slot) {
    const KitSound& s = kKit[slot];
    ASSERT_TRUE(sound->Load(slot, s.path)) << s.path;
    const CTesmoSeg81& seg = sound->m_Seg[slot];
    EXPECT_NE(seg.m_pDSB8, nullptr) << s.path;
    EXPECT_EQ(seg.m_dwBufferBytes, s.bytes) << s.path;
    EXPECT_EQ(seg.m_dwFrequency, s.rate) << s.path;
  }

  // A float sound is the platform's to play; a mu-law one never reaches it.
  std::vector<std::uint8_t> floats(4 * 2 * 4410);
  for (std::size_t i = 0; i < floats.size(); i += 4) {
    const float v = (i % 400 < 200 ? 0.25f : -0.25f);
    std::memcpy(&floats[i], &v, 4);
  }
  ASSERT_TRUE(testwav::Write("float.wav", 2, 22050, 32, floats, WAVE_FORMAT_IEEE_FLOAT));
  ASSERT_TRUE(testwav::Write("mulaw.wav", 1, 8000, 8, testwav::Pattern(800), 7));
  ASSERT_TRUE(sound->Load(5, "float.wav"));
  EXPECT_EQ(sound->m_Seg[5].m_dwBufferBytes, floats.size());
  EXPECT_EQ(sound->m_Seg[5].m_dwFrequency, 22050u);
  EXPECT_FALSE(sound->Load(6, "mulaw.wav"));
  EXPECT_EQ(sound->m_Seg[6].m_pDSB, nullptr);
  sound->Play(5, FALSE);

  sound->Play(0, TRUE);
  for (int slot = 1; slot < 5; ++slot) {
    EXPECT_TRUE(sound->Rewind(slot));
    sound->Play(slot, FALSE);
  }
  EXPECT_EQ(Status(sound->m_Seg[0]), static_cast<DWORD>(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING));
  EXPECT_EQ(Status(sound->m_Seg[4]) & DSBSTATUS_LOOPING, 0u);
  // The 50 ms snare plays out; the music loops on.
  for (int i = 0; i < 600 && Status(sound->m_Seg[3]) != 0; ++i) Sleep(5);
  EXPECT_EQ(Status(sound->m_Seg[3]), 0u);
  EXPECT_EQ(Status(sound->m_Seg[0]), static_cast<DWORD>(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING));

  for (int slot = 0; slot < 5; ++slot) {
    EXPECT_TRUE(sound->Rewind(slot));
    DWORD play = 1;
    DWORD write = 1;
    ASSERT_EQ(BufferQueriesOf(sound->m_Seg[slot].m_pDSB)->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(play, 0u) << "rewound slot " << slot;
    EXPECT_EQ(Status(sound->m_Seg[slot]), 0u) << "rewound slot " << slot;
  }
  sound->Play(1, FALSE);

  // A second Init starts from nothing: every sound is given back.
  ASSERT_TRUE(sound->Init());
  for (int slot = 0; slot < 5; ++slot) EXPECT_EQ(sound->m_Seg[slot].m_pDSB, nullptr);
  ASSERT_TRUE(sound->Load(0, kKit[0].path));
  sound->Play(0, TRUE);

  EXPECT_TRUE(sound->Release());
  EXPECT_EQ(sound->GetDS(), nullptr);
  EXPECT_EQ(sound->m_Primary.m_pDSB, nullptr);
  EXPECT_EQ(sound->m_Seg[0].m_pDSB, nullptr);
  sound.reset();
  CoUninitialize();
  DropWindow(hWnd);
  CWindow::m_hWnd = nullptr;
}

}  // namespace
