// The WAV writer of the kit generator.
#include "tools/kitgen/WavWriter.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace kitgen {
namespace {

// Builds the whole file in memory before touching the disk. EncodeWav appends header fields and
// interleaved samples to one byte vector through the Put helpers, so the order of its calls is the
// file's layout. WriteWav then stores those bytes in a single write.
constexpr std::uint16_t kChannels = 2;
constexpr std::uint16_t kBitsPerSample = 16;
constexpr std::uint16_t kBlockAlign = kChannels * kBitsPerSample / 8;
constexpr std::uint16_t kFormatPcm = 1;

void PutTag(std::vector<std::uint8_t>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Low half first: 0x00010002 becomes 02 00 01 00, whatever the host's byte order.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  Put16(out, static_cast<std::uint16_t>(v >> 16));
}

std::uint16_t ToPcm16(double x) {
  const long v = std::lround(std::clamp(x, -1.0, 1.0) * 32767.0);
  return static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
}

}  // namespace

std::vector<std::uint8_t> EncodeWav(const Stereo& sound) {
  // The shorter channel sets the length; the surplus of the longer one is dropped.
  const std::size_t frames = std::min(sound.left.size(), sound.right.size());
  const auto dataBytes = static_cast<std::uint32_t>(frames * kBlockAlign);
  std::vector<std::uint8_t> out;
  out.reserve(44 + dataBytes);
  PutTag(out, "RIFF");
  // Counts what follows this field: 4 for WAVE, 24 for the fmt chunk, 8 for the data chunk's
  // header, then the samples.
  Put32(out, 36 + dataBytes);
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  Put32(out, 16);
  Put16(out, kFormatPcm);
  Put16(out, kChannels);
  Put32(out, kSampleRate);
  Put32(out, kSampleRate * kBlockAlign);
  Put16(out, kBlockAlign);
  Put16(out, kBitsPerSample);
  PutTag(out, "data");
  Put32(out, dataBytes);
  for (std::size_t i = 0; i < frames; ++i) {
    Put16(out, ToPcm16(sound.left[i]));
    Put16(out, ToPcm16(sound.right[i]));
  }
  return out;
}

bool WriteWav(const std::string& path, const Stereo& sound) {
  const std::vector<std::uint8_t> bytes = EncodeWav(sound);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  file.close();
  // Checked after close, so a failed final flush counts too; a failed open also leaves the stream
  // in the fail state.
  return !file.fail();
}

}  // namespace kitgen
