// The card's capture file, written by the card's recorder thread (see CaptureFile.h).
#include "CaptureFile.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

CaptureFile::CaptureFile(const std::string& path)
    : fd_(open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)),
      openError_(fd_ < 0 ? errno : 0) {}

CaptureFile::~CaptureFile() {
  if (fd_ >= 0) close(fd_);
}

void CaptureFile::Queue(int64_t firstNs, std::vector<int16_t> frames, bool follows) {
  if (follows && !pending_.empty()) {
    auto& last = pending_.back().frames;
    last.insert(last.end(), frames.begin(), frames.end());
    return;
  }
  pending_.push_back({firstNs, std::move(frames)});
}

std::vector<CaptureFile::Chunk> CaptureFile::Take() {
  std::vector<Chunk> taken;
  taken.swap(pending_);
  return taken;
}

void CaptureFile::Write(const std::vector<Chunk>& chunks) const {
  for (const Chunk& chunk : chunks) {
    const int64_t header[2] = {chunk.firstNs, static_cast<int64_t>(chunk.frames.size() / 2)};
    iovec parts[2] = {
        {const_cast<int64_t*>(header), sizeof header},
        {const_cast<int16_t*>(chunk.frames.data()), chunk.frames.size() * sizeof(int16_t)}};
    // A reader that falls behind only makes the file longer; a failed write loses that record,
    // which the reader sees as a gap in the times.
    (void)!writev(fd_, parts, 2);
  }
}
