// Prints the X server's time of every key press a window gets, on CLOCK_MONOTONIC, for the latency
// budget: the server stamps each event with its own monotonic milliseconds (32 bits, so wrapped
// every 49.7 days), which the time the event is read here places. Usage: e2e_key_times WINDOW-ID;
// one line a press, "KEYSYM EVENT-NS READ-NS", until the window or the display goes.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// The event's millisecond, the latest at or before `readNs` with those low 32 bits, and half a
// millisecond more: the server's clock was anywhere in that millisecond.
std::int64_t EventNs(Time eventMs, std::int64_t readNs) {
  const std::int64_t readMs = readNs / 1000000;
  const std::int64_t back = static_cast<std::uint32_t>(readMs - static_cast<std::int64_t>(eventMs));
  return (readMs - back) * 1000000 + 500000;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: e2e_key_times WINDOW-ID\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "e2e_key_times: cannot open the display\n");
    return 1;
  }
  const Window window = std::strtoul(argv[1], nullptr, 0);
  XSelectInput(display, window, KeyPressMask | StructureNotifyMask);
  XSync(display, False);
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == DestroyNotify) break;
    if (event.type != KeyPress) continue;
    const std::int64_t readNs = MonotonicNs();
    const KeySym keysym = XLookupKeysym(&event.xkey, 0);
    const char* name = XKeysymToString(keysym);
    std::printf("%s %lld %lld\n", name != nullptr ? name : "?",
                static_cast<long long>(EventNs(event.xkey.time, readNs)),
                static_cast<long long>(readNs));
    std::fflush(stdout);
  }
  XCloseDisplay(display);
  return 0;
}
