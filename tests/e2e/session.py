"""One start of the program, as a person would run it: a fresh working folder holding the kit,
a display, a sound server (or none), the recording of everything played, and the exit."""
import os
import shutil
import signal
import subprocess
import time
import wave

import numpy as np

from sound_match import RATE, rms_dbfs, runs

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
with open(os.path.join(SOURCE, "tools", "kitgen", "KitFiles.txt")) as kit_list:
    KIT_FILES = tuple(line.strip() for line in kit_list if line.strip() and line[0] != "#")
TITLE = "TestDirectSound - [Z]BASS [X]SNARE [C]CLOSE-HAT [V]OPEN-HAT"
# Runs the command after it as nobody (the suite runs as root), a user who owns nothing here.
AS_NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
MESSAGE_BOX_TITLE = "起動できません"


# A desktop user's rights for a program started as root: no capability (so no real-time priority,
# RLIMIT_RTPRIO being 0), its files and sockets still its own.
UNPRIVILEGED = ["setpriv", "--bounding-set=-all", "--inh-caps=-all", "--"]


class Failed(Exception):
    """A check that cannot go on (the program did not start, never showed its window, ...)."""


class KeyLost(Failed):
    """A key the suite could not deliver to the program: the fault is the suite's or the
    desktop's, not the program's."""


