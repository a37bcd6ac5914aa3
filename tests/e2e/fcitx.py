"""The desktop's input method as a Japanese user of a Wayland desktop runs it: Fcitx 5 with its
Anthy engine, serving Wayland windows (the compositor's input-method protocol) and X ones (its
D-Bus frontend), on a session bus and in a home folder of its own. Its state is shared by every
window, so that switched on in one window it is on in all. Programs given env() type through it."""
import os
import subprocess
import tempfile
import time

from input_method import InputMethod

PROFILE = """[Groups/0]
Name=Default
Default Layout=us
DefaultIM=anthy

[Groups/0/Items/0]
Name=keyboard-us
Layout=

[Groups/0/Items/1]
Name=anthy
Layout=

[GroupOrder]
0=Default
"""
CONFIG = """[Behavior]
ShareInputState=All
"""


class Fcitx(InputMethod):
    # Fcitx's own key that switches it on and off.
    on_key = "ctrl+space"

    def __init__(self, display, root):
        self.root = tempfile.mkdtemp(prefix="fcitx-", dir=root)
        home = os.path.join(self.root, "home")
        config = os.path.join(home, ".config", "fcitx5")
        os.makedirs(config)
        with open(os.path.join(config, "profile"), "w") as out:
            out.write(PROFILE)
        with open(os.path.join(config, "config"), "w") as out:
            out.write(CONFIG)
        self.log = open(os.path.join(self.root, "fcitx5.log"), "w")
        self.bus = self.daemon = None
        address = self._start_bus()
        self.clients = {"HOME": home, "DBUS_SESSION_BUS_ADDRESS": address,
                        "XMODIFIERS": "@im=fcitx", "SDL_IM_MODULE": "fcitx",
                        "GTK_IM_MODULE": "fcitx", "QT_IM_MODULE": "fcitx"}
        self.env_of_daemon = dict(os.environ, XDG_RUNTIME_DIR=self.root,
                                  WAYLAND_DISPLAY=display.wayland_display,
                                  DISPLAY=display.x_display, **self.clients)
        self.daemon = subprocess.Popen(["fcitx5", "--disable=classicui,kimpanel,notificationitem"],
                                       env=self.env_of_daemon, stdout=self.log, stderr=self.log,
                                       start_new_session=True)
        deadline = time.monotonic() + 30
        while not self._answers():
            if time.monotonic() > deadline or not address or self.daemon.poll() is not None:
                self.stop()
                raise RuntimeError(f"Fcitx 5 did not start; see {self.log.name}")
            time.sleep(0.2)

    def _answers(self):
        """Whether the daemon has taken its name on the bus (asked of the bus itself: a client of
        Fcitx would have the bus start another daemon, without our environment)."""
        answer = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
             "string:org.fcitx.Fcitx5"], env=self.env_of_daemon, capture_output=True, text=True,
            timeout=20).stdout
        return "boolean true" in answer
