// Writes what an X window shows as a binary PPM image (P6) on standard output.
// Usage: e2e_snap_window WINDOW-ID > image.ppm
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The 8-bit value of one colour channel of a pixel, given the visual's mask for that channel.
unsigned char Channel(unsigned long pixel, unsigned long mask) {
  // A mask without bits would keep the loop below from ever finding a lowest bit.
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  // For mask 0xF800 the shift is 11 and max is 31, so a field of 31 becomes 255 and 16 becomes 16
  // * 255 / 31 = 131, rounded down.
  const unsigned long max = mask >> shift;
  return static_cast<unsigned char>(((pixel & mask) >> shift) * 255 / max);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: e2e_snap_window WINDOW-ID > image.ppm\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "e2e_snap_window: cannot open the display\n");
    return 1;
  }
  // Base 0 takes the ID in decimal or, with 0x in front, in hexadecimal.
  const Window window = std::strtoul(argv[1], nullptr, 0);
  XWindowAttributes attributes;
  // The attributes give the size to fetch and the visual whose masks split the pixels.
  if (XGetWindowAttributes(display, window, &attributes) == 0) {
    std::fprintf(stderr, "e2e_snap_window: no such window\n");
    XCloseDisplay(display);
    return 1;
  }
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) {
    std::fprintf(stderr, "e2e_snap_window: the window cannot be read\n");
    XCloseDisplay(display);
    return 1;
  }
  const Visual* visual = attributes.visual;
  std::vector<unsigned char> rgb;
  // The cast comes first so that the whole product is computed in size_t rather than int.
  rgb.reserve(static_cast<std::size_t>(image->width) * image->height * 3);
  // Rows from the top, pixels from the left, three bytes each: the order P6 expects.
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      rgb.push_back(Channel(pixel, visual->red_mask));
      rgb.push_back(Channel(pixel, visual->green_mask));
      rgb.push_back(Channel(pixel, visual->blue_mask));
    }
  }
  std::printf("P6\n%d %d\n255\n", image->width, image->height);
  // The samples follow the text header as raw bytes, so nothing else may be printed to standard
  // output.
  std::fwrite(rgb.data(), 1, rgb.size(), stdout);
  XDestroyImage(image);
  XCloseDisplay(display);
  return 0;
}
