// The window classes of our user32, registered by name (compared without case) and instance.
#pragma once

#include <string>

#include "linux/Win32Internal.h"

namespace user32 {

bool SameClassName(const std::u16string& a, const std::u16string& b);
// Copies a registered class, with lpszClassName pointing at the registered name.
bool FindClass(LPCWSTR className, HINSTANCE instance, WNDCLASSW* wndClass,
               std::u16string* registeredName);

}  // namespace user32
