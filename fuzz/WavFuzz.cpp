// libFuzzer target of the WAV reader: any bytes, written to a file, go through CWav::Load.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sound/Wav.h"

namespace {

// One scratch file for this process, removed at exit.
std::string g_path;

void RemoveScratch() { std::remove(g_path.c_str()); }

const char* ScratchPath() {
  if (g_path.empty()) {
    char name[] = "/tmp/wav_fuzz_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    g_path = name;
    std::atexit(RemoveScratch);
  }
  return g_path.c_str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const char* path = ScratchPath();
  FILE* file = fopen(path, "wb");
  if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
    std::abort();

  CWav wav;
  if (wav.Load(path)) {
    // The block never holds more than the file did, and every byte it reports is there to read.
    if (wav.m_pData == nullptr || wav.m_DataSize > size) std::abort();
    if (wav.m_pFile == nullptr || wav.m_bLoaded != 1) std::abort();
    volatile std::uint8_t sink = 0;
    for (std::uint32_t i = 0; i < wav.m_DataSize; ++i) sink = sink ^ wav.m_pData[i];
  } else if (wav.m_bLoaded == 0 && wav.m_pFile != nullptr) {
    std::abort();  // every refusal but a failed allocation closes the stream
  }
  return 0;
}
