// A handle for something of the layer's own that has no object behind it (the program's module, the
// desktop, the system's icon and cursor): the address of a byte that lives as long as the process,
// so it is never null and never equal to another handle.
#pragma once

class UniqueHandle {
 public:
  template <class Handle>
  Handle As() const {
    return reinterpret_cast<Handle>(const_cast<char*>(&byte_));
  }

 private:
  char byte_ = 0;
};
