// The one platform header of the program: the real Windows headers on Windows, our own layer
// elsewhere.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>
#include <dsound.h>
#include <imm.h>
#include <objbase.h>
#else
#include "linux/Win32.h"
#include "linux/msvcrt/Stdio.h"
#endif
