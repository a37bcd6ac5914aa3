// The buffer calls of the platform that the program never makes, only the layer's tests: caps,
// cursors and play state. Every buffer our DirectSound hands out answers them.
#pragma once

#include "linux/Win32Internal.h"

namespace dsound {

struct BufferQueries : IDirectSoundBuffer8 {
  virtual HRESULT GetCaps(LPDSBCAPS caps) = 0;
  virtual HRESULT GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) = 0;
  virtual HRESULT GetStatus(LPDWORD status) = 0;

 protected:
  ~BufferQueries() = default;
};

// The queries of a buffer that our DirectSound made.
inline BufferQueries* QueriesOf(IDirectSoundBuffer* buffer) {
  return static_cast<BufferQueries*>(buffer);
}

}  // namespace dsound
