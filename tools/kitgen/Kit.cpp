// The kit's sounds and their levels: drums peak at -3 dBFS, the background loop at -6 dBFS so that
// drums played over it rarely clip.
#include "tools/kitgen/Kit.h"

#include <cstddef>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "tools/kitgen/Drums.h"
#include "tools/kitgen/Groove.h"
#include "tools/kitgen/KitFiles.h"
#include "tools/kitgen/WavWriter.h"

namespace kitgen {
namespace {

constexpr double kDrumPeakDbfs = -3.0;
constexpr double kGroovePeakDbfs = -6.0;

struct KitSound {
  Stereo (*make)();
  double peakDbfs;
};

// One sound for each name of the kit's file list, in its order: the music, then the closed hi-hat,
// the open hi-hat, the snare and the bass drum.
constexpr KitSound kSounds[] = {
    {MakeGroove, kGroovePeakDbfs},
    {[] { return ToStereo(MakeClosedHiHat()); }, kDrumPeakDbfs},
    {[] { return ToStereo(MakeOpenHiHat()); }, kDrumPeakDbfs},
    {[] { return ToStereo(MakeSnare()); }, kDrumPeakDbfs},
    {[] { return ToStereo(MakeBassDrum()); }, kDrumPeakDbfs},
};
static_assert(std::size(kSounds) == std::size(kKitFiles), "a sound for each file of the kit");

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
  for (std::size_t i = 0; i < std::size(kSounds); ++i) {
    if (!Write(dir, kKitFiles[i], kSounds[i].make(), kSounds[i].peakDbfs, failedPath)) return false;
  }
  return true;
}

}  // namespace kitgen
