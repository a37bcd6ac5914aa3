"""What a person does with a window, done with X tools: find it and read its title and size
(xwininfo), give it the keyboard focus and press keys (xdotool), ask it to close and take a
picture of it (the suite's own X clients)."""
import os
import re
import struct
import subprocess
import time
import zlib

from session import KeyLost


class X:
    def __init__(self, display, tools):
        self.env = dict(os.environ, DISPLAY=display.name)
        self.tools = tools  # folder of e2e_close_window and e2e_snap_window
        self.last_key = None  # (action, keys, monotonic time xdotool was started)

    def _run(self, args, timeout=20):
        return subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=timeout)

    def _tree(self):
        """{window id: title} of every named window on the display (xwininfo reads the UTF-8
        title, which xdotool cannot match outside ASCII)."""
        tree = self._run(["xwininfo", "-root", "-tree"]).stdout
        return {int(m.group(1), 16): m.group(2)
                for m in re.finditer(r'^\s*(0x[0-9a-f]+) "(.*)": \(', tree, re.M)}

    def titles(self):
        """The titles of every named window on the display."""
        return list(self._tree().values())

    def viewable(self, window):
        return "IsViewable" in self._run(["xwininfo", "-id", str(window)]).stdout

    def windows(self, name_regex):
        """Ids of the visible windows whose title matches the regular expression."""
        return [w for w, title in self._tree().items()
                if re.search(name_regex, title) and self.viewable(w)]

    def wait_window(self, name_regex, timeout, alive=lambda: True):
        """The first visible window whose title matches, or None when none shows in time or
        alive() turns false."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and alive():
            found = self.windows(name_regex)
            if found:
                return found[0]
            time.sleep(0.1)
        return None

    def title(self, window):
        return self._tree().get(window)

    def size(self, window):
        """(width, height) of the window's X drawable, which is the client area when no window
        manager adds a frame."""
        info = self._run(["xwininfo", "-id", str(window)]).stdout
        width = re.search(r"Width:\s+(\d+)", info)
        height = re.search(r"Height:\s+(\d+)", info)
        if not width or not height:
            return None
        return int(width.group(1)), int(height.group(1))

    def focus(self, window, tries=3):
        """Gives the window the keyboard focus and waits until the X server says it has it. A
        window that has not taken it after a few tries is told as a lost key (KeyLost): keys
        sent then would go elsewhere."""
        for _ in range(tries):
            try:
                self._run(["xdotool", "windowfocus", "--sync", str(window)], timeout=10)
            except subprocess.TimeoutExpired:
                pass
            if self.focused() == window:
                return
            time.sleep(0.2)
        focus = self.focused()
        held = "no window" if focus is None else f"window {focus} ({self.title(focus)!r})"
        raise KeyLost(f"window {window} ({self.title(window)!r}) did not take the keyboard focus "
                      f"in {tries} tries; it is on {held}")

    def key(self, action, *keys, delay_ms=0):
        """keydown, keyup or key for the focused window; returns the monotonic time at which
        xdotool was started (it sends the events 2 to 5 ms later). delay_ms: between the events
        of a key (a key the keyboard map lacks is mapped for the moment of the call only). A key
        xdotool could not send is told as lost (KeyLost)."""
        started = time.monotonic()
        sent = self._run(["xdotool", action, "--delay", str(delay_ms), *keys])
        if sent.returncode != 0:
            raise KeyLost(f"xdotool {action} {' '.join(keys)} failed with exit status "
                          f"{sent.returncode}: {sent.stderr.strip()}")
        self.last_key = (action, keys, started)
        return started

    def focused(self):
        """The window that has the keyboard focus (the window itself, not its top level), or None
        when the focus is on no window or on the root."""
        found = self._run(["xdotool", "getwindowfocus", "-f"])
        window = int(found.stdout.split()[0]) if found.returncode == 0 and found.stdout else None
        return window if window not in (None, 0, 1) and window != self._root() else None

    def _root(self):
        root = re.search(r"Window id: (0x[0-9a-f]+)", self._run(["xwininfo", "-root"]).stdout)
        return int(root.group(1), 16) if root else None

    def close(self, window):
        return self._run([os.path.join(self.tools, "e2e_close_window"), str(window)]).returncode

    def snapshot_png(self, window, path):
        """Saves what the window shows as a PNG file; the share of its pixels that are white, or
        None when it cannot be read."""
        snap = subprocess.run([os.path.join(self.tools, "e2e_snap_window"), str(window)],
                              env=self.env, capture_output=True, timeout=20)
        if snap.returncode != 0:
            return None
        header, width, height, depth, pixels = snap.stdout.split(maxsplit=4)
        return save_picture(path, int(width), int(height), pixels)


def save_picture(path, width, height, pixels):
    """Saves RGB pixels, 8 bits each, as a PNG file; the share of them that are white."""
    rgb = pixels[: width * height * 3]
    write_png(path, width, height, rgb)
    white = sum(1 for i in range(0, len(rgb), 3) if rgb[i:i + 3] == b"\xff\xff\xff")
    return white / max(1, width * height)


def write_png(path, width, height, rgb):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    rows = b"".join(b"\0" + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))
    with open(path, "wb") as png:
        png.write(b"\x89PNG\r\n\x1a\n")
        png.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        png.write(chunk(b"IDAT", zlib.compress(rows, 6)))
        png.write(chunk(b"IEND", b""))
