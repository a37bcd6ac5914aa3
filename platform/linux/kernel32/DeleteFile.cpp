// kernel32 file deletion: as on Windows, a read-only file is refused, whoever asks; the rest is
// the folder's to allow.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "linux/Win32.h"

// Read-only is the file's own state, as Windows' attribute is: no write permission for anyone
// (Wine reads the attribute so too), which refuses root as Windows refuses an administrator.
// Whether this user may write the file does not count, as on Windows: a file another user left
// in a folder this one may change is deleted, as unlink(2) allows. A symbolic link is the file
// deleted, not its target.
BOOL DeleteFileA(LPCSTR path) {
  struct stat st;
  if (fstatat(AT_FDCWD, path, &st, AT_SYMLINK_NOFOLLOW) != 0) return FALSE;
  const bool readOnly = !S_ISLNK(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  if (readOnly) return FALSE;
  return unlink(path) == 0 ? TRUE : FALSE;
}
