"""The ways of starting the program: the Linux build as it is, built with the sanitizers or under
Valgrind, and the Windows .exe under Wine in a 32-bit prefix of the suite's own; and the floor of
its key-to-sound figures, a bare SDL2 drum pad. Everything else in the suite is the same for all."""
import os
import re
import subprocess

from folders import claim_folder

# Wine's traces of its input, in the program's output (Session.trace): the X events its X11
# driver takes (focus, keys), the keys it passes on, the messages each thread takes.
WINE_ENV = {"WINEDEBUG": "-all,trace+event,trace+key,trace+msg",
            "WINEDLLOVERRIDES": "mscoree,mshtml=", "WINEARCH": "win32"}
WINE_TRACE_LINE = re.compile(r"[0-9a-f]{4}:trace:")


class Native:
    name = "native"
    title_regex = r"^TestDirectSound - "
    scenarios = None   # all of them
    own_terminal_lines = True   # what it prints on a failure is our layer's
    input_method_closed_at_start = True   # our layer's input contexts start closed
    start_timeout = 30   # seconds for the window to show
    settle = 2.0         # seconds from the window to loaded sounds, when no music tells
    recovers_from_server_restart = True
    speaks_wayland = True   # SDL's Wayland video, where a compositor is named
    drum_time_spread = 0.001   # seconds its drums' median time may move by from one stretch to another
    trace_line = None    # no trace of its input beside what it prints

    @staticmethod
    def key_path(trace, key):
        """How far a key got into the program, by its trace: nothing to say without one."""
        return None, ""

    @staticmethod
    def reported_depth(depth):
        return depth

    def __init__(self, build):
        self.program = os.path.join(build, "app", "TestDirectSound")
        self.download = None   # the Linux program is built where it runs
        self.package = os.path.join(build, "testdirectsound_*.deb")   # the package target's
        self.artifacts = os.path.join(build, "e2e")

    def prepare(self):
        pass

    def command(self):
        return [self.program]

    def env(self):
        return {}

    def after_run(self):
        pass


class NativeOnPulse(Native):
    """The Linux program kept to the PulseAudio protocol: PIPEWIRE_REMOTE names no socket, so its
    PipeWire output finds no server and it plays through its PulseAudio output (on PipeWire, through
    pipewire-pulse). Beside native on a PipeWire server, the two outputs side by side."""
    name = "native-pulse"

    def __init__(self, build):
        super().__init__(build)
        self.artifacts = os.path.join(build, "e2e-pulse")

    def env(self):
        return {"PIPEWIRE_REMOTE": "absent"}


class Sanitized(Native):
    """The Linux program built with AddressSanitizer and UndefinedBehaviorSanitizer (the asan
    preset); leaks of SDL's session bus, which the Windows API has no call to give back, are
    not counted. Freed blocks are kept back, to catch their use, up to freed_kept_mb (not the
    default 256 MB, which a soak's memory would grow into without a leak)."""
    name = "asan"
    start_timeout = 60
    freed_kept_mb = 8

    def __init__(self, build, source):
        super().__init__(build)
        self.package = None   # the package holds the plain build
        self.suppressions = os.path.join(source, "tests", "tools", "lsan-x11.supp")

    def env(self):
        return {"ASAN_OPTIONS": f"detect_leaks=1:quarantine_size_mb={self.freed_kept_mb}",
                "LSAN_OPTIONS": f"suppressions={self.suppressions}:print_suppressions=0"}


class Valgrind(Native):
    """The Linux program under Valgrind's memcheck: every error, and every block definitely lost at
    the end, is reported and makes the exit code 99. Freed blocks are kept back, to catch their
    use, up to freed_kept_mb."""
    name = "valgrind"
    start_timeout = 120
    settle = 6.0
    freed_kept_mb = 8

    def __init__(self, build, source):
        super().__init__(build)
        self.package = None   # the package's program is started by its launcher, not Valgrind
        self.artifacts = os.path.join(build, "e2e-valgrind")
        self.suppressions = os.path.join(source, "tests", "tools", "valgrind.supp")

    def command(self):
        return ["valgrind", "--tool=memcheck", "--error-exitcode=99", "--leak-check=full",
                "--show-leak-kinds=definite", "--errors-for-leak-kinds=definite",
                f"--freelist-vol={self.freed_kept_mb * 1000000}",
                f"--suppressions={self.suppressions}", self.program]


