// Test helper: a user who waits for a top-level window of the X display in $DISPLAY, found by its
// title as a user would see it (xwininfo reads the title in whatever encoding the window set it),
// and presses a key on it.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

extern char** environ;

// A user at the keyboard, in a process of its own: waits up to ten seconds for the top-level window
// with this title, then gives it the focus and presses the key. Not a thread of the test: SDL shows
// its X11 message box from a forked child, and a thread that held AddressSanitizer's allocator lock
// at that moment (the allocator is not fork-safe) would leave the child stuck for good.
class UserAtTheKeyboard {
 public:
  UserAtTheKeyboard(const std::string& title, const std::string& key) {
    char note[] = "/tmp/tds-user.XXXXXX";
    const int fd = mkstemp(note);
    if (fd >= 0) close(fd);
    std::remove(note);
    note_ = note;
    static const char kScript[] =
        "for i in $(seq 400); do"
        "  id=$(xwininfo -root -children 2>/dev/null | grep -F \"\\\"$1\\\"\" | grep -o "
        "'0x[0-9a-f]*' | head -n 1);"
        "  if [ -n \"$id\" ]; then : >\"$3\"; xdotool windowfocus --sync \"$id\" key \"$2\"; exit "
        "0; fi;"
        "  sleep 0.025;"
        "done; exit 1";
    const char* argv[] = {"sh",          "-c",        kScript,       "sh",
                          title.c_str(), key.c_str(), note_.c_str(), nullptr};
    if (posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
      pid_ = 0;
  }
  ~UserAtTheKeyboard() {
    Stop();
    std::remove(note_.c_str());
  }
  UserAtTheKeyboard(const UserAtTheKeyboard&) = delete;
  UserAtTheKeyboard& operator=(const UserAtTheKeyboard&) = delete;

  // Whether the user saw the window (and went on to press the key).
  bool SawTheWindow() const { return std::ifstream(note_).good(); }
  // Ends the user's wait, if it still waits.
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  // Waits until the user has pressed the key or given up.
  void Finish() {
    if (pid_ <= 0) return;
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  std::string note_;
};
