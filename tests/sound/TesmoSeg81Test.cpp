// CTesmoSeg81 against the scripted DirectSound fake: descriptions asked for, bytes copied,
// releases.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FakeDirectSound.h"
#include "WavFile.h"
#include "sound/TesmoSeg81.h"

namespace {

using Log = std::vector<std::string>;

// Derives the block size and byte rate from the arguments so that the record is consistent:
// Format(2) gives 4 bytes a frame and 176400 a second, Format(2, 22050, 8) gives 2 and 44100.
WAVEFORMATEX Format(WORD channels, DWORD rate = 44100, WORD bits = 16) {
  WAVEFORMATEX format{};
  format.wFormatTag = 0xFFFE;  // Create must set PCM itself
  format.nChannels = channels;
  format.nSamplesPerSec = rate;
  format.wBitsPerSample = bits;
  format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  format.nAvgBytesPerSec = rate * format.nBlockAlign;
  return format;
}

// The state expected of a new segment, a released one and one whose buffer could not be made. Only
// the caps record's size field is non-zero. The checks are EXPECTs, so one run reports every field
// that differs.
void ExpectEmpty(const CTesmoSeg81& seg) {
  EXPECT_EQ(seg.m_pDSB, nullptr);
  EXPECT_EQ(seg.m_pDSB8, nullptr);
  EXPECT_EQ(seg.m_Caps.dwSize, 20u);
  EXPECT_EQ(seg.m_Caps.dwFlags, 0u);
  EXPECT_EQ(seg.m_Caps.dwBufferBytes, 0u);
  EXPECT_EQ(seg.m_Caps.dwUnlockTransferRate, 0u);
  EXPECT_EQ(seg.m_Caps.dwPlayCpuOverhead, 0u);
  EXPECT_EQ(seg.m_dwFrequency, 0u);
  EXPECT_EQ(seg.m_dwBufferBytes, 0u);
}

class SegmentTest : public ::testing::Test {
 protected:
  // Segments release in their destructor; the fake must outlive them.
  fake::Device ds;
  // Must stay below ds: the member declared last is destroyed first.
  CTesmoSeg81 seg;
};

TEST_F(SegmentTest, StartsEmpty) { ExpectEmpty(seg); }

// A primary buffer takes its format through SetFormat and holds no sound of its own, so the
// description carries neither a size nor a format pointer.
TEST_F(SegmentTest, PrimaryAsksForThePrimaryBufferAndSetsItsFormat) {
  WAVEFORMATEX format = Format(2);
  format.wFormatTag = WAVE_FORMAT_PCM;
  const BYTE ignored[4] = {1, 2, 3, 4};
  // Bytes and a length are passed on purpose, to show that neither reaches the description.
  ASSERT_TRUE(seg.Create(&ds, &format, ignored, sizeof ignored, TRUE));

  ASSERT_EQ(ds.descs.size(), 1u);
  const DSBUFFERDESC& desc = ds.descs[0];
  EXPECT_EQ(desc.dwSize, sizeof(DSBUFFERDESC));
  EXPECT_EQ(desc.dwFlags, 0x91u);
  EXPECT_EQ(desc.dwBufferBytes, 0u);
  EXPECT_EQ(desc.dwReserved, 0u);
  EXPECT_EQ(desc.lpwfxFormat, nullptr);
  EXPECT_TRUE(desc.guid3DAlgorithm == GUID_NULL);
  EXPECT_EQ(ds.log, (Log{"ds.CreateSoundBuffer 0", "b1.SetFormat 44100 16 2"}));
  EXPECT_EQ(seg.m_pDSB, ds.buffers[0].get());
  EXPECT_EQ(seg.m_pDSB8, nullptr);
  // The log above has no GetFrequency call, so the frequency keeps its initial 0.
  EXPECT_EQ(seg.m_dwFrequency, 0u);
  EXPECT_EQ(seg.m_dwBufferBytes, 0u);
}

// A FALSE from Create does not mean an empty segment: the buffer made before the refusal is still
// held and has to be released.
TEST_F(SegmentTest, RefusedPrimaryFormatKeepsTheBuffer) {
  ds.script.setFormat = DSERR_BADFORMAT;
  WAVEFORMATEX format = Format(2);
  EXPECT_FALSE(seg.Create(&ds, &format, nullptr, 0, TRUE));
  EXPECT_EQ(seg.m_pDSB, ds.buffers[0].get());
  ds.log.clear();
  seg.Release();
  // The primary test never holds, so even the primary buffer is stopped.
  EXPECT_EQ(ds.log, (Log{"b1.Stop", "b1.Release"}));
  ExpectEmpty(seg);
}

// The script holds a single error and answers DS_OK after it, so a second attempt would succeed.
// FALSE with one description shows that there was none.
TEST_F(SegmentTest, FailedCreationLeavesTheSegmentEmpty) {
  for (BOOL primary : {TRUE, FALSE}) {
    // A new fake each round starts with an unused script and empty records. It is declared before
    // the segment, which releases into it.
    fake::Device device;
    device.script.create = {DSERR_OUTOFMEMORY};
    CTesmoSeg81 segment;
    WAVEFORMATEX format = Format(2);
    EXPECT_FALSE(segment.Create(&device, &format, nullptr, 100, primary));
    EXPECT_EQ(device.descs.size(), 1u) << "no retry after other errors";
    ExpectEmpty(segment);
  }
}

struct FlagCase {
  WORD channels;
  DWORD flags;
};

// The cases stand on both sides of the limit: one and two channels share one set of flags, three
// and more get the other.
TEST_F(SegmentTest, SecondaryFlagsFollowTheChannelCount) {
  for (const FlagCase& c :
       {FlagCase{1, 98536}, FlagCase{2, 98536}, FlagCase{3, 295138}, FlagCase{6, 295138}}) {
    fake::Device device;
    CTesmoSeg81 segment;
    WAVEFORMATEX format = Format(c.channels);
    // 1200 bytes are a whole number of 16-bit frames for each channel count here, such as 100
    // frames of 12 bytes for six channels.
    ASSERT_TRUE(segment.Create(&device, &format, nullptr, 1200, FALSE));
    EXPECT_EQ(device.descs[0].dwFlags, c.flags) << c.channels << " channels";
  }
}

// Follows a successful secondary Create from end to end. The log fixes the order: make the buffer,
// read its frequency, lock, unlock, and only then ask for the version 8 interface.
TEST_F(SegmentTest, SecondarySequenceAndRecordedState) {
  WAVEFORMATEX format = Format(2, 22050, 8);
  const std::vector<BYTE> sound = testwav::Pattern(1000);
  ASSERT_TRUE(seg.Create(&ds, &format, sound.data(), 1000, FALSE));

  EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM) << "set in the caller's record";
  const DSBUFFERDESC& desc = ds.descs[0];
  EXPECT_EQ(desc.dwSize, sizeof(DSBUFFERDESC));
  EXPECT_EQ(desc.dwBufferBytes, 1000u);
  // The description points at the caller's own record, which is why the tag written by Create is
  // visible in format afterwards.
  EXPECT_EQ(desc.lpwfxFormat, &format);
  EXPECT_EQ(desc.dwReserved, 0u);
  EXPECT_TRUE(desc.guid3DAlgorithm == GUID_NULL);
  // This copy was taken during the call, so it proves that the tag was set before
  // CreateSoundBuffer and not after it.
  EXPECT_EQ(ds.descFormats[0].wFormatTag, WAVE_FORMAT_PCM);
  // GetFrequency is asked into a value set to 0 first.
  EXPECT_EQ(ds.log, (Log{"ds.CreateSoundBuffer 1000", "b1.GetFrequency 0", "b1.Lock 0 1000 0",
                         "b1.Unlock 0 1000 null 0", "b1.QueryInterface IDirectSoundBuffer8"}));
  EXPECT_EQ(seg.m_pDSB, ds.buffers[0].get());
  EXPECT_EQ(seg.m_pDSB8, ds.buffers[0]->buffer8.get());
  EXPECT_EQ(seg.m_dwFrequency, 22050u);
  EXPECT_EQ(seg.m_dwBufferBytes, 1000u);
  EXPECT_EQ(seg.m_Caps.dwSize, 20u);
  EXPECT_EQ(seg.m_Caps.dwFlags, 0u) << "the caps record is not filled";
}

