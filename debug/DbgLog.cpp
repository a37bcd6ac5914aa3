// The debug log. Every record opens the file, appends and closes it, all inside the log lock.
#include "debug/DbgLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug/DbgCritialSection.h"
#include "platform/Platform.h"

int g_bDbgOpen = 0;
char g_szDbgPath[260];
char g_szDbgTime[260];

namespace {

// Holds the log lock for one scope.
class DbgLock {
 public:
  DbgLock() { g_DbgCS.Enter(); }
  ~DbgLock() { g_DbgCS.Leave(); }
  DbgLock(const DbgLock&) = delete;
  DbgLock& operator=(const DbgLock&) = delete;
};

}  // namespace

void DbgFormatTime(const SYSTEMTIME& time, char* text, size_t size) {
  snprintf(text, size, "%04d/%02d/%02d %02d:%02d:%02d.%03d", time.wYear, time.wMonth, time.wDay,
           time.wHour, time.wMinute, time.wSecond, time.wMilliseconds);
}

char* DbgTimeStamp() {
  SYSTEMTIME time;
  GetLocalTime(&time);
  DbgFormatTime(time, g_szDbgTime, sizeof g_szDbgTime);
  return g_szDbgTime;
}

void DbgLogOpen() {
  DbgLock lock;
  if (g_bDbgOpen != 0) return;
  strcpy(g_szDbgPath, "DEBUG.TXT");
  // The result is ignored: an old log that cannot be deleted (held open, read-only, in a folder the
  // user may not write) stays, and each record is appended to it, or dropped where it cannot be.
  DeleteFileA(g_szDbgPath);
  g_bDbgOpen = 1;
}

void DbgLogClear() {
  DbgLock lock;
  if (g_bDbgOpen == 0) return;
  char line[1024];
  memset(line, 0, sizeof line);
  snprintf(line, sizeof line, "[%s] << Log Clear >>\n", DbgTimeStamp());
  FILE* file = fopen(g_szDbgPath, "a");
  if (file == nullptr) return;
  fputs(line, file);
  fclose(file);
}

void DbgPrint(const char* format, ...) {
  DbgLock lock;
  if (g_bDbgOpen == 0) return;

  va_list args;
  va_start(args, format);
  const int length = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length < 0) return;

  char* message = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
  if (message == nullptr) return;
  va_start(args, format);
  vsnprintf(message, static_cast<size_t>(length) + 1, format, args);
  va_end(args);

  FILE* file = fopen(g_szDbgPath, "a");
  if (file != nullptr) {
    fprintf(file, "[%s] %s", DbgTimeStamp(), message);
    fclose(file);
  }
  free(message);
}
