// Our DirectSound 8 on SDL's dummy output: argument checks, error codes, interfaces, buffer life.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "linux/dsound/BufferQueries.h"

namespace {

// Drives a DirectSound 8 implementation through its public interfaces, with SDL's dummy driver
// standing in for a sound card. Small helpers build wave formats and buffer descriptions. The
// fixture creates a fresh device for each of its tests, and most tests raise the cooperative level
// first, because it decides what the primary buffer allows. Reference counts are checked through
// the values Release returns, so an extra or missing Release in a test body changes later
// expectations. Caps, status and position are read through dsound::QueriesOf rather than through
// the buffer pointer itself.
const HRESULT kNoAggregation = static_cast<HRESULT>(0x80040110);
// Not a real window: the tests only hand it to SetCooperativeLevel, which therefore has to accept
// a handle that no window stands behind.
HWND const kWindow = reinterpret_cast<HWND>(0x1234);

// Derives the two dependent fields so that a format is consistent unless a test spoils it on
// purpose. 16-bit stereo at 44100 Hz gives a block align of 2 * 16 / 8 = 4 and 176400 bytes per
// second. The division truncates, so 12-bit mono gets a block align of 1.
WAVEFORMATEX Pcm(WORD channels, DWORD rate, WORD bits) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = channels;
  format.nSamplesPerSec = rate;
  format.wBitsPerSample = bits;
  format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  format.nAvgBytesPerSec = rate * format.nBlockAlign;
  return format;
}

// Only the tag differs from Pcm; block align and byte rate follow from the width, so 32-bit stereo
// has frames of 8 bytes.
WAVEFORMATEX Float(WORD channels, DWORD rate, WORD bits = 32) {
  WAVEFORMATEX format = Pcm(channels, rate, bits);
  format.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
  return format;
}

// The description keeps the caller's format pointer, so the format must live until
// CreateSoundBuffer has returned. A null format is what a primary buffer needs.
DSBUFFERDESC Desc(DWORD flags, DWORD bytes, WAVEFORMATEX* format) {
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof(DSBUFFERDESC);
  desc.dwFlags = flags;
  desc.dwBufferBytes = bytes;
  desc.lpwfxFormat = format;
  return desc;
}

// Leaves out DSBCAPS_CTRLFREQUENCY, which is why GetFrequency on the primary buffer is expected to
// fail.
constexpr DWORD kPrimaryFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
constexpr DWORD kSoftwareFlags = 98536;
// Buffers made with these flags must answer GetFrequency and accept a non-zero priority in Play;
// tests below rely on both.
constexpr DWORD kStaticFlags = 295138;

class DirectSoundTest : public ::testing::Test {
 protected:
  // The driver is set again for every test because NoSoundServerIsNoDriver leaves SDL_AUDIODRIVER
  // changed, and it must be set before the device is created. A failed assertion here skips the
  // test body, but TearDown still runs.
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
    ASSERT_NE(ds, nullptr);
  }
  // The pointer is null when creation failed, or when a test has released the device itself and
  // cleared it.
  void TearDown() override {
    if (ds != nullptr) ds->Release();
  }

  // Takes the format by value, so its address stays valid during the creation call. A failed
  // creation is recorded without stopping the test, so callers check the result for null before
  // using it. The caller owns the one reference returned.
  LPDIRECTSOUNDBUFFER Secondary(WAVEFORMATEX format, DWORD bytes, DWORD flags = kSoftwareFlags) {
    DSBUFFERDESC desc = Desc(flags, bytes, &format);
    LPDIRECTSOUNDBUFFER buffer = nullptr;
    EXPECT_EQ(ds->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
    return buffer;
  }

  LPDIRECTSOUND8 ds = nullptr;
};

TEST(DirectSoundCreate8Test, ArgumentChecks) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  EXPECT_EQ(DirectSoundCreate8(nullptr, nullptr, nullptr), DSERR_INVALIDPARAM);

  // Starts from a non-null junk pointer, so the null check afterwards proves that the refused call
  // cleared the output.
  LPDIRECTSOUND8 ds = reinterpret_cast<LPDIRECTSOUND8>(0x1);
  IUnknown* outer = reinterpret_cast<IUnknown*>(0x2);
  EXPECT_EQ(DirectSoundCreate8(nullptr, &ds, outer), kNoAggregation);
  EXPECT_EQ(ds, nullptr);

  const GUID other = {0xDEF00000, 0x9C6D, 0x47ED, {0xAA, 0xF1, 0x4D, 0xDA, 0x8F, 0x2B, 0x5C, 0x03}};
  EXPECT_EQ(DirectSoundCreate8(&other, &ds, nullptr), DSERR_NODRIVER);
  EXPECT_EQ(ds, nullptr);

  // GUID_NULL must work like the null device pointer that the fixture passes.
  ASSERT_EQ(DirectSoundCreate8(&GUID_NULL, &ds, nullptr), DS_OK);
  ASSERT_NE(ds, nullptr);
  // Zero shows that creation handed out exactly one reference.
  EXPECT_EQ(ds->Release(), 0u);
}

