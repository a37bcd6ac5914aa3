// The C runtime's fopen as the program's code sees it on Linux: the Windows C runtime's streams.
// Only Platform.h includes this, so the macro reaches the program's own calls (the debug log, the
// WAV reader) and nothing of the layer or the libraries below it.
#pragma once

#include <cstdio>

// A file opened for writing without "b" stores each "\n" as "\r\n", as on Windows, so DEBUG.TXT
// holds the same bytes on both targets. Only regular files open: anything else (a FIFO, which
// would block, a directory, a device) is refused at once, as a file that cannot be read.
FILE* MsvcrtFopen(const char* path, const char* mode);
#define fopen MsvcrtFopen
