// The reference count shared by the layer's DirectSound objects: each goes away at its last
// Release.
#pragma once

#include <atomic>

#include "linux/Win32Internal.h"

namespace dsound {

template <class Interface>
class ComObject : public Interface {
 public:
  // The program never adds a reference; the layer does when it hands an object out again.
  ULONG AddRef() { return refs_.fetch_add(1) + 1; }
  ULONG Release() override {
    const ULONG left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

  // Gives out this object for a supported interface with a new reference, which the receiver
  // releases.
  HRESULT NewReference(void** object) {
    AddRef();
    *object = this;
    return S_OK;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace dsound
