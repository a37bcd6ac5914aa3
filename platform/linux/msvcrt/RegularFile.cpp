// fopen for regular files only: open(2) without blocking, fstat, then a stream on the descriptor;
// a read-only file is refused to a write open whoever asks.
#include "linux/msvcrt/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The open(2) flags of an fopen mode ("r", "w" or "a", then any of "+", "b", "t"); -1 if invalid.
int OpenFlags(const char* mode) {
  const bool update = std::strchr(mode, '+') != nullptr;
  switch (mode[0]) {
    case 'r':
      return update ? O_RDWR : O_RDONLY;
    case 'w':
      return (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    case 'a':
      return (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    default:
      return -1;
  }
}

// How often an open that creates goes back to opening the file it found in its way (another
// process may make and remove it over and over); then the open fails with EEXIST.
constexpr int kOpenTries = 4;

// Gives up fd with errno set when it is not a regular file (EINVAL) or is a read-only one opened
// for writing (EACCES, as Windows refuses it to an administrator too; a read-only file is one no
// one may write); truncates it only once it is known to be neither. Returns fd or -1.
int CheckedExisting(int fd, int flags) {
  struct stat info {};
  int refusal = 0;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    refusal = EINVAL;
  else if ((flags & O_ACCMODE) != O_RDONLY && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    refusal = EACCES;
  else if ((flags & O_TRUNC) != 0 && ftruncate(fd, 0) != 0)
    refusal = errno;
  if (refusal == 0) return fd;
  close(fd);
  errno = refusal;
  return -1;
}

// A descriptor as open(2) gives it for these flags, O_NONBLOCK added; -1 with errno set. An
// existing file is opened as it is and checked; a file is created only where there was none
// (O_EXCL), so that one put in place between the two opens is not taken as made here: the open
// goes back to it, with its checks.
int OpenDescriptor(const char* path, int flags) {
  const int always = O_NONBLOCK | O_CLOEXEC;
  for (int tries = 0; tries < kOpenTries; ++tries) {
    const int fd = open(path, (flags & ~(O_CREAT | O_TRUNC)) | always);
    if (fd >= 0) return CheckedExisting(fd, flags);
    if (errno != ENOENT || (flags & O_CREAT) == 0) return -1;
    const int created = open(path, flags | O_EXCL | always, 0666);
    if (created >= 0) return created;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

}  // namespace

FILE* OpenRegularFile(const char* path, const char* mode) {
  const int flags = OpenFlags(mode);
  if (flags < 0) {
    errno = EINVAL;
    return nullptr;
  }
  const int fd = OpenDescriptor(path, flags);
  if (fd < 0) return nullptr;
  // A regular file never blocks; the stream gets the descriptor as a plain open would give it.
  const int status = fcntl(fd, F_GETFL);
  FILE* file =
      status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0 ? nullptr : fdopen(fd, mode);
  if (file == nullptr) close(fd);
  return file;
}
