// CWav against small RIFF/WAVE files built byte by byte: accepted layouts, refusals, lying sizes,
// and paths that hold no readable file.
#include <gtest/gtest.h>
#include <malloc.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sound/Wav.h"
#include "tests/tools/HostileFolder.h"

namespace {

using ByteVector = std::vector<std::uint8_t>;

// Appends little-endian fields and four-character tags.
class Bytes {
 public:
  // Copies exactly four characters without looking for a terminator, so a NUL inside the tag
  // reaches the file as a byte. The "fmt\0" refusal case depends on this.
  Bytes& Tag(const char* tag) {
    for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<std::uint8_t>(tag[i]));
    return *this;
  }
  // The low byte goes first, so 77 becomes 4D 00.
  Bytes& U16(std::uint16_t v) {
    return Raw({static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
  }
  // The low half goes first and U16 orders the bytes in each half: 44100, which is 0xAC44, becomes
  // 44 AC 00 00.
  Bytes& U32(std::uint32_t v) {
    return U16(static_cast<std::uint16_t>(v)).U16(static_cast<std::uint16_t>(v >> 16));
  }
  // The argument must not be this object's own buffer, because inserting a vector's range into
  // itself is undefined. Riff therefore gathers its chunks in a second Bytes.
  Bytes& Raw(const ByteVector& bytes) {
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // The parentheses matter: ByteVector(count, 0) is count zero bytes, while braces would make a
  // list of the two values.
  Bytes& Zeros(size_t count) { return Raw(ByteVector(count, 0)); }
  // The reference lives as long as the builder. On a temporary Bytes() chain it must be copied, or
  // used before the full expression ends; the helpers below return ByteVector by value for that
  // reason.
  const ByteVector& Get() const { return m_bytes; }

 private:
  ByteVector m_bytes;
};

// A fmt body whose own block align and byte rate are nonsense: the reader must derive its own.
ByteVector FmtBody(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                   std::uint16_t formatTag = WAVE_FORMAT_PCM) {
  // The fields take 2 + 2 + 4 + 4 + 2 + 2 = 16 bytes. The fixed 12345 and 77 make it visible
  // whether a checked field was copied from the file or computed.
  return Bytes().U16(formatTag).U16(channels).U32(rate).U32(12345).U16(77).U16(bits).Get();
}

// The GUID of a wave format tag's sub-format after its first 4 bytes, which hold the tag.
const ByteVector kWaveSubFormatRest = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                       0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The 40-byte fmt body of the extensible header, its sub-format naming the wave format tag.
ByteVector ExtensibleBody(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                          std::uint32_t subFormat,
                          const ByteVector& subFormatRest = kWaveSubFormatRest) {
  // The 16 common bytes are followed by 2 + 2 + 4 + 4 + 12, which makes 40. The 22 counts what
  // follows its own field. The channel mask is front centre (4) for mono and front left plus right
  // (3) for other channel counts.
  return Bytes()
      .Raw(FmtBody(channels, rate, bits, WAVE_FORMAT_EXTENSIBLE))
      .U16(22)
      .U16(bits)
      .U32(channels == 1 ? 4 : 3)
      .U32(subFormat)
      .Raw(subFormatRest)
      .Get();
}

// A fmt body of the float tag as sox writes it: 18 bytes, no extra ones.
ByteVector FloatBody(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits = 32) {
  // The trailing zero is the count of extra bytes. Widths other than 32 are there for the refusal
  // cases, which pass 16 and 64.
  return Bytes().Raw(FmtBody(channels, rate, bits, WAVE_FORMAT_IEEE_FLOAT)).U16(0).Get();
}

// A chunk with its pad byte when the body is odd; the declared size defaults to the body's.
ByteVector Chunk(const char* tag, const ByteVector& body, std::int64_t declared = -1) {
  Bytes b;
  // A negative declared size means the real one. The parameter is 64 bits wide so that false sizes
  // up to 0xFFFFFFFF, and 0 as well, can still be told apart from that default.
  b.Tag(tag).U32(
      static_cast<std::uint32_t>(declared < 0 ? static_cast<std::int64_t>(body.size()) : declared));
  b.Raw(body);
  // Padding follows the real body, not the declared size, and is not counted in the size field: a
  // LIST of 5 bytes declares 5 and takes 8 + 5 + 1 = 14 bytes.
  if (body.size() % 2 == 1) b.Zeros(1);
  return b.Get();
}

// Plain PCM with the 16-byte body, for cases that are not about the fmt chunk itself.
ByteVector Fmt(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  return Chunk("fmt ", FmtBody(channels, rate, bits));
}

// The RIFF header (with the right size unless one is given) followed by the chunks.
ByteVector Riff(const std::vector<ByteVector>& chunks, const char* riff = "RIFF",
                const char* wave = "WAVE", std::int64_t declared = -1) {
  // The body is built first because its length goes into the header in front of it. That length
  // includes the form type, so Riff({}) declares 4 and is 12 bytes long. Chunks that a test
  // appends to the result afterwards are not counted in it.
  Bytes body;
  body.Tag(wave);
  for (const ByteVector& c : chunks) body.Raw(c);
  Bytes file;
  file.Tag(riff).U32(static_cast<std::uint32_t>(
      declared < 0 ? static_cast<std::int64_t>(body.Get().size()) : declared));
  return file.Raw(body.Get()).Get();
}

// Eight bytes are not a whole number of frames in every layout: 24-bit stereo has 6-byte frames,
// yet its case expects all 8 bytes back. So the reader must not round the data down to full
// frames.
const ByteVector kSamples = {1, 2, 3, 4, 5, 6, 7, 8};
// Shares no value with kSamples, so a block taken from the wrong chunk shows up in the comparison.
const ByteVector kOther = {0xA0, 0xA1, 0xA2, 0xA3};

// Truncating keeps the tail of a longer earlier case out of a shorter one under the same name. The
// stream is closed when the function returns, so the bytes are written out before the caller loads
// the file.
void WriteFile(const char* path, const ByteVector& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Returns a copy. A missing block and an allocated block of size 0 both give an empty vector, so
// tests that care about the difference look at m_pData themselves.
ByteVector Block(const CWav& wav) {
  if (wav.m_pData == nullptr) return {};
  return ByteVector(wav.m_pData, wav.m_pData + wav.m_DataSize);
}

// What the heap really gave for a block, which may be more than was asked for.
size_t Capacity(const void* block) {
#ifdef _WIN32
  // The pointer must be the start of a live heap block. The cast is needed because the heap query
  // takes a non-const pointer; it does not change the block.
  return _msize(const_cast<void*>(block));
#else
  return malloc_usable_size(const_cast<void*>(block));
#endif
}

// Leaves the sample block out, because Close and a refused second load end in this same state with
// the old samples kept. Tests on a fresh reader check for a null block separately.
void ExpectRefusedAndClosed(const CWav& wav) {
  EXPECT_EQ(wav.m_pFile, nullptr);
  EXPECT_EQ(wav.m_bLoaded, 0);
}

// A relative name, so tests write and load it in the current working directory.
constexpr const char* kPath = "case.wav";

class WavTest : public ::testing::Test {
 protected:
  // Runs after the test body has returned, even when an ASSERT ended it early, so a CWav local to
  // the body is already destroyed. The result is ignored because some tests leave no such file.
  void TearDown() override { std::remove(kPath); }
};

// One file and the values expected after loading it. The expectations are written out in the
// table, not read back from the fmt body, whose own derived fields are false.
struct FormatCase {
  const char* name;
  ByteVector file;
  std::uint16_t channels;
  std::uint32_t rate;
  std::uint16_t bits;
  // Channels times bits over 8, cut to 16 bits. The byte rate below is the sample rate times this,
  // cut to 32 bits: 24-bit stereo at 48000 gives 2 * 24 / 8 = 6 and 48000 * 6 = 288000.
  std::uint16_t blockAlign;
  std::uint32_t bytesPerSec;
  ByteVector samples;
};

TEST_F(WavTest, AcceptedFilesGiveDerivedFormatAndSamples) {
  // A fmt chunk declared 14 bytes long: its last 16-bit field comes from the "da" of the data
  // tag behind it, and the data chunk is still found at the declared end.
  const ByteVector shortFmt =
      Bytes().Tag("fmt ").U32(14).U16(1).U16(2).U32(8000).U32(0).U16(0).Get();
  // Read as a little-endian field, 'd' (0x64) and 'a' (0x61) give 0x6164 = 24932 bits. The block
  // align is then 2 * 24932 / 8 = 6233 and the byte rate 8000 * 6233 = 49864000.
  const std::uint16_t bitsFromDataTag = 'd' | ('a' << 8);

  const std::vector<FormatCase> cases = {
      {"16-bit stereo", Riff({Fmt(2, 44100, 16), Chunk("data", kSamples)}), 2, 44100, 16, 4, 176400,
       kSamples},
      {"8-bit mono", Riff({Fmt(1, 22050, 8), Chunk("data", kSamples)}), 1, 22050, 8, 1, 22050,
       kSamples},
      {"24-bit stereo", Riff({Fmt(2, 48000, 24), Chunk("data", kSamples)}), 2, 48000, 24, 6, 288000,
       kSamples},
      {"16-bit six channels", Riff({Fmt(6, 48000, 16), Chunk("data", kSamples)}), 6, 48000, 16, 12,
       576000, kSamples},
      {"lower-case tags",
       Riff({Chunk("fmt ", FmtBody(1, 8000, 8)), Chunk("data", kSamples)}, "riff", "wave"), 1, 8000,
       8, 1, 8000, kSamples},
      {"upper-case tags",
       Riff({Chunk("FMT ", FmtBody(1, 8000, 8)), Chunk("DATA", kSamples)}, "RIFF", "WAVE"), 1, 8000,
       8, 1, 8000, kSamples},
      {"mixed-case tags",
       Riff({Chunk("FmT ", FmtBody(1, 8000, 8)), Chunk("dAtA", kSamples)}, "rIfF", "WaVe"), 1, 8000,
       8, 1, 8000, kSamples},
      {"fmt of 18 bytes",
       Riff({Chunk("fmt ", Bytes().Raw(FmtBody(2, 44100, 16)).U16(0).Get()),
             Chunk("data", kSamples)}),
       2, 44100, 16, 4, 176400, kSamples},
      {"fmt of 40 bytes",
       Riff({Chunk("fmt ", Bytes().Raw(FmtBody(2, 44100, 16)).U16(22).Raw(kOther).Zeros(20).Get()),
             Chunk("data", kSamples)}),
       2, 44100, 16, 4, 176400, kSamples},
      {"fmt of odd size with pad",
       Riff({Chunk("fmt ", Bytes().Raw(FmtBody(1, 11025, 8)).Zeros(1).Get()),
             Chunk("data", kSamples)}),
       1, 11025, 8, 1, 11025, kSamples},
      {"fmt declared shorter than 16", Riff({shortFmt, Chunk("data", kSamples)}), 2, 8000,
       bitsFromDataTag, static_cast<std::uint16_t>(2 * bitsFromDataTag / 8),
       8000u * static_cast<std::uint16_t>(2 * bitsFromDataTag / 8), kSamples},
      // The derived fields keep the widths of the format record: 65535 * 65535 / 8 = 536854528 is
      // 49152 in 16 bits, and 49152 * 0xFFFFFFFF is -49152 in 32 bits.
      {"fields at their limits", Riff({Fmt(0xFFFF, 0xFFFFFFFF, 0xFFFF), Chunk("data", kSamples)}),
       0xFFFF, 0xFFFFFFFF, 0xFFFF, 49152, 4294918144u, kSamples},
      // Twelve bytes are taken as the fact chunk whatever its size says.
      {"fact after fmt",
       Riff({Fmt(1, 8000, 16), Chunk("fact", Bytes().U32(4).Get(), 1000), Chunk("data", kSamples)}),
       1, 8000, 16, 2, 16000, kSamples},
      {"fact elsewhere is skipped by its size",
       Riff({Fmt(1, 8000, 16), Chunk("LIST", kOther), Chunk("fact", Bytes().U32(4).U32(9).Get()),
             Chunk("data", kSamples)}),
       1, 8000, 16, 2, 16000, kSamples},
      {"odd LIST before data",
       Riff({Fmt(2, 44100, 16), Chunk("LIST", {9, 9, 9, 9, 9}), Chunk("data", kSamples)}), 2, 44100,
       16, 4, 176400, kSamples},
      {"RIFF size 0",
       Riff({Fmt(2, 44100, 16), Chunk("LIST", kOther), Chunk("data", kSamples)}, "RIFF", "WAVE", 0),
       2, 44100, 16, 4, 176400, kSamples},
      {"RIFF size too large",
       Riff({Fmt(2, 44100, 16), Chunk("data", kSamples)}, "RIFF", "WAVE", 0xFFFFFFFF), 2, 44100, 16,
       4, 176400, kSamples},
      {"only the first data chunk",
       Riff({Fmt(2, 44100, 16), Chunk("data", kSamples), Chunk("data", kOther)}), 2, 44100, 16, 4,
       176400, kSamples},
      {"odd data at the end without pad",
       Bytes().Raw(Riff({Fmt(1, 8000, 8)})).Tag("data").U32(3).Raw({7, 8, 9}).Get(),
       1,
       8000,
       8,
       1,
       8000,
       {7, 8, 9}},
  };

  // Every file gets a new CWav, so no result can be left over from the case before.
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(kPath, c.file);
    CWav wav;
    // A failed load ends the test here, since the fields checked below have no meaning without a
    // successful one.
    ASSERT_EQ(wav.Load(kPath), TRUE);
    EXPECT_EQ(wav.m_Format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(wav.m_Format.nChannels, c.channels);
    EXPECT_EQ(wav.m_Format.nSamplesPerSec, c.rate);
    EXPECT_EQ(wav.m_Format.wBitsPerSample, c.bits);
    EXPECT_EQ(wav.m_Format.nBlockAlign, c.blockAlign);
    EXPECT_EQ(wav.m_Format.nAvgBytesPerSec, c.bytesPerSec);
    // The reader stores 18 for PCM, whatever the length of the fmt chunk. Float files get 0, as
    // the next test shows.
    EXPECT_EQ(wav.m_Format.cbSize, 18);
    EXPECT_EQ(Block(wav), c.samples);
    EXPECT_EQ(wav.m_bLoaded, 1);
    // A successful load leaves the stream open; it is Close or a refusal that leaves it null.
    EXPECT_NE(wav.m_pFile, nullptr);
  }
}

// The tag, extra size and block align expected in m_Format, which can differ from the tag in the
// file when the header is extensible.
struct EncodingCase {
  const char* name;
  ByteVector file;
  WORD formatTag;
  WORD cbSize;
  WORD blockAlign;
};

// Integer samples play as PCM whatever header names them; 32-bit floats as floats, with no extra
// bytes in their record.
TEST_F(WavTest, IntegerAndFloatSamplesKeepTheirEncoding) {
  // Twelve bytes in total: the tag, the size 4 and one 32-bit count. Placed right behind fmt, it
  // must not keep the reader from the chunks after it.
  const ByteVector fact = Chunk("fact", Bytes().U32(2).Get());
  const EncodingCase cases[] = {
      {"PCM tag", Riff({Fmt(2, 44100, 16), Chunk("data", kSamples)}), WAVE_FORMAT_PCM, 18, 4},
      {"extensible PCM of 24 bits, as sox writes it",
       Riff({Chunk("fmt ", ExtensibleBody(2, 44100, 24, WAVE_FORMAT_PCM)), fact,
             Chunk("data", kSamples)}),
       WAVE_FORMAT_PCM, 18, 6},
      {"float tag, mono, as sox writes it",
       Riff({Chunk("fmt ", FloatBody(1, 22050)), fact, Chunk("data", kSamples)}),
       WAVE_FORMAT_IEEE_FLOAT, 0, 4},
      {"float tag, stereo, 16-byte fmt",
       Riff(
           {Chunk("fmt ", FmtBody(2, 44100, 32, WAVE_FORMAT_IEEE_FLOAT)), Chunk("data", kSamples)}),
       WAVE_FORMAT_IEEE_FLOAT, 0, 8},
      {"extensible float with fact and PEAK, as libsndfile writes it",
       Riff({Chunk("fmt ", ExtensibleBody(2, 44100, 32, WAVE_FORMAT_IEEE_FLOAT)), fact,
             Chunk("PEAK", ByteVector(24, 1)), Chunk("data", kSamples)}),
       WAVE_FORMAT_IEEE_FLOAT, 0, 8},
  };
  for (const EncodingCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(kPath, c.file);
    CWav wav;
    ASSERT_EQ(wav.Load(kPath), TRUE);
    // An extensible header has to be resolved to its sub-format here. The tag as it stood in the
    // file remains in m_FmtChunk.
    EXPECT_EQ(wav.m_Format.wFormatTag, c.formatTag);
    EXPECT_EQ(wav.m_Format.cbSize, c.cbSize);
    EXPECT_EQ(wav.m_Format.nBlockAlign, c.blockAlign);
    // Ties the byte rate to the rate the reader reports: mono float gives 4 * 22050 = 88200, where
    // the fmt body says 12345.
    EXPECT_EQ(wav.m_Format.nAvgBytesPerSec, c.blockAlign * wav.m_Format.nSamplesPerSec);
    EXPECT_EQ(Block(wav), kSamples);
  }
}

// Samples of any other encoding would play as loud noise: the file is refused as one without a
// data chunk is.
TEST_F(WavTest, OtherEncodingsAreRefused) {
  ByteVector otherFamily = kWaveSubFormatRest;
  // Changes the last byte of the GUID and nothing else. The sub-format still begins with the PCM
  // tag, so a reader that compared less than the whole GUID would accept the file.
  otherFamily[11] = 0x72;
  const struct {
    const char* name;
    ByteVector fmt;
  } cases[] = {
      {"mu-law", Chunk("fmt ", FmtBody(1, 8000, 8, 7))},
      {"A-law", Chunk("fmt ", FmtBody(1, 8000, 8, 6))},
      {"MS ADPCM", Chunk("fmt ", FmtBody(1, 22050, 4, 2))},
      {"IMA ADPCM", Chunk("fmt ", FmtBody(1, 22050, 4, 0x11))},
      {"MP3", Chunk("fmt ", FmtBody(2, 44100, 0, 0x55))},
      {"unknown tag 0", Chunk("fmt ", FmtBody(2, 44100, 16, 0))},
      {"64-bit float", Chunk("fmt ", FloatBody(1, 44100, 64))},
      {"16-bit float", Chunk("fmt ", FloatBody(1, 44100, 16))},
      {"extensible mu-law", Chunk("fmt ", ExtensibleBody(1, 8000, 8, 7))},
      {"extensible 64-bit float",
       Chunk("fmt ", ExtensibleBody(2, 44100, 64, WAVE_FORMAT_IEEE_FLOAT))},
      {"extensible of another GUID family",
       Chunk("fmt ", ExtensibleBody(2, 44100, 16, WAVE_FORMAT_PCM, otherFamily))},
      {"extensible fmt of 18 bytes",
       Chunk("fmt ", Bytes().Raw(FmtBody(2, 44100, 16, WAVE_FORMAT_EXTENSIBLE)).U16(0).Get())},
      {"extensible fmt cut in its sub-format",
       Bytes()
           .Tag("fmt ")
           .U32(40)
           .Raw(FmtBody(2, 44100, 16, WAVE_FORMAT_EXTENSIBLE))
           .U16(22)
           .U16(16)
           .Get()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same good data chunk follows each fmt, so a refusal comes from the fmt alone. In the cut
    // case the fmt declares 40 bytes but holds 20; the 16 bytes of the data chunk get it to 36,
    // and the file ends 4 bytes short of a full body.
    WriteFile(kPath, Riff({c.fmt, Chunk("data", kSamples)}));
    CWav wav;
    EXPECT_EQ(wav.Load(kPath), FALSE);
    ExpectRefusedAndClosed(wav);
    EXPECT_EQ(wav.m_pData, nullptr);
  }
}

TEST_F(WavTest, RefusedFilesLeaveTheStreamClosed) {
  struct Case {
    const char* name;
    ByteVector file;
  };
  // The short files stop inside a structure: 11 of 12 header bytes, 4 of 16 fmt bytes, 6 of 8 data
  // header bytes. The huge sizes go wrong in 32-bit arithmetic: 0xFFFFFFFF plus a pad byte wraps
  // to 0, and 0x80000001 and 0xFFFFFFFE are negative when signed. A skip must run past the end of
  // the file, not stand still or go backwards to reach the data chunk.
  const std::vector<Case> cases = {
      {"empty file", {}},
      {"shorter than 12 bytes", Bytes().Tag("RIFF").U32(100).Raw({'W', 'A', 'V'}).Get()},
      {"RIFF header only", Riff({})},
      {"form type not WAVE", Riff({Fmt(2, 44100, 16), Chunk("data", kSamples)}, "RIFF", "AVI ")},
      {"RIFF tag wrong", Riff({Fmt(2, 44100, 16), Chunk("data", kSamples)}, "RIFX", "WAVE")},
      {"chunk in front of fmt",
       Riff({Chunk("LIST", kOther), Fmt(2, 44100, 16), Chunk("data", kSamples)})},
      {"fmt cut short", Bytes().Raw(Riff({})).Tag("fmt ").U32(16).U16(1).U16(2).Get()},
      // A blank is not a letter: case folding must not turn a NUL or '@' into it or into a letter.
      {"fmt tag with NUL for blank",
       Riff({Chunk(std::string("fmt\0", 4).c_str(), FmtBody(2, 44100, 16)),
             Chunk("data", kSamples)})},
      {"data tag with @", Riff({Fmt(2, 44100, 16), Chunk("d@ta", kSamples)})},
      {"no data chunk", Riff({Fmt(2, 44100, 16), Chunk("LIST", kOther), Chunk("fact", kOther)})},
      {"data behind a chunk that claims 4 GiB",
       Riff({Fmt(2, 44100, 16), Chunk("junk", kOther, 0xFFFFFFFF), Chunk("data", kSamples)})},
      {"data behind a chunk that claims 2 GiB",
       Riff({Fmt(2, 44100, 16), Chunk("junk", kOther, 0x80000001), Chunk("data", kSamples)})},
      {"data behind a fmt that claims 4 GiB",
       Riff({Chunk("fmt ", FmtBody(2, 44100, 16), 0xFFFFFFFE), Chunk("data", kSamples)})},
      {"data header cut short",
       Bytes().Raw(Riff({Fmt(2, 44100, 16)})).Tag("data").Raw({8, 0}).Get()},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(kPath, c.file);
    CWav wav;
    EXPECT_EQ(wav.Load(kPath), FALSE);
    ExpectRefusedAndClosed(wav);
    // The reader is new, so a block here would have been allocated for a file that was then
    // refused.
    EXPECT_EQ(wav.m_pData, nullptr);
  }
}

TEST_F(WavTest, MissingFileIsRefused) {
  std::remove(kPath);
  CWav wav;
  // No test here creates this name, so the open itself fails and there is no header to judge.
  EXPECT_EQ(wav.Load("no such file.wav"), FALSE);
  ExpectRefusedAndClosed(wav);
}

// Paths named like a sound file that hold none: refused at once, the stream closed, no block.
struct UnreadableCase {
  const char* name;
  // Makes the path in the folder; what it returns is held until the load is done.
  std::function<std::shared_ptr<void>(const HostileFolder&, const std::string&)> make;
};

// Returns null because a directory needs nothing held open. This overload of create_directory
// throws on an error, so a failed setup does not pass for a refused load.
std::shared_ptr<void> MakeFolderThere(const HostileFolder&, const std::string& path) {
  std::filesystem::create_directory(path);
  return nullptr;
}

#ifdef _WIN32
// Another program has the file open and shares it with nobody.
std::shared_ptr<void> MakeLockedFile(const HostileFolder&, const std::string& path) {
  // The file has to be written before the handle below is taken, because the handle shuts out
  // later opens.
  WriteFile(path.c_str(), Riff({Fmt(2, 44100, 16), Chunk("data", kSamples)}));
  // The share mode 0 is what makes other opens fail while this handle exists.
  HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  // Without the lock this would be an ordinary valid file, and the load would be expected to
  // succeed.
  EXPECT_NE(held, INVALID_HANDLE_VALUE);
  // The deleter closes the handle when the last owner goes, so the lock lasts as long as the test
  // keeps the returned pointer.
  return std::shared_ptr<void>(held, [](HANDLE h) { CloseHandle(h); });
}

const UnreadableCase kUnreadableCases[] = {
    {"directory", MakeFolderThere},
    {"file locked by another program", MakeLockedFile},
};
#else
const UnreadableCase kUnreadableCases[] = {
    {"directory", MakeFolderThere},
    {"FIFO with nobody writing",
     [](const HostileFolder&, const std::string& path) {
       // Opening a FIFO for reading in the ordinary blocking way waits for a writer, and none
       // comes, so a reader that just opened the path would hang here. Mode 0644 grants read
       // access, so permissions are not meant to be the cause of the refusal.
       mkfifo(path.c_str(), 0644);
       return std::shared_ptr<void>();
     }},
    {"symbolic link loop",
     [](const HostileFolder&, const std::string& path) {
       // The link names itself, so resolving it ends in an error instead of a file.
       EXPECT_EQ(symlink(path.c_str(), path.c_str()), 0);
       return std::shared_ptr<void>();
     }},
    {"symbolic link to a device",
     [](const HostileFolder&, const std::string& path) {
       // The device can be opened and delivers zero bytes without end, so a reader that read up to
       // the end of the file would not return.
       EXPECT_EQ(symlink("/dev/zero", path.c_str()), 0);
       return std::shared_ptr<void>();
     }},
    {"file the user may not read",
     [](const HostileFolder& folder, const std::string& path) {
       WriteFile(path.c_str(), Riff({Fmt(2, 44100, 16), Chunk("data", kSamples)}));
       // The mode is cleared after writing, since an ordinary user could not open the file for
       // writing afterwards. Mode 0 does not stop a privileged process, so the case depends on the
       // load running as an ordinary user.
       folder.SetMode("case.wav", 0);
       return std::shared_ptr<void>();
     }},
};
#endif

TEST_F(WavTest, PathsThatHoldNoReadableFileAreRefused) {
  for (const UnreadableCase& c : kUnreadableCases) {
    SCOPED_TRACE(c.name);
    // A new folder per case, because every case creates its entry under the same name.
    HostileFolder folder;
    // Declared after the folder and so destroyed before it: a held handle is released before the
    // folder object goes. It also stays alive through the load below.
    const std::shared_ptr<void> held = c.make(folder, folder.Path(kPath));
    // The callback reports through its return value: 0 when the load was refused and the stream,
    // flag and block are all empty, 1 otherwise. It loads the bare name, so it must run with the
    // folder as its working directory to reach the path made above.
    const int result = folder.RunAsUser([] {
      CWav wav;
      return wav.Load(kPath) == FALSE && wav.m_pFile == nullptr && wav.m_bLoaded == 0 &&
                     wav.m_pData == nullptr
                 ? 0
                 : 1;
    });
    EXPECT_EQ(result, 0);
  }
}

TEST_F(WavTest, EmptyDataChunkGivesAnAllocatedEmptyBlock) {
  WriteFile(kPath, Riff({Fmt(2, 44100, 16), Chunk("data", {})}));
  CWav wav;
  ASSERT_EQ(wav.Load(kPath), TRUE);
  // Checked directly because Block gives an empty vector for a null pointer too. A file with no
  // samples thus stays distinct from a reader that has loaded nothing.
  EXPECT_NE(wav.m_pData, nullptr);
  EXPECT_EQ(wav.m_DataSize, 0u);
  EXPECT_EQ(wav.m_bLoaded, 1);
}

// A data chunk that declares more than the file holds: the block is cut to the bytes present, so no
// unread byte reaches the caller and a lying size allocates nothing near what it claims.
TEST_F(WavTest, DataLongerThanTheFileIsCutToWhatWasRead) {
  // The sizes sit at the edges: 9 is one more than the 8 bytes present, 0x7FFFFFFF is the largest
  // signed value, 0x80000000 the first that turns negative, and 0xFFFFFFFF wraps to 0 when one is
  // added.
  const std::vector<std::uint32_t> declared = {9, 100, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  for (std::uint32_t size : declared) {
    SCOPED_TRACE(size);
    WriteFile(kPath,
              Bytes().Raw(Riff({Fmt(2, 44100, 16)})).Tag("data").U32(size).Raw(kSamples).Get());
    CWav wav;
    ASSERT_EQ(wav.Load(kPath), TRUE);
    // The header keeps the false size as read. The number of bytes to use is m_DataSize, which
    // Block goes by.
    EXPECT_EQ(wav.m_ChunkHeader.size, size);
    EXPECT_EQ(Block(wav), kSamples);
    // Asks the heap, because m_DataSize could be right while an oversized block stayed behind it.
    // The limit is well above 8 since an allocator may round a request up.
    EXPECT_LT(Capacity(wav.m_pData), 4096u);
    EXPECT_EQ(wav.m_bLoaded, 1);
  }
}

TEST_F(WavTest, KeepsTheHeadersAsRead) {
  WriteFile(kPath, Riff({Chunk("fmt ", ExtensibleBody(2, 44100, 16, WAVE_FORMAT_PCM)),
                         Chunk("data", kSamples)},
                        "riff", "WAVE", 0));
  CWav wav;
  ASSERT_EQ(wav.Load(kPath), TRUE);
  // The length is given because the tag is four characters with no terminator. The lower case must
  // survive, so the comparison of tags may not fold them in place.
  EXPECT_EQ(std::string(wav.m_RiffHeader.tag, 4), "riff");
  EXPECT_EQ(wav.m_RiffHeader.size, 0u);
  EXPECT_EQ(wav.m_FmtChunk.size, 40u);
  // The raw record still says extensible, and the two lines below find the false 12345 and 77 in
  // it. Playback values belong to m_Format, not to this copy.
  EXPECT_EQ(wav.m_FmtChunk.formatTag, WAVE_FORMAT_EXTENSIBLE);
  EXPECT_EQ(wav.m_FmtChunk.avgBytesPerSec, 12345u);
  EXPECT_EQ(wav.m_FmtChunk.blockAlign, 77);
  EXPECT_EQ(std::string(wav.m_ChunkHeader.tag, 4), "data");
  EXPECT_EQ(wav.m_ChunkHeader.size, kSamples.size());
}

TEST_F(WavTest, StartsEmpty) {
  // Default initialisation does not clear plain members, so the zeros and nulls checked here have
  // to come from the class itself.
  CWav wav;
  EXPECT_EQ(wav.m_bLoaded, 0);
  EXPECT_EQ(wav.m_pFile, nullptr);
  EXPECT_EQ(wav.m_pData, nullptr);
  EXPECT_EQ(wav.m_DataSize, 0u);
  EXPECT_EQ(wav.m_Format.nChannels, 0);
  EXPECT_EQ(wav.m_Format.cbSize, 0);
}

TEST_F(WavTest, CloseKeepsTheSamples) {
  WriteFile(kPath, Riff({Fmt(2, 44100, 16), Chunk("data", kSamples)}));
  CWav wav;
  ASSERT_EQ(wav.Load(kPath), TRUE);
  // The address is kept to show that Close leaves the very same block in place, not a copy with
  // equal contents.
  const std::uint8_t* block = wav.m_pData;
  wav.Close();
  ExpectRefusedAndClosed(wav);
  EXPECT_EQ(wav.m_pData, block);
  EXPECT_EQ(Block(wav), kSamples);
  // A second Close finds the stream already null and must change nothing.
  wav.Close();
  ExpectRefusedAndClosed(wav);
}

// A second load on the same reader reuses the block; a refused one leaves the old block alone.
TEST_F(WavTest, LoadingAgainReplacesTheSamples) {
  // One reader serves the whole test, so each load starts from what the one before it left.
  CWav wav;
  WriteFile(kPath, Riff({Fmt(2, 44100, 16), Chunk("data", kSamples)}));
  ASSERT_EQ(wav.Load(kPath), TRUE);

  // The data shrinks from 8 bytes to 4, so the size must follow the new file or old samples would
  // show behind the new ones.
  WriteFile(kPath, Riff({Fmt(1, 8000, 8), Chunk("data", kOther)}));
  ASSERT_EQ(wav.Load(kPath), TRUE);
  EXPECT_EQ(Block(wav), kOther);
  EXPECT_EQ(wav.m_Format.nChannels, 1);

  // Shrinking to nothing must still leave a block that is not null, as on a first load.
  WriteFile(kPath, Riff({Fmt(1, 8000, 8), Chunk("data", {})}));
  ASSERT_EQ(wav.Load(kPath), TRUE);
  EXPECT_NE(wav.m_pData, nullptr);
  EXPECT_EQ(wav.m_DataSize, 0u);

  // Growing again from 0 to 8 bytes checks that the reused block is made large enough.
  WriteFile(kPath, Riff({Fmt(2, 44100, 16), Chunk("data", kSamples)}));
  ASSERT_EQ(wav.Load(kPath), TRUE);
  EXPECT_EQ(Block(wav), kSamples);

  EXPECT_EQ(wav.Load("no such file.wav"), FALSE);
  ExpectRefusedAndClosed(wav);
  // The samples outlast the refusal although the flag is now 0, so a block that is not null does
  // not prove that the last load worked; m_bLoaded tells that.
  EXPECT_EQ(Block(wav), kSamples);
}

}  // namespace
