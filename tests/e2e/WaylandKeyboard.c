/* One virtual keyboard on a Wayland compositor's seat, kept for as long as the suite types: a
 * keyboard added for each key races the key (the compositor's clients see it come and go).
 * Reads commands from standard input, one a line, and answers each with "ok" once the
 * compositor has it: "down NAME", "up NAME" (NAME an XKB key symbol of the US layout: z, Escape,
 * Alt_L, F4, Zenkaku_Hankaku ...). Usage: e2e_wayland_keyboard (WAYLAND_DISPLAY names the
 * compositor). */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "virtual-keyboard-v1-client.h"

struct keyboard {
  struct wl_seat* seat;
  struct zwp_virtual_keyboard_manager_v1* manager;
  struct xkb_keymap* keymap;
  struct xkb_state* state;
};

static void on_global(void* data, struct wl_registry* registry, uint32_t name,
                      const char* interface, uint32_t version) {
  struct keyboard* k = data;
  (void)version;
  if (strcmp(interface, wl_seat_interface.name) == 0 && !k->seat)
    k->seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
  else if (strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
    k->manager = wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
}

static void on_global_remove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data, (void)registry, (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

/* The keymap's text in memory the compositor maps, with its closing NUL. */
static int keymap_file(struct xkb_keymap* keymap, uint32_t* size) {
  char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
  if (!text) return -1;
  *size = (uint32_t)strlen(text) + 1;
  int fd = memfd_create("e2e-keymap", MFD_CLOEXEC);
  if (fd >= 0 && write(fd, text, *size) != (ssize_t)*size) {
    close(fd);
    fd = -1;
  }
  free(text);
  return fd;
}

/* The key whose first level gives the symbol, as an XKB key code; 0 if the layout lacks it. */
static xkb_keycode_t key_of(struct xkb_keymap* keymap, xkb_keysym_t symbol) {
  for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap); code <= xkb_keymap_max_keycode(keymap);
       ++code) {
    const xkb_keysym_t* symbols;
    if (xkb_keymap_key_get_syms_by_level(keymap, code, 0, 0, &symbols) > 0 && symbols[0] == symbol)
      return code;
  }
  return 0;
}

static uint32_t now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint32_t)(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

/* Presses or releases one key, with the modifier state it leaves sent alongside. */
static int send_key(struct wl_display* display, struct keyboard* k,
                    struct zwp_virtual_keyboard_v1* board, const char* name, int down) {
  xkb_keysym_t symbol = xkb_keysym_from_name(name, XKB_KEYSYM_NO_FLAGS);
  xkb_keycode_t code = symbol == XKB_KEY_NoSymbol ? 0 : key_of(k->keymap, symbol);
  if (!code) return 0;
  /* The protocol's key codes are the kernel's, which XKB's evdev key codes are less 8. */
  zwp_virtual_keyboard_v1_key(board, now_ms(), code - 8, down ? 1 : 0);
  xkb_state_update_key(k->state, code, down ? XKB_KEY_DOWN : XKB_KEY_UP);
  zwp_virtual_keyboard_v1_modifiers(
      board, xkb_state_serialize_mods(k->state, XKB_STATE_MODS_DEPRESSED),
      xkb_state_serialize_mods(k->state, XKB_STATE_MODS_LATCHED),
      xkb_state_serialize_mods(k->state, XKB_STATE_MODS_LOCKED),
      xkb_state_serialize_layout(k->state, XKB_STATE_LAYOUT_EFFECTIVE));
  return wl_display_roundtrip(display) >= 0;
}

int main(void) {
  struct wl_display* display = wl_display_connect(NULL);
  if (!display) {
    fprintf(stderr, "e2e_wayland_keyboard: cannot connect to the compositor\n");
    return 1;
  }
  struct keyboard k = {0};
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, &k);
  wl_display_roundtrip(display);
  if (!k.seat || !k.manager) {
    fprintf(stderr, "e2e_wayland_keyboard: the compositor has no seat or no virtual keyboards\n");
    return 1;
  }
  struct xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  struct xkb_rule_names us = {"evdev", "pc105", "us", "", ""};
  k.keymap = context ? xkb_keymap_new_from_names(context, &us, XKB_KEYMAP_COMPILE_NO_FLAGS) : NULL;
  uint32_t size = 0;
  int fd = k.keymap ? keymap_file(k.keymap, &size) : -1;
  if (fd < 0) {
    fprintf(stderr, "e2e_wayland_keyboard: cannot make the keymap\n");
    return 1;
  }
  k.state = xkb_state_new(k.keymap);
  struct zwp_virtual_keyboard_v1* board =
      zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(k.manager, k.seat);
  zwp_virtual_keyboard_v1_keymap(board, XKB_KEYMAP_FORMAT_TEXT_V1, fd, size);
  close(fd);
  if (wl_display_roundtrip(display) < 0) {
    fprintf(stderr, "e2e_wayland_keyboard: the compositor refused the keyboard\n");
    return 1;
  }
  setvbuf(stdout, NULL, _IOLBF, 0);
  printf("ready\n");

  char line[256], action[16], name[128];
  while (fgets(line, sizeof line, stdin)) {
    if (sscanf(line, "%15s %127s", action, name) != 2 ||
        (strcmp(action, "down") && strcmp(action, "up"))) {
      printf("error: unknown command %s", line);
      continue;
    }
    if (send_key(display, &k, board, name, strcmp(action, "down") == 0))
      printf("ok\n");
    else
      printf("error: no key %s\n", name);
  }
  zwp_virtual_keyboard_v1_destroy(board);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}