// With no sound server to reach, there is no output: creation fails rather than playing into
// nothing.
TEST(DirectSoundCreate8Test, NoSoundServerIsNoDriver) {
  setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
  // Points at a socket that does not exist, so the test also holds on a machine where a PulseAudio
  // server is running. It stays set through the second half of the test.
  setenv("PULSE_SERVER", "unix:/nonexistent/tds-no-server", 1);
  LPDIRECTSOUND8 ds = reinterpret_cast<LPDIRECTSOUND8>(0x1);
  EXPECT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DSERR_NODRIVER);
  EXPECT_EQ(ds, nullptr);

  // SDL's own choice, with no sound card and no server in reach, ends the same way: its
  // placeholder drivers do not count unless asked for by name.
  if (access("/dev/snd", F_OK) != 0) {
    // A writable array, not a literal pointer, because mkdtemp replaces the X characters in place.
    char runtime[] = "/tmp/tds-no-server-XXXXXX";
    ASSERT_NE(mkdtemp(runtime), nullptr);
    // Copied into a string because the setenv below may invalidate the pointer that getenv
    // returned.
    const std::string oldRuntime =
        std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    // In a fresh, empty runtime directory SDL finds no sockets of the user's session, so a
    // desktop's own sound server cannot make the creation succeed.
    setenv("XDG_RUNTIME_DIR", runtime, 1);
    // Without a named driver SDL picks one itself, which is the case under test here.
    unsetenv("SDL_AUDIODRIVER");
    EXPECT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(ds, nullptr);
    if (oldRuntime.empty()) {
      unsetenv("XDG_RUNTIME_DIR");
    } else {
      setenv("XDG_RUNTIME_DIR", oldRuntime.c_str(), 1);
    }
    rmdir(runtime);
  }
  unsetenv("PULSE_SERVER");
}

// SetUp leaves one reference and the two successful queries add one each, making three. The
// refused query adds none and clears its output. Two releases therefore return 2 and 1, and
// TearDown drops the last.
TEST_F(DirectSoundTest, QueryInterfaceHandsOutTheDeviceInterfaces) {
  void* got = nullptr;
  EXPECT_EQ(ds->QueryInterface(IID_IDirectSound8, &got), S_OK);
  EXPECT_EQ(got, ds);
  EXPECT_EQ(ds->QueryInterface(IID_IUnknown, &got), S_OK);
  EXPECT_EQ(got, ds);
  EXPECT_EQ(ds->QueryInterface(IID_IDirectSoundBuffer, &got), E_NOINTERFACE);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(ds->Release(), 2u);
  EXPECT_EQ(ds->Release(), 1u);
}

TEST_F(DirectSoundTest, CooperativeLevels) {
  struct Case {
    HWND window;
    DWORD level;
    HRESULT expected;
  };
  // The levels 0 and 5 lie just outside the defined range of 1 to 4. DSSCL_WRITEPRIMARY is a valid
  // level but gets its own error, and the normal level is accepted even without a window.
  const Case cases[] = {
      {kWindow, 0, DSERR_INVALIDPARAM},
      {kWindow, 5, DSERR_INVALIDPARAM},
      {kWindow, DSSCL_WRITEPRIMARY, DSERR_UNSUPPORTED},
      {nullptr, DSSCL_NORMAL, DS_OK},
      {kWindow, DSSCL_NORMAL, DS_OK},
      {kWindow, DSSCL_EXCLUSIVE, DS_OK},
      {kWindow, DSSCL_PRIORITY, DS_OK},
  };
  // All cases run on one device, so an earlier refusal must not keep a later level from being set.
  for (const Case& c : cases)
    EXPECT_EQ(ds->SetCooperativeLevel(c.window, c.level), c.expected) << c.level;
}

