// The program's static objects, in one translation unit so that they are built in this order
// (log lock, window, sound device) and destroyed in the reverse order.
#include "debug/DbgCritialSection.h"
#include "sound/Tesmo81.h"
#include "window/Window.h"

CDbgCritialSection g_DbgCS;
CWindow g_Window;
CTesmo81 g_Sound;
