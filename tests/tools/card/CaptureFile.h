// The card's capture file: records of the frames that passed its pointer, each a header of two
// little-endian 64-bit integers (CLOCK_MONOTONIC nanoseconds at its first frame, frame count)
// and that many frames of 16-bit stereo. Appended only, one write a record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CaptureFile {
 public:
  struct Chunk {
    int64_t firstNs;
    std::vector<int16_t> frames;
  };

  explicit CaptureFile(const std::string& path);
  ~CaptureFile();
  CaptureFile(const CaptureFile&) = delete;
  CaptureFile& operator=(const CaptureFile&) = delete;

  // errno of the file's open, 0 when it is open.
  int OpenError() const { return openError_; }
  // Queues frames; follows: they follow on from the last frames queued, in one record with them.
  void Queue(int64_t firstNs, std::vector<int16_t> frames, bool follows);
  std::vector<Chunk> Take();
  void Write(const std::vector<Chunk>& chunks) const;

 private:
  int fd_;
  int openError_;
  std::vector<Chunk> pending_;
};