class Session:
    def __init__(self, suite, name, display, sound, files=KIT_FILES, replace=None, env=None,
                 command=None):
        """sound: the SoundServer to play into, or a NoSoundServer. replace: file name -> bytes
        written in place of the kit's file. env: more of the program's environment. command: what
        starts the program, when not the target's own command."""
        self.suite = suite
        self.name = name
        self.env = env or {}
        self.command = command
        self.display = display
        self.sound = sound
        self.x = suite.x_for(display)
        self.folder = os.path.join(suite.target.artifacts, name)
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        for file in files:
            shutil.copy(os.path.join(suite.kit, file), self.folder)
        for file, data in (replace or {}).items():
            with open(os.path.join(self.folder, file), "wb") as out:
                out.write(data)
        self.process = None
        self.window = None
        self.recorder = None
        self.recording = None
        self.exit_code = None
        self.presses = []  # (key, monotonic time of the key-down)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        if self.process is not None and self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        if self.recorder is not None:
            self.stop_recording()
        self.suite.target.after_run()

    # The program

    def start(self, unset=()):
        """unset: variables of the environment that the program does not get."""
        env = dict(os.environ)
        for name in getattr(self.display, "unset_variables", ()):
            env.pop(name, None)
        for more in (self.suite.target.env(), self.display.env(), self.sound.env(), self.env):
            env.update(more)
        for name in unset:
            env.pop(name, None)
        self.recorder = self.sound.recorder()
        self.started = time.monotonic()
        command = self.command or self.suite.target.command()
        if self.suite.unprivileged:
            command = UNPRIVILEGED + command
        self.process = subprocess.Popen(command, cwd=self.folder,
                                        env=env, stdout=open(self._output_path(), "w"),
                                        stderr=subprocess.STDOUT, start_new_session=True)

    def _output_path(self):
        return os.path.join(self.folder, "stdout.txt")

    def output(self):
        """What the program wrote to standard output and standard error, without the lines of
        its target's trace."""
        trace = self.suite.target.trace_line
        return "".join(line for line in self._output_lines()
                       if trace is None or not trace.match(line))

    def trace(self):
        """The lines of the target's own trace of its input (Wine's), in the order written."""
        trace = self.suite.target.trace_line
        return [] if trace is None else [line for line in self._output_lines() if trace.match(line)]

    def _output_lines(self):
        with open(self._output_path(), encoding="utf-8", errors="replace") as f:
            return f.readlines()

    def running(self):
        return self.process.poll() is None

    def wait_window(self, title_regex=None, timeout=None):
        """The program's window (its target's title), or another one's by title."""
        title_regex = title_regex or self.suite.target.title_regex
        timeout = timeout or self.suite.start_timeout
        window = self.x.wait_window(title_regex, timeout, self.running)
        if window is None:
            state = ("is still running" if self.running()
                     else f"ended with exit code {self.process.returncode}")
            shown = sorted(set(self.x.titles())) or ["none"]
            raise Failed(f"no window titled like {title_regex!r} within {timeout} s; the program "
                         f"{state}; windows with titles on the display: {', '.join(shown)}")
        self.window = window
        return window

    def wait_exit(self, timeout=30):
        """The exit code. A program still running then is told apart from a key that never
        reached it (KeyLost): where the keyboard focus is, and what the target's trace says of
        the last key sent."""
        try:
            self.exit_code = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self._why_running(timeout)
        return self.exit_code

    def _why_running(self, timeout):
        last_key = getattr(self.x, "last_key", None)
        if last_key is None:
            raise Failed(f"the program did not end within {timeout} s")
        action, keys, at = last_key
        sent = f"{action} {' '.join(keys)} sent {at - self.started:.1f} s after the start"
        reached, seen = self.suite.target.key_path(self.trace(), keys[-1].split("+")[-1])
        seen = f"; {seen}" if seen else ""
        focus = self.x.focused()
        if self.window is not None and focus != self.window:
            held = "no window" if focus is None else f"window {focus} ({self.x.title(focus)!r})"
            raise KeyLost(f"the last key ({sent}) went elsewhere: {timeout} s on, the keyboard "
                          f"focus is on {held}, not on the program's window {self.window}{seen}")
        if reached == "nothing":
            raise KeyLost(f"the last key ({sent}) never reached the program's process, though "
                          f"its window has the focus{seen}")
        raise Failed(f"the program did not end within {timeout} s of the last key ({sent}); its "
                     f"window has the focus{seen}")

    def log(self):
        path = os.path.join(self.folder, "DEBUG.TXT")
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    # Keyboard, as a person types

    def press(self, key, hold=0.08, after=0.6):
        t = self.x.key("keydown", key)
        self.presses.append((key, t))
        time.sleep(hold)
        self.x.key("keyup", key)
        time.sleep(after)
        return t

    def press_together(self, keys, hold=0.08, after=0.6):
        t = self.x.key("keydown", *keys)
        for key in keys:
            self.presses.append((key, t))
        time.sleep(hold)
        self.x.key("keyup", *keys)
        time.sleep(after)
        return t

    # Sound

    def wait_sound(self, timeout=None):
        """Waits until something plays; the time when it was first heard, or None."""
        timeout = timeout or self.suite.start_timeout
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            frames = self.recorder.latest(RATE // 10)
            if len(frames) and rms_dbfs(frames) > -60:
                return time.monotonic()
            if not self.running():
                return None
            time.sleep(0.05)
        return None

    def record_anew(self, kept_as):
        """Saves what was recorded so far as kept_as and records afresh, as after the sound
        server was started again (its recorder ended with the old server)."""
        earlier = self.recorder.stop()
        save_wav(os.path.join(self.folder, kept_as), earlier.native, earlier.rate)
        self.recorder = self.sound.recorder()

    def stop_recording(self):
        self.recording = self.recorder.stop()
        self.recorder = None
        save_wav(os.path.join(self.folder, "recording.wav"), self.recording.native,
                 self.recording.rate)
        with open(os.path.join(self.folder, "presses.txt"), "w") as out:
            out.write("# key, seconds from the start of recording.wav\n")
            for key, t in self.presses:
                out.write(f"{key} {t - self.recording.start:.4f}\n")
        lost = runs(self.recording.lost)
        if lost:
            with open(os.path.join(self.folder, "recording-lost.txt"), "w") as out:
                out.write("# what the recorder lost (silence in recording.wav): seconds from its "
                          "start, milliseconds\n")
                for a, b in lost:
                    out.write(f"{a / RATE:.4f} {1000 * (b - a) / RATE:.1f}\n")
        return self.recording


def save_wav(path, frames, rate):
    """Frames as played, at the rate they were recorded at."""
    data = np.clip(np.round(frames * 32768), -32768, 32767).astype("<i2").tobytes()
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(data)
