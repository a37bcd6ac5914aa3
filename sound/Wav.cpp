// CWav: the RIFF/WAVE reader. Reads the header, the fmt chunk (and a fact chunk right behind it),
// then scans the chunks to the end of the file for the first data chunk. Integer PCM and 32-bit
// float samples are read; other encodings are refused.
#include "sound/Wav.h"

#include <climits>
#include <cstdlib>
#include <cstring>

static_assert(sizeof(CWav::RiffHeader) == 12, "RIFF header is read as 12 bytes");
static_assert(sizeof(CWav::FmtChunk) == 24, "fmt chunk head is read as 24 bytes");
static_assert(sizeof(CWav::ChunkHeader) == 8, "chunk header is read as 8 bytes");

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares a four-character tag with a lower-case name, ignoring the letter case.
bool TagIs(const char* tag, const char* name) {
  for (int i = 0; i < 4; ++i)
    if (AsciiLower(tag[i]) != name[i]) return false;
  return true;
}

// Moves forward by count bytes. A chunk may declare up to 4 GiB; `long` may be 32 bits, so the
// seek goes in steps that fit. FALSE when the stream cannot be positioned there.
bool SeekForward(FILE* file, unsigned long long count) {
  while (count > 0) {
    const long step = count > LONG_MAX ? LONG_MAX : static_cast<long>(count);
    if (std::fseek(file, step, SEEK_CUR) != 0) return false;
    count -= static_cast<unsigned long long>(step);
  }
  return true;
}

// Bytes from the current position to the end of the file, or -1 when they cannot be measured.
long long BytesLeft(FILE* file) {
  const long here = std::ftell(file);
  if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
  const long end = std::ftell(file);
  if (std::fseek(file, here, SEEK_SET) != 0 || end < 0) return -1;
  return end > here ? static_cast<long long>(end) - here : 0;
}

unsigned long long PaddedSize(std::uint32_t size) {
  return static_cast<unsigned long long>(size) + (size & 1u);
}

// The fmt body of the extensible header behind its first 16 bytes: the sub-format is a wave
// format tag in a GUID of the form {tag-0000-0010-8000-00aa00389b71}.
struct Extension {
  std::uint16_t size;
  std::uint16_t validBitsPerSample;
  std::uint32_t channelMask;
  std::uint32_t subFormatTag;
  std::uint8_t subFormatRest[12];
};
static_assert(sizeof(Extension) == 24, "extensible fmt body is read as 24 bytes");
constexpr std::uint8_t kWaveSubFormatRest[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The tag of the format the samples play in, read from the stream right behind the fmt chunk's
// first 16 body bytes: PCM for integer samples (a PCM header, or the extensible one with the PCM
// sub-format), IEEE float for 32-bit floats (the float tag, or the extensible header with the
// float sub-format), 0 for anything else. Such samples (mu-law, A-law, ADPCM, MP3, floats of
// other widths, an extensible header too short to name its sub-format) would play as loud noise.
WORD PlaybackTag(const CWav::FmtChunk& fmt, FILE* file) {
  std::uint32_t tag = fmt.formatTag;
  if (tag == WAVE_FORMAT_EXTENSIBLE) {
    Extension extension{};
    if (fmt.size < 16 + sizeof extension ||
        std::fread(&extension, sizeof extension, 1, file) != 1 ||
        std::memcmp(extension.subFormatRest, kWaveSubFormatRest, sizeof kWaveSubFormatRest) != 0)
      return 0;
    tag = extension.subFormatTag;
  }
  if (tag == WAVE_FORMAT_PCM) return WAVE_FORMAT_PCM;
  if (tag == WAVE_FORMAT_IEEE_FLOAT && fmt.bitsPerSample == 32) return WAVE_FORMAT_IEEE_FLOAT;
  return 0;
}

}  // namespace

CWav::CWav()
    : m_bLoaded(0),
      m_RiffHeader{},
      m_FmtChunk{},
      m_ChunkHeader{},
      m_Format{},
      m_pFile(nullptr),
      m_pData(nullptr),
      m_DataSize(0) {}

CWav::~CWav() {
  Close();
  std::free(m_pData);
  m_pData = nullptr;
  m_DataSize = 0;
}

void CWav::Close() {
  if (m_pFile != nullptr) {
    std::fclose(m_pFile);
    m_pFile = nullptr;
  }
  m_bLoaded = 0;
}

