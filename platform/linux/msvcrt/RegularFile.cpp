// fopen for regular files only: open(2) without blocking, fstat, then a stream on the descriptor.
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

}  // namespace

FILE* OpenRegularFile(const char* path, const char* mode) {
  const int flags = OpenFlags(mode);
  if (flags < 0) {
    errno = EINVAL;
    return nullptr;
  }
  const int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    errno = EINVAL;
    return nullptr;
  }
  // A regular file never blocks; the stream gets the descriptor as a plain open would give it.
  const int status = fcntl(fd, F_GETFL);
  FILE* file = status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0 ? nullptr : fdopen(fd, mode);
  if (file == nullptr) close(fd);
  return file;
}