TEST_F(DirectSoundTest, GetCapsNeedsTheRecordSize) {
  EXPECT_EQ(ds->GetCaps(nullptr), DSERR_INVALIDPARAM);
  DSCAPS caps{};
  // One DWORD short: a record of any size but the full one must be refused before it is filled.
  caps.dwSize = sizeof(DSCAPS) - 4;
  EXPECT_EQ(ds->GetCaps(&caps), DSERR_INVALIDPARAM);
  // Fills the record with junk first, so a field that GetCaps leaves alone shows up as 0xABABABAB.
  // The size has to be set after this, since the fill overwrites it too.
  std::memset(&caps, 0xAB, sizeof caps);
  caps.dwSize = sizeof(DSCAPS);
  ASSERT_EQ(ds->GetCaps(&caps), DS_OK);
  EXPECT_EQ(caps.dwSize, 96u);
  // These limits are the ones BufferDescriptionChecks probes from both sides, with rates of 99 and
  // 100, and 200000 and 200001.
  EXPECT_EQ(caps.dwMinSecondarySampleRate, 100u);
  EXPECT_EQ(caps.dwMaxSecondarySampleRate, 200000u);
  EXPECT_EQ(caps.dwPrimaryBuffers, 1u);
  EXPECT_NE(caps.dwFlags, 0u);
  EXPECT_EQ(caps.dwReserved2, 0u) << "the whole record is filled";
}

// As DirectSound 8 does (seen under Wine): before SetCooperativeLevel the normal level holds.
TEST_F(DirectSoundTest, BeforeTheCooperativeLevelTheNormalLevelHolds) {
  WAVEFORMATEX format = Pcm(2, 44100, 16);
  DSBUFFERDESC secondaryDesc = Desc(kSoftwareFlags, 4096, &format);
  LPDIRECTSOUNDBUFFER secondary = nullptr;
  ASSERT_EQ(ds->CreateSoundBuffer(&secondaryDesc, &secondary, nullptr), DS_OK);
  EXPECT_EQ(secondary->Play(0, 0, 0), DS_OK);
  DSBUFFERDESC primaryDesc = Desc(kPrimaryFlags, 0, nullptr);
  LPDIRECTSOUNDBUFFER primary = nullptr;
  ASSERT_EQ(ds->CreateSoundBuffer(&primaryDesc, &primary, nullptr), DS_OK);
  // The normal level lets buffers be created and played, but changing the output format takes the
  // priority level.
  EXPECT_EQ(primary->SetFormat(&format), DSERR_PRIOLEVELNEEDED);
  primary->Release();
  secondary->Release();
}

