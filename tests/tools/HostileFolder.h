// Test helper: a fresh folder for files a user may not delete, write or read, and a way to run part
// of a test in it as that user (on Linux a child process as nobody when the tests run as root,
// since root ignores file modes; on Windows the test itself).
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#endif

class HostileFolder {
 public:
  // On Linux in the temporary folder, which every user can reach; on Windows in the working folder.
  HostileFolder() {
#ifdef _WIN32
    m_path = std::filesystem::absolute("hostile-folder");
    Remove();
    std::filesystem::create_directory(m_path);
#else
    char name[] = "/tmp/tds-hostile-XXXXXX";
    if (mkdtemp(name) != nullptr) m_path = name;
    SetMode("", 0755);
#endif
  }
  ~HostileFolder() { Remove(); }
  HostileFolder(const HostileFolder&) = delete;
  HostileFolder& operator=(const HostileFolder&) = delete;

  std::string Path(const std::string& name = "") const { return (m_path / name).string(); }

  // The file or folder's mode bits; the folder itself when name is empty. Only what Linux does.
  void SetMode([[maybe_unused]] const std::string& name, [[maybe_unused]] unsigned mode) const {
#ifndef _WIN32
    chmod(Path(name).c_str(), mode);
#endif
  }

  // Runs work in the folder as a user who owns nothing in it; work's result (0 to 125), or -1
  // when it could not be run.
  int RunAsUser(const std::function<int()>& work) const {
#ifdef _WIN32
    const std::filesystem::path back = std::filesystem::current_path();
    std::filesystem::current_path(m_path);
    const int result = work();
    std::filesystem::current_path(back);
    return result;
#else
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
      const unsigned nobody = 65534;
      if (geteuid() == 0 &&
          (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0))
        _exit(126);
      if (chdir(m_path.c_str()) != 0) _exit(127);
      _exit(work());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) > 125)
      return -1;
    return WEXITSTATUS(status);
#endif
  }

 private:
  // Gives every file and folder back its write permission (the read-only attribute on Windows),
  // then removes the whole tree.
  void Remove() const {
    std::error_code error;
    if (m_path.empty() || !std::filesystem::exists(m_path, error)) return;
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, error);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_path, error))
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(m_path, error);
  }

  std::filesystem::path m_path;
};
