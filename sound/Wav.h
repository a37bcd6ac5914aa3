// CWav: reads one RIFF/WAVE file of integer PCM or 32-bit float samples into a playback format and
// one heap block of sample bytes.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/Platform.h"

// Keeps the headers, the playback format, the open file and the sample block as public members of
// one object, so that whoever loads a file reads the results straight from it.
class CWav {
 public:
  CWav();
  virtual ~CWav();

  // The object holds a raw FILE pointer and a raw data pointer. A member-wise copy would leave two
  // objects with the same file and block.
  CWav(const CWav&) = delete;
  CWav& operator=(const CWav&) = delete;

  BOOL Load(const char* path);
  void Close();

  struct RiffHeader {
    char tag[4];
    std::uint32_t size;
    char formType[4];
  };
  // Each field falls on its natural alignment, so there is no padding: 4 + 4 + 2 + 2 + 4 + 4 + 2 +
  // 2 = 24 bytes.
  struct FmtChunk {
    char tag[4];
    std::uint32_t size;
    std::uint16_t formatTag;
    std::uint16_t channels;
    std::uint32_t samplesPerSec;
    std::uint32_t avgBytesPerSec;
    std::uint16_t blockAlign;
    std::uint16_t bitsPerSample;
  };
  struct ChunkHeader {
    char tag[4];
    std::uint32_t size;
  };

  std::int32_t m_bLoaded;
  RiffHeader m_RiffHeader;
  FmtChunk m_FmtChunk;
  ChunkHeader m_ChunkHeader;
  WAVEFORMATEX m_Format;
  FILE* m_pFile;
  std::uint8_t* m_pData;
  std::uint32_t m_DataSize;
};