TEST_F(DirectSoundTest, BufferDescriptionChecks) {
  ASSERT_EQ(ds->SetCooperativeLevel(kWindow, DSSCL_PRIORITY), DS_OK);
  struct Case {
    const char* name;
    DWORD flags;
    DWORD bytes;
    bool withFormat;
    WAVEFORMATEX format;
    HRESULT expected;
  };
  const WAVEFORMATEX stereo = Pcm(2, 44100, 16);
  WAVEFORMATEX adpcm = stereo;
  adpcm.wFormatTag = 2;
  WAVEFORMATEX extensible = stereo;
  extensible.wFormatTag = 0xFFFE;
  WAVEFORMATEX badAlign = stereo;
  // The right value is 2 * 16 / 8 = 4. Each spoiled format here differs from a valid one in a
  // single field, so that field alone explains the error.
  badAlign.nBlockAlign = 2;
  WAVEFORMATEX floatBadAlign = Float(2, 44100);
  floatBadAlign.nBlockAlign = 4;
  WAVEFORMATEX muLaw = Pcm(1, 8000, 8);
  muLaw.wFormatTag = 7;
  // Most limits come in pairs, one case on the limit and one just past it. In "less than one
  // frame", 8 bytes pass DSBSIZE_MIN but a frame of six 16-bit channels takes 12, so the frame
  // rule is what refuses it. Wrong widths, tags and channel counts give DSERR_BADFORMAT, while a
  // wrong block align or rate gives DSERR_INVALIDPARAM.
  const Case cases[] = {
      {"primary", kPrimaryFlags, 0, false, {}, DS_OK},
      {"primary with a size", kPrimaryFlags, 4096, false, {}, DSERR_INVALIDPARAM},
      {"primary with a format", kPrimaryFlags, 0, true, stereo, DSERR_INVALIDPARAM},
      {"primary with effects", kPrimaryFlags | DSBCAPS_CTRLFX, 0, false, {}, DSERR_INVALIDPARAM},
      {"primary with a frequency control",
       kPrimaryFlags | DSBCAPS_CTRLFREQUENCY,
       0,
       false,
       {},
       DS_OK},
      {"secondary without a format", kSoftwareFlags, 4096, false, {}, DSERR_INVALIDPARAM},
      {"software stereo", kSoftwareFlags, 4096, true, stereo, DS_OK},
      {"static six channels", kStaticFlags, 4800, true, Pcm(6, 48000, 16), DS_OK},
      {"eight channels of 32 bits", 0, 3200, true, Pcm(8, 44100, 32), DS_OK},
      {"24 bits", 0, 3000, true, Pcm(2, 96000, 24), DS_OK},
      {"ADPCM", 0, 4096, true, adpcm, DSERR_BADFORMAT},
      {"extensible", 0, 4096, true, extensible, DSERR_BADFORMAT},
      {"mu-law", 0, 4096, true, muLaw, DSERR_BADFORMAT},
      {"32-bit float stereo", kSoftwareFlags, 4096, true, Float(2, 44100), DS_OK},
      {"32-bit float, six channels", kStaticFlags, 4800, true, Float(6, 48000), DS_OK},
      // Wine takes floats of any width, and plays those of other widths as noise.
      {"64-bit float", 0, 4096, true, Float(1, 44100, 64), DSERR_BADFORMAT},
      {"16-bit float", 0, 4096, true, Float(2, 44100, 16), DSERR_BADFORMAT},
      {"float block align off", 0, 4096, true, floatBadAlign, DSERR_INVALIDPARAM},
      {"no channels", 0, 4096, true, Pcm(0, 44100, 16), DSERR_BADFORMAT},
      {"nine channels", 0, 4096, true, Pcm(9, 44100, 16), DSERR_BADFORMAT},
      {"12 bits", 0, 4096, true, Pcm(1, 44100, 12), DSERR_BADFORMAT},
      {"block align off", 0, 4096, true, badAlign, DSERR_INVALIDPARAM},
      {"rate below the minimum", 0, 4096, true, Pcm(1, 99, 8), DSERR_INVALIDPARAM},
      {"rate at the minimum", 0, 4096, true, Pcm(1, 100, 8), DS_OK},
      {"rate at the maximum", 0, 4096, true, Pcm(1, 200000, 8), DS_OK},
      {"rate above the maximum", 0, 4096, true, Pcm(1, 200001, 8), DSERR_INVALIDPARAM},
      {"empty", kSoftwareFlags, 0, true, stereo, DSERR_BUFFERTOOSMALL},
      {"below the minimum size", 0, DSBSIZE_MIN - 1, true, Pcm(1, 8000, 8), DSERR_BUFFERTOOSMALL},
      {"at the minimum size", 0, DSBSIZE_MIN, true, Pcm(1, 8000, 8), DS_OK},
      {"less than one frame", 0, 8, true, Pcm(6, 8000, 16), DSERR_BUFFERTOOSMALL},
      {"above the maximum size", 0, DSBSIZE_MAX + 1u, true, Pcm(1, 8000, 8), DSERR_INVALIDPARAM},
      {"in hardware", DSBCAPS_LOCHARDWARE, 4096, true, stereo, DSERR_CONTROLUNAVAIL},
      {"in hardware and software", DSBCAPS_LOCHARDWARE | DSBCAPS_LOCSOFTWARE, 4096, true, stereo,
       DSERR_INVALIDPARAM},
      {"deferred and in software", DSBCAPS_LOCDEFER | DSBCAPS_LOCSOFTWARE, 4096, true, stereo,
       DSERR_INVALIDPARAM},
      {"3D stereo", DSBCAPS_CTRL3D, 4096, true, stereo, DSERR_INVALIDPARAM},
      {"3D mono", DSBCAPS_CTRL3D, 4096, true, Pcm(1, 44100, 16), DS_OK},
  };
  for (const Case& c : cases) {
    // A local copy, because the case is const and the description takes a pointer to a mutable
    // format.
    WAVEFORMATEX format = c.format;
    DSBUFFERDESC desc = Desc(c.flags, c.bytes, c.withFormat ? &format : nullptr);
    // The junk start value shows whether a failed creation clears the output pointer.
    LPDIRECTSOUNDBUFFER buffer = reinterpret_cast<LPDIRECTSOUNDBUFFER>(0x1);
    EXPECT_EQ(ds->CreateSoundBuffer(&desc, &buffer, nullptr), c.expected) << c.name;
    if (FAILED(c.expected)) {
      EXPECT_EQ(buffer, nullptr) << c.name;
    } else if (buffer != nullptr) {
      // Released before the next case, so that the primary buffer of one case is gone when another
      // asks for it with different flags.
      buffer->Release();
    }
  }

  WAVEFORMATEX format = stereo;
  DSBUFFERDESC desc = Desc(kSoftwareFlags, 4096, &format);
  LPDIRECTSOUNDBUFFER buffer = nullptr;
  EXPECT_EQ(ds->CreateSoundBuffer(nullptr, &buffer, nullptr), DSERR_INVALIDPARAM);
  EXPECT_EQ(ds->CreateSoundBuffer(&desc, nullptr, nullptr), DSERR_INVALIDPARAM);
  // The description is valid here, so only the outer object can cause the refusal.
  EXPECT_EQ(ds->CreateSoundBuffer(&desc, &buffer, reinterpret_cast<IUnknown*>(ds)), kNoAggregation);
  // The size of a description without its trailing GUID. The shorter record is refused although
  // its other fields are valid.
  desc.dwSize = sizeof(DSBUFFERDESC) - sizeof(GUID);
  EXPECT_EQ(ds->CreateSoundBuffer(&desc, &buffer, nullptr), DSERR_INVALIDPARAM);
}

