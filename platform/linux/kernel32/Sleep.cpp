// kernel32 sleep: gives up the processor for at least the given time.
#include <cerrno>
#include <ctime>

#include "linux/Win32.h"

void Sleep(DWORD milliseconds) {
  timespec left{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}
