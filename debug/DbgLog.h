// The debug log: "DEBUG.TXT" in the working directory, deleted at open, one time-stamped record per
// call appended to it.
#pragma once

#include <cstddef>

#include "platform/Platform.h"

void DbgLogOpen();
void DbgLogClear();
void DbgPrint(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
char* DbgTimeStamp();

// Writes a time as "YYYY/MM/DD hh:mm:ss.mmm" into a buffer of at least 24 characters.
void DbgFormatTime(const SYSTEMTIME& time, char* text, size_t size);

// Log state, guarded by g_DbgCS.
extern int g_bDbgOpen;
extern char g_szDbgPath[260];
extern char g_szDbgTime[260];
