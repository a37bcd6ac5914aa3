// Fills the client area with the colour of the class brush, through SDL's window surface.
#include "linux/user32/Paint.h"

#include <SDL.h>

#include "linux/gdi32/StockObjects.h"
#include "linux/user32/WindowTable.h"

namespace user32 {

void PaintBackground(HWND hWnd) {
  WindowRecord record;
  gdi32::Colour colour;
  if (!FindWindowRecord(hWnd, &record) || !gdi32::BrushColour(record.background, &colour)) return;
  SDL_Surface* surface = SDL_GetWindowSurface(record.sdl);
  if (!surface) return;
  SDL_FillRect(surface, nullptr,
               SDL_MapRGB(surface->format, colour.red, colour.green, colour.blue));
  SDL_UpdateWindowSurface(record.sdl);
}

}  // namespace user32
