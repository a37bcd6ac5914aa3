// msvcrt text-mode streams: a file opened for writing without "b" stores each "\n" as "\r\n".
// Built on the regular files of RegularFile.h.
#include <cstring>

#include "linux/msvcrt/RegularFile.h"
#include "linux/msvcrt/Stdio.h"

namespace {

ssize_t WriteWithCrLf(void* cookie, const char* data, size_t size) {
  FILE* file = static_cast<FILE*>(cookie);
  size_t start = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != '\n') continue;
    if (fwrite(data + start, 1, i - start, file) != i - start || fwrite("\r\n", 1, 2, file) != 2)
      return -1;
    start = i + 1;
  }
  if (fwrite(data + start, 1, size - start, file) != size - start) return -1;
  return static_cast<ssize_t>(size);
}

int CloseUnderlying(void* cookie) { return fclose(static_cast<FILE*>(cookie)); }

}  // namespace

FILE* MsvcrtFopen(const char* path, const char* mode) {
  FILE* file = OpenRegularFile(path, mode);
  // Binary streams, and reading (the program reads binary files only), need no translation.
  if (file == nullptr || std::strchr(mode, 'b') != nullptr || std::strpbrk(mode, "wa") == nullptr)
    return file;
  cookie_io_functions_t io{};
  io.write = WriteWithCrLf;
  io.close = CloseUnderlying;
  FILE* text = fopencookie(file, mode, io);
  if (text == nullptr) fclose(file);
  return text;
}
