// UTF-16 text of the Windows API turned into the UTF-8 that SDL takes.
#pragma once

#include <string>

#include "linux/Win32Internal.h"

namespace user32 {

// A lone surrogate becomes U+FFFD; a null pointer gives an empty string.
std::string Utf16ToUtf8(LPCWSTR text);

}  // namespace user32
