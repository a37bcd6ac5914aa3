// A window of another program with the desktop's input method on, as a text editor has it: SDL's
// text input runs, and whatever the input method composes is printed, one line each. Ends with 0
// once a composition has been seen, with 1 after ten seconds without one.
// Usage: e2e_input_method_window TITLE
#include <SDL.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: e2e_input_method_window TITLE\n");
    return 2;
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 2;
  SDL_Window* window = SDL_CreateWindow(argv[1], 0, 0, 200, 100, 0);
  if (!window) return 2;
  // A Wayland compositor shows a window, and gives it the keyboard, once it has a picture.
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (!surface) return 2;
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 255, 255, 255));
  SDL_UpdateWindowSurface(window);
  SDL_StartTextInput();
  int status = 1;
  const Uint32 end = SDL_GetTicks() + 10000;
  while (status != 0 && SDL_GetTicks() < end) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      if (event.type == SDL_TEXTEDITING && event.edit.text[0]) {
        std::printf("composing %s\n", event.edit.text);
        status = 0;
      }
    }
    SDL_Delay(5);
  }
  std::fflush(stdout);
  SDL_Quit();
  return status;
}