class Wine:
    """The .exe under Wine. The prefix is made once and kept; the suite holds it for the whole run
    (a run beside it takes a prefix of its own, folders.py), and ends the prefix's wineserver after
    every start of the program so that the next start sees its own display and sound settings."""

    name = "wine"
    title_regex = Native.title_regex
    scenarios = None
    own_terminal_lines = False   # Wine prints lines of its own
    input_method_closed_at_start = False   # Wine's XIM leaves on an input method that was on
    start_timeout = 90
    settle = 3.0
    # Wine 8's DirectSound stays mute once the sound server has gone away and come back.
    recovers_from_server_restart = False
    speaks_wayland = False   # Wine 8 has only its X11 driver
    # Wine's DirectSound mixes in periods of its own, 10 ms: its drums' median moves by up to one.
    drum_time_spread = 0.010
    trace_line = WINE_TRACE_LINE

    @staticmethod
    def key_path(trace, key):
        """How far the last press of key (an X key name) got, by Wine's trace: "nothing" when its
        X11 driver took no press of it, "driver" when the driver passed it on but the program's
        thread never took its WM_KEYDOWN, "program" when it did; with what the trace shows."""
        return wine_key_path(trace, key)

    @staticmethod
    def reported_depth(depth):
        # Wine 8 reports a 15-bit X screen as 16 bits per pixel; 8 bits it reports as they are.
        return 16 if depth == 15 else depth

    def __init__(self, build):
        self.program = os.path.join(build, "app", "TestDirectSound.exe")
        self.kitgen = os.path.join(build, "tools", "kitgen", "kitgen.exe")
        self.download = os.path.join(build, "TestDirectSound-win32.zip")   # the package target's
        self.package = None   # the Debian package holds the Linux program
        self.artifacts = os.path.join(build, "e2e")
        self.prefix = os.path.join(build, "e2e-wineprefix")
        self.lock = None

    def env(self):
        return dict(WINE_ENV, WINEPREFIX=self.prefix)

    def _wine(self, *args, check=True):
        env = dict(os.environ, **self.env())
        env.pop("DISPLAY", None)
        return subprocess.run(args, env=env, check=check, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=300)

    def prepare(self):
        self.prefix, self.lock = claim_folder(self.prefix)
        ready = os.path.join(self.prefix, ".e2e-ready")
        if not os.path.exists(ready):
            self._wine("wineboot", "-i")
            # Sound only through PulseAudio, so that "no sound server" means no sound device; no
            # crash dialog waiting for a click.
            self._wine("wine", "reg", "add", r"HKCU\Software\Wine\Drivers", "/v", "Audio",
                       "/d", "pulse", "/f")
            self._wine("wine", "reg", "add", r"HKCU\Software\Wine\WineDbg", "/v",
                       "ShowCrashDialog", "/t", "REG_DWORD", "/d", "0", "/f")
            self._wine("wineserver", "-w")
            open(ready, "w").close()
        self.after_run()

    def command(self):
        return ["wine", self.program]

    def after_run(self):
        self._wine("wineserver", "-k", check=False)
        self._wine("wineserver", "-w", check=False)


class Floor(Native):
    """The floor of the key-to-sound figures: a bare SDL2 drum pad (FloorDrumPad.cpp) on the same
    server, SDL2's audio with a 256-frame buffer and nothing between its mix and the server; the
    shortest key-to-sound that a plain client of that server gets. Its music breaks are counted as
    the program's are: they tell what its short buffer costs on this machine, not a fault. Only
    key-to-sound applies: it has no log, no message box, no download."""
    name = "floor"
    title_regex = r"^e2e floor$"
    scenarios = ("key-to-sound",)

    def __init__(self, build, audio_driver):
        """audio_driver: SDL's driver for the server of the run (pulseaudio, pipewire)."""
        super().__init__(build)
        self.program = os.path.join(build, "tests", "e2e", "e2e_floor")
        self.artifacts = os.path.join(build, "e2e-floor")
        self.audio_driver = audio_driver

    def env(self):
        return {"SDL_AUDIODRIVER": self.audio_driver}


def wine_key_path(trace, key):
    pressed = [i for i, line in enumerate(trace)
               if "X11DRV_KeyEvent KeyPress : keysym=" in line and f"({key})" in line]
    focus = [line.split(":trace:event:", 1)[1].strip() for line in trace
             if "X11DRV_FocusIn " in line or "X11DRV_FocusOut " in line]
    last_focus = f"its last focus event: {focus[-1]}" if focus else "it saw no focus event"
    if not pressed:
        return "nothing", f"Wine's X11 driver took no key press of {key}; {last_focus}"
    passed = next((re.search(r"hwnd (0x[0-9a-f]+) vkey=0*([0-9a-f]+) .*flags=0000", line)
                   for line in trace[pressed[-1]:] if "X11DRV_send_keyboard_input" in line), None)
    if passed is None:
        return "nothing", (f"Wine's X11 driver took the key press of {key} but passed no key on; "
                           f"{last_focus}")
    window, vkey = passed.groups()
    taken = any(f"msg 100 (WM_KEYDOWN) hwnd {window} wp {vkey} " in line
                for line in trace[pressed[-1]:] if "peek_message got" in line)
    if not taken:
        return "driver", (f"Wine's X11 driver passed on the key press of {key} (virtual key "
                          f"{vkey} for window {window}), but the program's thread never took its "
                          f"WM_KEYDOWN; {last_focus}")
    return "program", (f"the program's thread took the WM_KEYDOWN of {key} (virtual key {vkey}) "
                       f"from its queue; {last_focus}")
