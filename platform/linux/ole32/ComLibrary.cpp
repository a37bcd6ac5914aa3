// CoInitialize and CoUninitialize: counted per thread; the first call on a thread gives S_OK, every
// further one S_FALSE, and each needs its CoUninitialize. Our objects need no apartment beyond
// that.
#include "linux/Win32Internal.h"

namespace {

thread_local int t_initCount = 0;

}  // namespace

HRESULT CoInitialize(LPVOID) { return t_initCount++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
  if (t_initCount > 0) --t_initCount;
}
