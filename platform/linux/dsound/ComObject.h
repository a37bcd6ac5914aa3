// The reference count shared by the layer's DirectSound objects: each goes away at its last Release.
#pragma once

#include <atomic>

#include "linux/Win32.h"

namespace dsound {

template <class Interface>
class ComObject : public Interface {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1) + 1; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

  // Hands out this object for a supported interface, with a new reference.
  HRESULT Hand(void** object) {
    AddRef();
    *object = this;
    return S_OK;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace dsound
