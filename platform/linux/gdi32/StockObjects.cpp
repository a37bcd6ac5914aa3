// GetStockObject: the white brush, a handle that lives as long as the process.
#include "linux/gdi32/StockObjects.h"

namespace gdi32 {
namespace {

struct StockBrush {
  int object;
  Colour colour;
};

const StockBrush kStockBrushes[] = {
    {WHITE_BRUSH, {255, 255, 255}},
};

}  // namespace

bool BrushColour(HBRUSH brush, Colour* colour) {
  for (const StockBrush& stock : kStockBrushes) {
    if (reinterpret_cast<HBRUSH>(const_cast<StockBrush*>(&stock)) != brush) continue;
    *colour = stock.colour;
    return true;
  }
  return false;
}

}  // namespace gdi32

HGDIOBJ GetStockObject(int object) {
  for (const gdi32::StockBrush& stock : gdi32::kStockBrushes)
    if (stock.object == object) return const_cast<gdi32::StockBrush*>(&stock);
  return nullptr;
}
