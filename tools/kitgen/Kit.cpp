// The kit's file table and levels: drums peak at -3 dBFS, the background loop at -6 dBFS so that
// drums played over it rarely clip.
#include "tools/kitgen/Kit.h"

#include <array>
#include <filesystem>
#include <system_error>

#include "tools/kitgen/Drums.h"
#include "tools/kitgen/Groove.h"
#include "tools/kitgen/WavWriter.h"

namespace kitgen {
namespace {

constexpr double kDrumPeakDbfs = -3.0;
constexpr double kGroovePeakDbfs = -6.0;

struct KitDrum {
  const char* file;
  Mono (*make)();
};

constexpr std::array<KitDrum, 4> kDrums = {{
    {"closehihat.wav", MakeClosedHiHat},
    {"openhihat.wav", MakeOpenHiHat},
    {"snare.wav", MakeSnare},
    {"bass.wav", MakeBassDrum},
}};

bool Write(const std::filesystem::path& folder, const char* file, Stereo sound, double peakDbfs,
           std::string& failedPath) {
  ScaleToPeak(sound, peakDbfs);
  const std::string path = (folder / file).string();
  if (WriteWav(path, sound)) return true;
  failedPath = path;
  return false;
}

}  // namespace

bool WriteKit(const std::string& folder, std::string& failedPath) {
  const std::filesystem::path dir(folder);
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (!Write(dir, "bgm.wav", MakeGroove(), kGroovePeakDbfs, failedPath)) return false;
  for (const KitDrum& drum : kDrums) {
    if (!Write(dir, drum.file, ToStereo(drum.make()), kDrumPeakDbfs, failedPath)) return false;
  }
  return true;
}

}  // namespace kitgen
