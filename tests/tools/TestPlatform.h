// The platform as the tests see it: the program's header and, on Linux, what our layer offers
// beyond the program's contract (its result codes, messages and buffer queries).
#pragma once

#include "platform/Platform.h"

#ifndef _WIN32
#include "linux/Win32Internal.h"
#include "linux/dsound/BufferQueries.h"
#endif

// A buffer's caps, cursors and play state: the platform's own interface on Windows, our layer's on
// Linux.
#ifdef _WIN32
inline IDirectSoundBuffer* BufferQueriesOf(IDirectSoundBuffer* buffer) { return buffer; }
#else
inline dsound::BufferQueries* BufferQueriesOf(IDirectSoundBuffer* buffer) {
  return dsound::QueriesOf(buffer);
}
#endif
