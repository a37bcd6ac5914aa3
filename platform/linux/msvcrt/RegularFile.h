// fopen for regular files only, without blocking on anything else.
#pragma once

#include <cstdio>

// As fopen, but a path that is not a regular file (a FIFO, a directory, a device) is refused at
// once with EINVAL: the program's files are all regular files, and opening a FIFO would block
// until a writer (or reader) comes. A read-only file (no write permission for anyone) opened for
// writing is refused with EACCES even to root, as Windows refuses it to an administrator. A write
// open creates a file only where there is none, never through a symbolic link; a file that
// appears meanwhile is opened as found, with these checks.
FILE* OpenRegularFile(const char* path, const char* mode);
