// kernel32 file deletion: as on Windows, a file its user may not write (read-only there) is refused.
#include <fcntl.h>
#include <unistd.h>

#include "linux/Win32.h"

// "May not write" is the file's write permission for the calling user, judged as an open for
// writing would be (the effective user, AT_EACCESS). A symbolic link is the file deleted, not its
// target. Root may write every file, so root deletes a read-only one.
BOOL DeleteFileA(LPCSTR path) {
  if (faccessat(AT_FDCWD, path, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) return FALSE;
  return unlink(path) == 0 ? TRUE : FALSE;
}
