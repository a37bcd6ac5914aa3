// kernel32 file deletion.
#include <unistd.h>

#include "linux/Win32.h"

BOOL DeleteFileA(LPCSTR path) { return unlink(path) == 0 ? TRUE : FALSE; }
