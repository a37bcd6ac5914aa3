// The stock objects of our gdi32 and the colour a stock brush paints with.
#pragma once

#include <cstdint>

#include "linux/Win32Internal.h"

namespace gdi32 {

struct Colour {
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
};

// False for a handle that is not one of our stock brushes.
bool BrushColour(HBRUSH brush, Colour* colour);

}  // namespace gdi32