TEST_F(DirectSoundTest, ThePrimaryBufferIsOneObjectWithoutVersion8) {
  ASSERT_EQ(ds->SetCooperativeLevel(kWindow, DSSCL_PRIORITY), DS_OK);
  DSBUFFERDESC desc = Desc(kPrimaryFlags, 0, nullptr);
  LPDIRECTSOUNDBUFFER first = nullptr;
  LPDIRECTSOUNDBUFFER second = nullptr;
  ASSERT_EQ(ds->CreateSoundBuffer(&desc, &first, nullptr), DS_OK);
  ASSERT_EQ(ds->CreateSoundBuffer(&desc, &second, nullptr), DS_OK);
  // Asking for the primary buffer twice gives the same object with one more reference, not a
  // second buffer.
  EXPECT_EQ(first, second);

  void* got = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(first->QueryInterface(IID_IDirectSoundBuffer8, &got), E_NOINTERFACE);
  EXPECT_EQ(got, nullptr);

  DSBCAPS caps{};
  EXPECT_EQ(dsound::QueriesOf(first)->GetCaps(&caps), DSERR_INVALIDPARAM) << "dwSize 0";
  caps.dwSize = sizeof(DSBCAPS);
  ASSERT_EQ(dsound::QueriesOf(first)->GetCaps(&caps), DS_OK);
  // The caps report the flags asked for plus the location, which the creator had left open.
  EXPECT_EQ(caps.dwFlags, kPrimaryFlags | DSBCAPS_LOCSOFTWARE);
  EXPECT_GT(caps.dwBufferBytes, 0u);

  DWORD frequency = 0;
  EXPECT_EQ(first->GetFrequency(&frequency), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(first->SetCurrentPosition(0), DSERR_INVALIDCALL);
  LPVOID p1 = nullptr;
  LPVOID p2 = nullptr;
  DWORD b1 = 0;
  DWORD b2 = 0;
  // The priority level set above is enough for SetFormat but not for locking the primary buffer.
  EXPECT_EQ(first->Lock(0, 4, &p1, &b1, &p2, &b2, 0), DSERR_PRIOLEVELNEEDED);

  EXPECT_EQ(first->Play(0, 0, 0), DSERR_INVALIDPARAM) << "the primary buffer only loops";
  EXPECT_EQ(first->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  DWORD status = 0;
  ASSERT_EQ(dsound::QueriesOf(first)->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, static_cast<DWORD>(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING));
  EXPECT_EQ(first->Stop(), DS_OK);
  ASSERT_EQ(dsound::QueriesOf(first)->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, 0u);

  // Both pointers share one count: the first release leaves the reference taken by the second
  // creation, and the next brings it to zero.
  EXPECT_EQ(first->Release(), 1u);
  EXPECT_EQ(second->Release(), 0u);
}

TEST_F(DirectSoundTest, PrimaryFormatChecks) {
  ASSERT_EQ(ds->SetCooperativeLevel(kWindow, DSSCL_NORMAL), DS_OK);
  DSBUFFERDESC desc = Desc(kPrimaryFlags, 0, nullptr);
  LPDIRECTSOUNDBUFFER primary = nullptr;
  ASSERT_EQ(ds->CreateSoundBuffer(&desc, &primary, nullptr), DS_OK);
  const WAVEFORMATEX cd = Pcm(2, 44100, 16);
  EXPECT_EQ(primary->SetFormat(&cd), DSERR_PRIOLEVELNEEDED);

  // Raising the level takes effect on the primary buffer that already exists; it need not be
  // created again.
  ASSERT_EQ(ds->SetCooperativeLevel(kWindow, DSSCL_PRIORITY), DS_OK);
  WAVEFORMATEX badAlign = cd;
  badAlign.nBlockAlign = 3;
  struct Case {
    const char* name;
    WAVEFORMATEX format;
    HRESULT expected;
  };
  // Order matters: each accepted case changes the output format. The third puts 16-bit stereo
  // back, and the refusals after it must leave it in place, because the size check below expects
  // 4-byte frames. 24-bit, three-channel and float formats are refused here although secondary
  // buffers take such widths and floats.
  const Case cases[] = {
      {"44100 Hz 16-bit stereo", cd, DS_OK},
      {"48000 Hz 8-bit mono", Pcm(1, 48000, 8), DS_OK},
      {"again 44100 Hz 16-bit stereo", cd, DS_OK},
      {"24 bits", Pcm(2, 44100, 24), DSERR_BADFORMAT},
      {"three channels", Pcm(3, 44100, 16), DSERR_BADFORMAT},
      {"block align off", badAlign, DSERR_INVALIDPARAM},
      {"rate too high", Pcm(2, 200001, 16), DSERR_INVALIDPARAM},
      {"32-bit float", Float(2, 44100), DSERR_BADFORMAT},
  };
  for (const Case& c : cases) EXPECT_EQ(primary->SetFormat(&c.format), c.expected) << c.name;
  EXPECT_EQ(primary->SetFormat(nullptr), DSERR_INVALIDPARAM);

  // The primary buffer's size follows the output format: 16-bit stereo frames.
  DSBCAPS caps{};
  caps.dwSize = sizeof(DSBCAPS);
  ASSERT_EQ(dsound::QueriesOf(primary)->GetCaps(&caps), DS_OK);
  EXPECT_EQ(caps.dwBufferBytes % 4, 0u);
  const DWORD stereoBytes = caps.dwBufferBytes;
  const WAVEFORMATEX mono8 = Pcm(1, 22050, 8);
  ASSERT_EQ(primary->SetFormat(&mono8), DS_OK);
  ASSERT_EQ(dsound::QueriesOf(primary)->GetCaps(&caps), DS_OK);
  // The number of frames stays the same, so the size shrinks with the frame, from 4 bytes to 1.
  // The lower rate, 22050 instead of 44100, does not change it.
  EXPECT_EQ(caps.dwBufferBytes * 4, stereoBytes);
  primary->Release();
}

TEST_F(DirectSoundTest, SecondaryInterfacesAndCaps) {
  ASSERT_EQ(ds->SetCooperativeLevel(kWindow, DSSCL_PRIORITY), DS_OK);
  LPDIRECTSOUNDBUFFER buffer = Secondary(Pcm(2, 22050, 16), 1000, kStaticFlags);
  ASSERT_NE(buffer, nullptr);
  // Each successful query adds a reference, so the buffer holds four after this loop. The three
  // releases further down bring it to one, and the fourth returns 0.
  for (const IID* iid : {&IID_IUnknown, &IID_IDirectSoundBuffer, &IID_IDirectSoundBuffer8}) {
    void* got = nullptr;
    EXPECT_EQ(buffer->QueryInterface(*iid, &got), S_OK);
    EXPECT_EQ(got, buffer);
  }
  void* got = nullptr;
  EXPECT_EQ(buffer->QueryInterface(IID_IDirectSound8, &got), E_NOINTERFACE);

  DSBCAPS caps{};
  caps.dwSize = sizeof(DSBCAPS);
  ASSERT_EQ(dsound::QueriesOf(buffer)->GetCaps(&caps), DS_OK);
  EXPECT_EQ(caps.dwBufferBytes, 1000u);
  EXPECT_EQ(caps.dwFlags, kStaticFlags | DSBCAPS_LOCSOFTWARE) << "as asked for, mixed in software";

  DWORD frequency = 0;
  ASSERT_EQ(buffer->GetFrequency(&frequency), DS_OK);
  EXPECT_EQ(frequency, 22050u);
  // Only a primary buffer's format can be set. The null argument makes no difference: a primary
  // buffer answers it with DSERR_INVALIDPARAM instead.
  EXPECT_EQ(buffer->SetFormat(nullptr), DSERR_INVALIDCALL);
  for (int i = 0; i < 3; ++i) buffer->Release();
  EXPECT_EQ(buffer->Release(), 0u);

  LPDIRECTSOUNDBUFFER fixed = Secondary(Pcm(1, 8000, 8), 100, 0);
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->GetFrequency(&frequency), DSERR_CONTROLUNAVAIL)
      << "made without DSBCAPS_CTRLFREQUENCY";
  fixed->Release();
}

TEST_F(DirectSoundTest, LockRegionsWrapAroundTheEnd) {
  ASSERT_EQ(ds->SetCooperativeLevel(kWindow, DSSCL_PRIORITY), DS_OK);
  LPDIRECTSOUNDBUFFER buffer = Secondary(Pcm(1, 8000, 8), 1000);
  ASSERT_NE(buffer, nullptr);
  LPVOID base = nullptr;
  DWORD all = 0;
  // Locking everything from offset 0 gives the start address of the buffer, which the cases below
  // use to turn region pointers into offsets.
  ASSERT_EQ(buffer->Lock(0, 1000, &base, &all, nullptr, nullptr, 0), DS_OK);
  EXPECT_EQ(all, 1000u);
  EXPECT_TRUE(std::vector<BYTE>(static_cast<BYTE*>(base), static_cast<BYTE*>(base) + 1000) ==
              std::vector<BYTE>(1000, 0))
      << "a new buffer is silent";
  ASSERT_EQ(buffer->Unlock(base, all, nullptr, 0), DS_OK);

  struct Case {
    DWORD offset;
    DWORD bytes;
    bool secondRegion;
    HRESULT expected;
    // The first region's expected offset from the buffer's start, and its length.
    DWORD at1, bytes1;
    bool has2;
    DWORD bytes2;
  };
  // A lock of 600 bytes at 600 in a buffer of 1000 gets 400 up to the end and 200 from the start.
  // Without a second pointer it still succeeds but covers only the 400. An offset equal to the
  // size, a length of zero and a length above the size are refused.
  const Case cases[] = {
      {0, 1000, true, DS_OK, 0, 1000, false, 0},
      {600, 600, true, DS_OK, 600, 400, true, 200},
      {600, 600, false, DS_OK, 600, 400, false, 0},
      {999, 1, true, DS_OK, 999, 1, false, 0},
      {999, 1000, true, DS_OK, 999, 1, true, 999},
      {1000, 1, true, DSERR_INVALIDPARAM, 0, 0, false, 0},
      {0, 0, true, DSERR_INVALIDPARAM, 0, 0, false, 0},
      {0, 1001, true, DSERR_INVALIDPARAM, 0, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << "+" << c.bytes);
    LPVOID p1 = nullptr;
    LPVOID p2 = nullptr;
    // Non-zero start values show that a successful lock writes both lengths, even a second length
    // of 0.
    DWORD b1 = 7;
    DWORD b2 = 7;
    const HRESULT result =
        buffer->Lock(c.offset, c.bytes, &p1, &b1, c.secondRegion ? &p2 : nullptr, &b2, 0);
    ASSERT_EQ(result, c.expected);
    // A refused lock leaves nothing to unlock.
    if (FAILED(result)) continue;
    EXPECT_EQ(static_cast<BYTE*>(p1) - static_cast<BYTE*>(base),
              static_cast<std::ptrdiff_t>(c.at1));
    EXPECT_EQ(b1, c.bytes1);
    // A wrapped region always begins at the buffer's first byte.
    EXPECT_EQ(p2, c.has2 ? base : nullptr);
    EXPECT_EQ(b2, c.bytes2);
    EXPECT_EQ(buffer->Unlock(p1, b1, c.secondRegion ? p2 : nullptr, b2), DS_OK);
  }
  LPVOID p1 = nullptr;
  DWORD b1 = 0;
  EXPECT_EQ(buffer->Lock(0, 10, &p1, &b1, nullptr, nullptr, 1), DSERR_INVALIDPARAM)
      << "no lock flags";
  EXPECT_EQ(buffer->Lock(0, 10, nullptr, &b1, nullptr, nullptr, 0), DSERR_INVALIDPARAM);

  // Bytes written through a lock stay in the buffer.
  ASSERT_EQ(buffer->Lock(990, 20, &p1, &b1, &base, &all, 0), DS_OK);
  // The lock of 20 bytes at 990 splits into bytes 990 to 999 and 0 to 9. Different fill values
  // tell the two regions apart when the buffer is read back.
  std::memset(p1, 0x11, b1);
  std::memset(base, 0x22, all);
  ASSERT_EQ(buffer->Unlock(p1, b1, base, all), DS_OK);
  ASSERT_EQ(buffer->Lock(0, 1000, &base, &all, nullptr, nullptr, 0), DS_OK);
  BYTE* bytes = static_cast<BYTE*>(base);
  EXPECT_EQ(bytes[989], 0);
  EXPECT_EQ(bytes[990], 0x11);
  EXPECT_EQ(bytes[999], 0x11);
  EXPECT_EQ(bytes[0], 0x22);
  EXPECT_EQ(bytes[9], 0x22);
  EXPECT_EQ(bytes[10], 0);

  BYTE elsewhere[4];
  EXPECT_EQ(buffer->Unlock(elsewhere, 4, nullptr, 0), DSERR_INVALIDPARAM);
  // 900 + 101 = 1001, one byte past the end, so a pointer inside the buffer is not enough; the
  // whole region must fit.
  EXPECT_EQ(buffer->Unlock(bytes + 900, 101, nullptr, 0), DSERR_INVALIDPARAM);
  buffer->Release();
}

TEST_F(DirectSoundTest, PlayStopAndPositions) {
  ASSERT_EQ(ds->SetCooperativeLevel(kWindow, DSSCL_PRIORITY), DS_OK);
  // One second of sound, 44100 frames of 4 bytes, long enough that the play without looping is
  // still running when its status is read.
  LPDIRECTSOUNDBUFFER buffer = Secondary(Pcm(2, 44100, 16), 44100 * 4);
  ASSERT_NE(buffer, nullptr);
  DWORD status = 7;
  ASSERT_EQ(dsound::QueriesOf(buffer)->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, 0u);

  // The offset just past the last byte is already out of range; it does not wrap to 0.
  EXPECT_EQ(buffer->SetCurrentPosition(44100 * 4), DSERR_INVALIDPARAM);
  // Accepted though it falls inside a frame: it is rounded down to a multiple of 4, giving 4000.
  ASSERT_EQ(buffer->SetCurrentPosition(4003), DS_OK);
  DWORD play = 0;
  DWORD write = 0;
  ASSERT_EQ(dsound::QueriesOf(buffer)->GetCurrentPosition(&play, &write), DS_OK);
  EXPECT_EQ(play, 4000u) << "a position is a whole frame";
  EXPECT_EQ(write, play) << "stopped";
  EXPECT_EQ(dsound::QueriesOf(buffer)->GetCurrentPosition(nullptr, nullptr), DSERR_INVALIDPARAM);

  EXPECT_EQ(buffer->Play(1, 0, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer->Play(0, 1, 0), DSERR_INVALIDPARAM) << "priorities are for deferred buffers";
  ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  ASSERT_EQ(dsound::QueriesOf(buffer)->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, static_cast<DWORD>(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING));
  // Either position may be left out, but not both, as the refusal above shows.
  ASSERT_EQ(dsound::QueriesOf(buffer)->GetCurrentPosition(nullptr, &write), DS_OK);

  ASSERT_EQ(buffer->Stop(), DS_OK);
  ASSERT_EQ(dsound::QueriesOf(buffer)->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, 0u);
  ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
  ASSERT_EQ(dsound::QueriesOf(buffer)->GetStatus(&status), DS_OK);
  // The looping flag from the earlier Play must not survive Stop and a new Play without it.
  EXPECT_EQ(status, static_cast<DWORD>(DSBSTATUS_PLAYING));
  buffer->Release();

  LPDIRECTSOUNDBUFFER deferred = Secondary(Pcm(6, 44100, 16), 1200, kStaticFlags);
  ASSERT_NE(deferred, nullptr);
  EXPECT_EQ(deferred->Play(0, 5, 0), DS_OK);
  deferred->Release();
}

// Buffers keep what they share with their device, so any release order is safe (the address
// sanitizer build checks for leaks and use after free).
TEST_F(DirectSoundTest, BuffersOutliveTheirDevice) {
  ASSERT_EQ(ds->SetCooperativeLevel(kWindow, DSSCL_PRIORITY), DS_OK);
  LPDIRECTSOUNDBUFFER secondary = Secondary(Pcm(1, 22050, 16), 4410);
  DSBUFFERDESC desc = Desc(kPrimaryFlags, 0, nullptr);
  LPDIRECTSOUNDBUFFER primary = nullptr;
  ASSERT_EQ(ds->CreateSoundBuffer(&desc, &primary, nullptr), DS_OK);
  ASSERT_NE(secondary, nullptr);

  // Zero although two buffers are alive: buffers do not count as references to the device object.
  EXPECT_EQ(ds->Release(), 0u);
  // Keeps TearDown from releasing the device a second time.
  ds = nullptr;
  EXPECT_EQ(secondary->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  DWORD status = 0;
  EXPECT_EQ(dsound::QueriesOf(secondary)->GetStatus(&status), DS_OK);
  EXPECT_EQ(status & DSBSTATUS_PLAYING, static_cast<DWORD>(DSBSTATUS_PLAYING));
  const WAVEFORMATEX cd = Pcm(2, 44100, 16);
  // The priority level set before the device went away still holds for its buffers; at the normal
  // level this call would give DSERR_PRIOLEVELNEEDED.
  EXPECT_EQ(primary->SetFormat(&cd), DS_OK);
  // The primary buffer goes first, while the secondary is still playing, so neither buffer may
  // depend on the other staying alive.
  EXPECT_EQ(primary->Release(), 0u);
  EXPECT_EQ(secondary->Release(), 0u);
}

}  // namespace