// Whatever the header said, the buffer is asked for as PCM, but for 32-bit floats, which keep
// their tag (the reader refuses every other encoding before a buffer is made).
TEST_F(SegmentTest, SecondaryFormatTagIsPcmButForFloats) {
  // All three cases use 32 bits a sample, so the tag alone decides the outcome.
  const struct {
    WORD given;
    WORD asked;
  } cases[] = {{WAVE_FORMAT_PCM, WAVE_FORMAT_PCM},
               {WAVE_FORMAT_EXTENSIBLE, WAVE_FORMAT_PCM},
               {WAVE_FORMAT_IEEE_FLOAT, WAVE_FORMAT_IEEE_FLOAT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    fake::Device device;
    CTesmoSeg81 segment;
    WAVEFORMATEX format = Format(2, 44100, 32);
    format.wFormatTag = c.given;
    ASSERT_TRUE(segment.Create(&device, &format, nullptr, 800, FALSE));
    EXPECT_EQ(format.wFormatTag, c.asked);
    EXPECT_EQ(device.descFormats[0].wFormatTag, c.asked);
  }
}

// How the sound's bytes land in the buffer for a given script.
struct CopyCase {
  const char* name;
  DWORD soundBytes;
  std::vector<HRESULT> create;
  // Caps the first region that Lock returns: 0xFFFFFFFF keeps everything in one region, 300 of
  // 1000 bytes leaves 700 for the second, and 0 puts it all in the second.
  DWORD firstRegion;
  DWORD expectedBufferBytes;
};

// Create has to fill the buffer over one or two regions whatever its size is against the sound's.
// A sound of 10 bytes in 65536 leaves a tail to be zeroed; one of 70000 bytes in 65536 loses its
// last 4464, and Create still succeeds.
TEST_F(SegmentTest, CopiesIntoBothRegionsWithoutReadingPastTheSound) {
  const HRESULT tooSmall = DSERR_BUFFERTOOSMALL;
  const CopyCase cases[] = {
      {"one region", 1000, {}, 0xFFFFFFFF, 1000},
      {"two regions", 1000, {}, 300, 1000},
      {"empty first region", 1000, {}, 0, 1000},
      {"first retry, larger than the sound", 10, {tooSmall}, 0xFFFFFFFF, 65536},
      {"first retry, two regions", 10, {tooSmall}, 65530, 65536},
      {"second retry", 10, {tooSmall, tooSmall}, 0xFFFFFFFF, 131072},
      {"retry smaller than the sound", 70000, {tooSmall}, 0xFFFFFFFF, 65536},
      {"retry smaller than the sound, two regions", 70000, {tooSmall}, 40000, 65536},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Device device;
    device.script.create = c.create;
    device.script.firstRegion = c.firstRegion;
    CTesmoSeg81 segment;
    WAVEFORMATEX format = Format(2);
    // Exactly the sound's bytes on the heap: a read past them is caught by the address sanitizer.
    const std::vector<BYTE> sound = testwav::Pattern(c.soundBytes);
    ASSERT_TRUE(segment.Create(&device, &format, sound.data(), c.soundBytes, FALSE));
    ASSERT_EQ(segment.m_dwBufferBytes, c.expectedBufferBytes);
    const std::vector<BYTE>& memory = device.buffers[0]->memory;
    ASSERT_EQ(memory.size(), c.expectedBufferBytes);

    // Expected: the sound laid out over region 1 (the memory's tail) then region 2 (its head),
    // zeros after it.
    const DWORD bytes = c.expectedBufferBytes;
    // The first region's length is the smaller of the buffer and the cap.
    const DWORD first = bytes < c.firstRegion ? bytes : c.firstRegion;
    // The fake's memory starts as 0xCD, so a byte that Create neither copied nor zeroed differs
    // from this 0.
    std::vector<BYTE> expected(bytes, 0);
    // Stops at whichever ends first, the buffer or the sound; what lies beyond a short sound stays
    // 0.
    for (DWORD i = 0; i < bytes && i < c.soundBytes; ++i) {
      // With 1000 bytes and a first region of 300, sound bytes 0 to 299 land at 700 to 999, and
      // bytes 300 to 999 at 0 to 699.
      const DWORD at = i < first ? bytes - first + i : i - first;
      expected[at] = sound[i];
    }
    EXPECT_TRUE(memory == expected);
    // Unlock must get back the regions as Lock gave them, logged as offset and length of each. For
    // 1000 bytes with a first region of 300 that is "b1.Unlock 700 300 0 700"; with a single
    // region it is "b1.Unlock 0 1000 null 0".
    const std::string unlock = "b1.Unlock " + std::to_string(bytes - first) + " " +
                               std::to_string(first) + " " + (first < bytes ? "0 " : "null ") +
                               std::to_string(bytes - first);
    // The last entry is the query for the version 8 interface, so Unlock is the one before it.
    EXPECT_EQ(device.log[device.log.size() - 2], unlock);
  }
}

// The split at 100 makes Create zero both regions, 100 and 156 bytes, when it is given no sound.
TEST_F(SegmentTest, NoSoundBytesGiveASilentBuffer) {
  ds.script.firstRegion = 100;
  WAVEFORMATEX format = Format(1);
  ASSERT_TRUE(seg.Create(&ds, &format, nullptr, 256, FALSE));
  EXPECT_TRUE(ds.buffers[0]->memory == std::vector<BYTE>(256, 0));
}

// Only DSERR_BUFFERTOOSMALL leads to another attempt, first with 65536 bytes and then with 131072;
// a third refusal or any other error ends Create. Where the script holds two refusals, the third
// attempt gets DS_OK because the results have run out.
TEST_F(SegmentTest, RetriesAskForTheFixedSizesInTurn) {
  struct RetryCase {
    std::vector<HRESULT> create;
    Log asked;
    bool created;
  };
  const HRESULT tooSmall = DSERR_BUFFERTOOSMALL;
  const RetryCase cases[] = {
      {{tooSmall, tooSmall, tooSmall},
       {"ds.CreateSoundBuffer 3", "ds.CreateSoundBuffer 65536", "ds.CreateSoundBuffer 131072"},
       false},
      {{tooSmall, DSERR_OUTOFMEMORY},
       {"ds.CreateSoundBuffer 3", "ds.CreateSoundBuffer 65536"},
       false},
      {{tooSmall, tooSmall},
       {"ds.CreateSoundBuffer 3", "ds.CreateSoundBuffer 65536", "ds.CreateSoundBuffer 131072"},
       true},
      {{DSERR_INVALIDPARAM}, {"ds.CreateSoundBuffer 3"}, false},
  };
  for (const RetryCase& c : cases) {
    fake::Device device;
    device.script.create = c.create;
    CTesmoSeg81 segment;
    WAVEFORMATEX format = Format(1, 44100, 8);
    const std::vector<BYTE> sound = testwav::Pattern(3);
    EXPECT_EQ(segment.Create(&device, &format, sound.data(), 3, FALSE), c.created ? TRUE : FALSE);
    Log asked;
    // Keeps the device's calls and drops those of the buffer, such as b1.Lock, which appear only
    // where creation succeeded.
    for (const std::string& call : device.log)
      if (call.rfind("ds.", 0) == 0) asked.push_back(call);
    EXPECT_EQ(asked, c.asked);
    if (!c.created) ExpectEmpty(segment);
  }
}

// By the time Lock fails the buffer, its size and its frequency are already stored. Create returns
// FALSE and keeps them, and the segment can still be rewound, played and released.
TEST_F(SegmentTest, LockFailureLeavesTheUnwrittenBufferInPlace) {
  ds.script.lock = DSERR_INVALIDPARAM;
  WAVEFORMATEX format = Format(2);
  const std::vector<BYTE> sound = testwav::Pattern(400);
  EXPECT_FALSE(seg.Create(&ds, &format, sound.data(), 400, FALSE));
  EXPECT_EQ(ds.log, (Log{"ds.CreateSoundBuffer 400", "b1.GetFrequency 0", "b1.Lock 0 400 0"}));
  EXPECT_EQ(seg.m_pDSB, ds.buffers[0].get());
  EXPECT_EQ(seg.m_pDSB8, nullptr);
  EXPECT_EQ(seg.m_dwBufferBytes, 400u);
  // The format asked for 44100, so this value can only come from GetFrequency, which the fake
  // answers with 22050.
  EXPECT_EQ(seg.m_dwFrequency, 22050u);
  EXPECT_TRUE(ds.buffers[0]->memory == std::vector<BYTE>(400, 0xCD)) << "nothing written";

  ds.log.clear();
  EXPECT_TRUE(seg.Rewind());
  seg.Play(FALSE);
  seg.Release();
  EXPECT_EQ(ds.log,
            (Log{"b1.Stop", "b1.SetCurrentPosition 0", "b1.Play 0 0 0", "b1.Stop", "b1.Release"}));
  // Exactly one Release: the count began at 1, and another would take it below 0.
  EXPECT_EQ(ds.buffers[0]->refs, 0);
}

// The segment works through m_pDSB alone, so Create succeeds without the newer interface, and
// Release then has no b1/8 to give back.
TEST_F(SegmentTest, MissingVersion8InterfaceIsNoFailure) {
  ds.script.queryBuffer8 = E_NOINTERFACE;
  WAVEFORMATEX format = Format(2);
  EXPECT_TRUE(seg.Create(&ds, &format, nullptr, 64, FALSE));
  EXPECT_EQ(seg.m_pDSB8, nullptr);
  ds.log.clear();
  seg.Release();
  EXPECT_EQ(ds.log, (Log{"b1.Stop", "b1.Release"}));
}

// Stop comes first, while the buffer is still held, and the interface obtained from the buffer
// goes back before the buffer itself.
TEST_F(SegmentTest, ReleaseStopsThenGivesBackVersion8ThenTheBuffer) {
  WAVEFORMATEX format = Format(2);
  ASSERT_TRUE(seg.Create(&ds, &format, nullptr, 64, FALSE));
  ds.log.clear();
  seg.Release();
  EXPECT_EQ(ds.log, (Log{"b1.Stop", "b1/8.Release", "b1.Release"}));
  EXPECT_EQ(ds.buffers[0]->refs, 0);
  // Can still be read after the release because the fake's Release only counts and ds owns the
  // object.
  EXPECT_EQ(ds.buffers[0]->buffer8->refs, 0);
  ExpectEmpty(seg);
  ds.log.clear();
  seg.Release();
  EXPECT_TRUE(ds.log.empty()) << "a second release is harmless";
}

TEST_F(SegmentTest, DestructorReleases) {
  WAVEFORMATEX format = Format(2);
  {
    CTesmoSeg81 segment;
    ASSERT_TRUE(segment.Create(&ds, &format, nullptr, 64, FALSE));
    // Cleared inside the block, so what the log holds after the closing brace comes from the
    // destructor alone.
    ds.log.clear();
  }
  EXPECT_EQ(ds.log, (Log{"b1.Stop", "b1/8.Release", "b1.Release"}));
}

// Rewind succeeds only if both Stop and SetCurrentPosition do. The failures are scripted from the
// last step back to the first, to show how far each one lets it get.
TEST_F(SegmentTest, RewindStopsThenMovesToTheStart) {
  EXPECT_FALSE(seg.Rewind()) << "empty";
  seg.Play(TRUE);
  EXPECT_TRUE(ds.log.empty()) << "an empty segment calls nothing";

  WAVEFORMATEX format = Format(2);
  ASSERT_TRUE(seg.Create(&ds, &format, nullptr, 64, FALSE));
  ds.log.clear();
  EXPECT_TRUE(seg.Rewind());
  EXPECT_EQ(ds.log, (Log{"b1.Stop", "b1.SetCurrentPosition 0"}));

  ds.log.clear();
  ds.script.setPosition = DSERR_INVALIDPARAM;
  EXPECT_FALSE(seg.Rewind());
  EXPECT_EQ(ds.log, (Log{"b1.Stop", "b1.SetCurrentPosition 0"}));

  ds.log.clear();
  // The position is still scripted to fail as well, but the log shows that Rewind returns before
  // it gets there.
  ds.script.stop = DSERR_GENERIC;
  EXPECT_FALSE(seg.Rewind());
  EXPECT_EQ(ds.log, (Log{"b1.Stop"})) << "no move after a failed stop";
}

// The last number of the logged Play is its flags argument: 1 for looping, 0 for a single pass.
TEST_F(SegmentTest, PlayLoopsOnlyWhenAsked) {
  WAVEFORMATEX format = Format(2);
  ASSERT_TRUE(seg.Create(&ds, &format, nullptr, 64, FALSE));
  ds.log.clear();
  seg.Play(TRUE);
  seg.Play(FALSE);
  EXPECT_EQ(ds.log, (Log{"b1.Play 0 0 1", "b1.Play 0 0 0"}));
}

// LoadWav reads real files written here, in the test's own folder.
class LoadWavTest : public SegmentTest {
 protected:
  // Writes 400 bytes, which is 100 frames of 16-bit stereo, under whatever name the test wants to
  // try.
  static bool WriteKick(const std::string& path) {
    return testwav::Write(path, 2, 44100, 16, testwav::Pattern(400));
  }
};

// ".WAV" is the shortest name accepted: the extension needs nothing in front of it.
TEST_F(LoadWavTest, NameTestIgnoresCase) {
  for (const char* path : {"kick.wav", "kick2.WAV", "kick3.WaV", ".WAV"}) {
    ASSERT_TRUE(WriteKick(path));
    fake::Device device;
    CTesmoSeg81 segment;
    EXPECT_TRUE(segment.LoadWav(path, &device)) << path;
    EXPECT_EQ(device.descs.size(), 1u) << path;
  }
}

// The names cover a longer extension, another one, a missing dot, and names shorter than the four
// characters of ".wav", down to none at all.
TEST_F(LoadWavTest, OtherNamesAreRefusedWithoutReadingTheFile) {
  // Each of these holds a good WAVE file: only the name refuses it.
  for (const char* path : {"kick.wave", "kick.mp3", "kickwav", "a.w", "wav", ""}) {
    // No file can be written under an empty name, so that case goes straight to LoadWav.
    if (path[0] != '\0') {
      ASSERT_TRUE(WriteKick(path));
    }
    fake::Device device;
    CTesmoSeg81 segment;
    EXPECT_FALSE(segment.LoadWav(path, &device)) << path;
    EXPECT_TRUE(device.log.empty()) << path;
    ExpectEmpty(segment);
  }
}

// Six channels of 16 bits make 12 bytes a frame, so the 600 bytes are 50 frames. The buffer is
// exactly as long as the sound and must match it without any padding.
TEST_F(LoadWavTest, HandsTheFileFormatAndSamplesToCreate) {
  const std::vector<BYTE> sound = testwav::Pattern(600);
  ASSERT_TRUE(testwav::Write("six.wav", 6, 48000, 16, sound));
  ASSERT_TRUE(seg.LoadWav("six.wav", &ds));
  const WAVEFORMATEX& format = ds.descFormats[0];
  EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(format.nChannels, 6);
  EXPECT_EQ(format.nSamplesPerSec, 48000u);
  EXPECT_EQ(format.wBitsPerSample, 16);
  EXPECT_EQ(format.nBlockAlign, 12);
  EXPECT_EQ(ds.descs[0].dwFlags, 295138u);
  EXPECT_EQ(ds.descs[0].dwBufferBytes, 600u);
  EXPECT_TRUE(ds.buffers[0]->memory == sound);
}

// An empty file is not refused: its size of 0 goes to the device as it is, and the scripted
// refusal leads to the 65536-byte retry, which is then all silence.
TEST_F(LoadWavTest, EmptyDataChunkGetsTheFirstRetrySize) {
  ASSERT_TRUE(testwav::Write("empty.wav", 1, 22050, 8, {}));
  ds.script.create = {DSERR_BUFFERTOOSMALL};
  ASSERT_TRUE(seg.LoadWav("empty.wav", &ds));
  EXPECT_EQ(ds.descs[0].dwBufferBytes, 0u);
  EXPECT_EQ(seg.m_dwBufferBytes, 65536u);
  EXPECT_TRUE(ds.buffers[0]->memory == std::vector<BYTE>(65536, 0));
}

// The old buffer is given back even when the new file cannot be opened, so a caller that ignores
// the FALSE does not go on playing the sound from before.
TEST_F(LoadWavTest, FailedReloadNeverKeepsTheOldSound) {
  ASSERT_TRUE(WriteKick("kick.wav"));
  ASSERT_TRUE(seg.LoadWav("kick.wav", &ds));
  ds.log.clear();
  EXPECT_FALSE(seg.LoadWav("missing.wav", &ds));
  EXPECT_EQ(ds.log, (Log{"b1.Stop", "b1/8.Release", "b1.Release"}));
  ExpectEmpty(seg);

  // A reload that fails at Lock holds the new, unwritten buffer.
  ASSERT_TRUE(seg.LoadWav("kick.wav", &ds));
  // Set only after the second load has succeeded, so the third buffer is the one that fails.
  ds.script.lock = DSERR_INVALIDPARAM;
  EXPECT_FALSE(seg.LoadWav("kick.wav", &ds));
  ASSERT_EQ(ds.buffers.size(), 3u);
  // The second load's buffer was released before the third took its place.
  EXPECT_EQ(ds.buffers[1]->refs, 0);
  EXPECT_EQ(seg.m_pDSB, ds.buffers[2].get());
  EXPECT_TRUE(ds.buffers[2]->memory == std::vector<BYTE>(400, 0xCD));
}

// The script would accept a second attempt, so the FALSE also shows that a refused format is not
// retried.
TEST_F(LoadWavTest, FormatRefusedAtCreationLeavesTheSegmentEmpty) {
  ASSERT_TRUE(WriteKick("kick.wav"));
  ds.script.create = {DSERR_BADFORMAT};
  EXPECT_FALSE(seg.LoadWav("kick.wav", &ds));
  ExpectEmpty(seg);
}

}  // namespace