BOOL CWav::Load(const char* path) {
  Close();

  m_pFile = fopen(path, "rb");
  if (m_pFile == nullptr) return FALSE;

  if (std::fread(&m_RiffHeader, sizeof m_RiffHeader, 1, m_pFile) != 1 ||
      !TagIs(m_RiffHeader.tag, "riff") || !TagIs(m_RiffHeader.formType, "wave")) {
    Close();
    return FALSE;
  }
  const long fmtStart = std::ftell(m_pFile);

  if (std::fread(&m_FmtChunk, sizeof m_FmtChunk, 1, m_pFile) != 1 ||
      !TagIs(m_FmtChunk.tag, "fmt ")) {
    Close();
    return FALSE;
  }

  const WORD formatTag = PlaybackTag(m_FmtChunk, m_pFile);
  if (formatTag == 0) {
    Close();
    return FALSE;
  }

  // Channels, rate and width and whether samples are integers or floats count; the rest of the
  // playback format follows from them.
  m_Format.wFormatTag = formatTag;
  m_Format.nChannels = m_FmtChunk.channels;
  m_Format.nSamplesPerSec = m_FmtChunk.samplesPerSec;
  // In unsigned arithmetic: 16-bit fields would be promoted to int, whose product may overflow.
  const unsigned bitsPerFrame =
      static_cast<unsigned>(m_FmtChunk.channels) * m_FmtChunk.bitsPerSample;
  m_Format.nBlockAlign = static_cast<WORD>(bitsPerFrame / 8u);
  m_Format.nAvgBytesPerSec = m_Format.nBlockAlign * m_Format.nSamplesPerSec;
  m_Format.wBitsPerSample = m_FmtChunk.bitsPerSample;
  // The platform ignores the size of the extra bytes for PCM; for floats it would read that many
  // behind the record, which holds none.
  m_Format.cbSize = formatTag == WAVE_FORMAT_PCM ? 18 : 0;

  // Behind the fmt chunk's declared end (and its pad byte); a fact chunk there is consumed. When
  // the stream cannot be positioned there, no chunk can be read and the scan finds nothing.
  const unsigned long long fmtEnd = sizeof(ChunkHeader) + PaddedSize(m_FmtChunk.size);
  bool positioned =
      fmtStart >= 0 && std::fseek(m_pFile, fmtStart, SEEK_SET) == 0 && SeekForward(m_pFile, fmtEnd);
  if (positioned) {
    struct {
      char tag[4];
      std::uint32_t size;
      std::uint32_t sampleCount;
    } fact{};
    static_assert(sizeof fact == 12, "fact chunk is read as 12 bytes");
    const bool isFact =
        std::fread(&fact, 1, sizeof fact, m_pFile) >= sizeof fact.tag && TagIs(fact.tag, "fact");
    if (!isFact)
      positioned = std::fseek(m_pFile, fmtStart, SEEK_SET) == 0 && SeekForward(m_pFile, fmtEnd);
  }

  while (positioned && std::fread(&m_ChunkHeader, sizeof m_ChunkHeader, 1, m_pFile) == 1) {
    if (!TagIs(m_ChunkHeader.tag, "data")) {
      positioned = SeekForward(m_pFile, PaddedSize(m_ChunkHeader.size));
      continue;
    }
    m_bLoaded = 1;
    m_DataSize = m_ChunkHeader.size;
    // The block holds no more than the file still has, so a size that lies costs no memory and
    // no byte of the block is left unread. A rest that cannot be measured counts as a failed
    // allocation. realloc of 0 bytes may give back null, so an empty block takes 1 byte.
    const long long left = BytesLeft(m_pFile);
    const size_t size = left >= 0 && static_cast<unsigned long long>(left) < m_DataSize
                            ? static_cast<size_t>(left)
                            : m_DataSize;
    void* block = left < 0 ? nullptr : std::realloc(m_pData, size > 0 ? size : 1);
    if (block == nullptr) {
      // A failed realloc leaves the old block in place: free it rather than lose it.
      std::free(m_pData);
      m_pData = nullptr;
      return FALSE;
    }
    m_pData = static_cast<std::uint8_t*>(block);
    m_DataSize = static_cast<std::uint32_t>(std::fread(m_pData, 1, size, m_pFile));
    return TRUE;
  }

  Close();
  return FALSE;
}
