"""A private Wayland desktop for a run: a headless sway, started as a user of the suite's own (sway
refuses root), with Xwayland, and what a person does with a window there, done through the
compositor: find it and read its title and size (swaymsg's window tree), give it the focus, type
on one virtual keyboard kept for the whole run (e2e_wayland_keyboard), ask it to close (sway's
kill) and take a picture of it (grim). The program under test may run as root: root reaches the
compositor's sockets whatever their modes, and the X server lets root in (xhost)."""
import fcntl
import json
import os
import pwd
import re
import shutil
import subprocess
import tempfile
import time

from fcitx import Fcitx
from servers import stop_process
from xwindows import X, save_picture

USER = "tds-e2e"
# sway's own name for the output of its headless backend.
OUTPUT = "HEADLESS-1"


def suite_user():
    """(uid, gid) that sway runs as: the suite's own user, made once when the suite runs as root
    (with an entry in the password file, which Xwayland wants of its clients), or the caller."""
    if os.geteuid() != 0:
        return os.getuid(), os.getgid()
    # Runs side by side would each find the user missing: one makes it while the others wait.
    with open(os.path.join(tempfile.gettempdir(), f"{USER}-user.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            entry = pwd.getpwnam(USER)
        except KeyError:
            subprocess.run(["useradd", "--system", "--user-group", "--no-create-home",
                            "--home-dir", "/nonexistent", "--shell", "/usr/sbin/nologin", USER],
                           check=True)
            entry = pwd.getpwnam(USER)
    return entry.pw_uid, entry.pw_gid


class Compositor:
    """sway on its headless backend (no GPU, no input devices) in a runtime folder of its own.
    xwayland: whether the program is given the Xwayland display (as a usual Wayland session gives
    both displays, and SDL then takes X11) or the Wayland socket alone."""

    def __init__(self, tools, log_folder, xwayland=False):
        self.xwayland = xwayland
        uid, gid = suite_user()
        self.runtime = tempfile.mkdtemp(prefix="sway-")
        os.chown(self.runtime, uid, gid)
        os.chmod(self.runtime, 0o700)
        session_env = os.path.join(self.runtime, "session.env")
        config = os.path.join(self.runtime, "config")
        with open(config, "w") as out:
            # Started with sway, Xwayland stays up for the whole run; once root may use it, the
            # session's variables are written, which tells that the desktop is ready.
            out.write(f"xwayland force\noutput {OUTPUT} resolution 1280x800\n"
                      f"exec sh -c 'xhost +si:localuser:root >/dev/null 2>&1; env > {session_env}.part"
                      f" && mv {session_env}.part {session_env}'\n")
        os.chown(config, uid, gid)
        self.log = open(os.path.join(log_folder, f"{os.path.basename(self.runtime)}.log"), "w")
        env = {"PATH": "/usr/bin:/bin", "HOME": self.runtime, "XDG_RUNTIME_DIR": self.runtime,
               "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1",
               "WLR_RENDERER": "pixman"}
        command = ["sway", "-c", config]
        if os.geteuid() == 0:
            command = ["setpriv", f"--reuid={uid}", f"--regid={gid}", "--clear-groups"] + command
        self.process = subprocess.Popen(command, env=env, stdout=self.log, stderr=self.log)
        self.keyboard = None
        try:
            self._wait_ready(session_env)
            self.keyboard = subprocess.Popen(
                [os.path.join(tools, "e2e_wayland_keyboard")], env=self._client_env(),
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log, text=True)
            if self.keyboard.stdout.readline().strip() != "ready":
                raise RuntimeError(f"the virtual keyboard did not start; see {self.log.name}")
        except Exception:
            self.stop()
            raise
        self.name = self.x_display if xwayland else self.wayland_display
        # Variables of the suite's own environment that the program does not get.
        self.unset_variables = () if xwayland else ("DISPLAY",)
        # The shell of the program's window in sway's tree.
        self.shell = "xwayland" if xwayland else "xdg_shell"
        # A Wayland desktop's input method.
        self.input_method = Fcitx
        # What the Linux program says when this display goes away.
        self.lost_line = (r"lost the connection to the X server" if xwayland
                          else r"lost the connection to the Wayland compositor")

    def _wait_ready(self, session_env):
        deadline = time.monotonic() + 30
        while not os.path.exists(session_env):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError(f"sway did not start; see {self.log.name}")
            time.sleep(0.05)
        with open(session_env) as f:
            variables = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        self.wayland_display = os.path.join(self.runtime, variables["WAYLAND_DISPLAY"])
        self.x_display = variables["DISPLAY"]
        self.swaysock = variables["SWAYSOCK"]

    def _client_env(self):
        return dict(os.environ, WAYLAND_DISPLAY=self.wayland_display, SWAYSOCK=self.swaysock)

    def env(self):
        """The program's display: both, as a Wayland session has them, or the Wayland socket
        alone (the suite's own DISPLAY unset: unset_variables)."""
        both = {"WAYLAND_DISPLAY": self.wayland_display, "DISPLAY": self.x_display}
        return both if self.xwayland else {"WAYLAND_DISPLAY": self.wayland_display}


    def window_tools(self, _x_tools):
        """What a person does with a window here (the suite's X clients are not needed)."""
        return Sway(self)

    def type(self, action, name):
        """Presses (down) or releases (up) one key, by its XKB name; returns once the compositor
        has it."""
        self.keyboard.stdin.write(f"{action} {name}\n")
        self.keyboard.stdin.flush()
        answer = self.keyboard.stdout.readline().strip()
        if answer != "ok":
            raise RuntimeError(f"the virtual keyboard answered {answer!r} to {action} {name}")

    def stop(self):
        if self.keyboard is not None:
            self.keyboard.stdin.close()
            stop_process(self.keyboard)
        stop_process(self.process)
        self.log.close()
        shutil.rmtree(self.runtime, ignore_errors=True)


# xdotool's names of the modifiers, as the scenarios write key chords ("alt+F4").
MODIFIER_KEYS = {"alt": "Alt_L", "ctrl": "Control_L", "shift": "Shift_L", "super": "Super_L"}


class Sway:
    """A window is sway's container id; its facts come from the window tree."""

    def __init__(self, compositor):
        self.compositor = compositor
        self.env = compositor._client_env()
        self.last_key = None  # (action, keys, monotonic time of the first event)

    def _swaymsg(self, *args):
        return subprocess.run(["swaymsg", *args], env=self.env, capture_output=True, text=True,
                              timeout=20)

    def views(self):
        """Every window in the tree (tiled or floating) with its facts."""
        found = []

        def walk(node):
            if "shell" in node:
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        tree = self._swaymsg("-t", "get_tree", "--raw")
        if tree.returncode == 0:
            walk(json.loads(tree.stdout))
        return found

    def view(self, window):
        return next((v for v in self.views() if v["id"] == window), None)

    def titles(self):
        return [v.get("name") or "" for v in self.views()]

    def windows(self, name_regex):
        return [v["id"] for v in self.views()
                if re.search(name_regex, v.get("name") or "") and v.get("visible")]

    # The first visible window whose title matches, found as on X.
    wait_window = X.wait_window

    def title(self, window):
        view = self.view(window)
        return view.get("name") if view else None

    def shell(self, window):
        """xdg_shell for a Wayland window, xwayland for an X one."""
        view = self.view(window)
        return view.get("shell") if view else None

    def size(self, window):
        """(width, height) of the window's own surface, without sway's title bar and border."""
        view = self.view(window)
        return (view["window_rect"]["width"], view["window_rect"]["height"]) if view else None

    def focused(self):
        """The window that has the keyboard focus, or None."""
        return next((v["id"] for v in self.views() if v.get("focused")), None)

    def focus(self, window):
        self._swaymsg(f"[con_id={window}]", "focus")
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            view = self.view(window)
            if view is None or view.get("focused"):
                return
            time.sleep(0.05)

    def key(self, action, *keys, delay_ms=0):
        """As xdotool's keydown, keyup and key, on the virtual keyboard; the monotonic time at
        which the first event was sent."""
        started = time.monotonic()
        names = [[MODIFIER_KEYS.get(part, part) for part in key.split("+")] for key in keys]
        if action in ("keydown", "key"):
            for chord in names:
                for name in chord:
                    self.compositor.type("down", name)
        if action == "key":
            time.sleep(delay_ms / 1000)
        if action in ("keyup", "key"):
            for chord in reversed(names):
                for name in reversed(chord):
                    self.compositor.type("up", name)
        self.last_key = (action, keys, started)
        return started

    def close(self, window):
        """The compositor's close request, as its close binding sends it."""
        return self._swaymsg(f"[con_id={window}]", "kill").returncode

    def snapshot_png(self, window, path):
        """Saves what the window shows (its surface, on the output) as a PNG file; the share of its
        pixels that are white, or None when it cannot be read."""
        view = self.view(window)
        if view is None:
            return None
        outer, inner = view["rect"], view["window_rect"]
        geometry = (f"{outer['x'] + inner['x']},{outer['y'] + inner['y']} "
                    f"{inner['width']}x{inner['height']}")
        shot = subprocess.run(["grim", "-t", "ppm", "-g", geometry, "-"], env=self.env,
                              capture_output=True, timeout=20)
        if shot.returncode != 0:
            return None
        magic, width, height, _, pixels = shot.stdout.split(maxsplit=4)
        return save_picture(path, int(width), int(height), pixels)
