"""Private servers for one test run: an X display (Xvfb) and a sound server with a null sink
(PulseAudio, or PipeWire with its PulseAudio server), plus a recorder of what reaches that sink.
Nothing here touches the user's own session."""
import os
import shutil
import struct
import subprocess
import tempfile
import threading
import time

from sound_match import RATE, from_s16

SINK = "e2e"
PIPEWIRE_CONFIG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pipewire")


def _wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.05)
    raise RuntimeError(f"timed out after {timeout} s waiting for {what}")


def stop_process(process, grace=5.0):
    """Ends a process this harness started: a polite signal first, then a kill."""
    if process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class Display:
    """Xvfb on a free display number (chosen by Xvfb itself), at the given colour depth; without
    fonts, with only the server's built-in ones (none that a message box could write with)."""

    def __init__(self, depth=24, size="1024x768", fonts=True):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{size}x{depth}",
             "-nolisten", "tcp", "-noreset"] + ([] if fonts else ["-fp", "built-ins"]),
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number:
            stop_process(self.process)
            raise RuntimeError(f"Xvfb at depth {depth} did not start")
        self.name = f":{number}"

    def env(self):
        return {"DISPLAY": self.name}

    def stop(self):
        stop_process(self.process)


class SoundServer:
    """PulseAudio with one null sink, in a runtime folder of its own, serving only clients that
    are pointed at it; clients never start a server of their own (no autospawn)."""
    name = "PulseAudio"

    def __init__(self, root):
        self.root = tempfile.mkdtemp(prefix="pulse-", dir=root)
        os.chmod(self.root, 0o700)
        home = os.path.join(self.root, "home")
        os.mkdir(home)
        self.socket = os.path.join(self.root, "native")
        self.client_conf = write_client_conf(self.root)
        self.log = open(os.path.join(self.root, "pulseaudio.log"), "w")
        self.server_env = dict(os.environ, XDG_RUNTIME_DIR=self.root, HOME=home,
                               PULSE_CLIENTCONFIG=self.client_conf)
        self._start()

    def _start(self):
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--system=no", "--disallow-module-loading=no", "--log-target=stderr",
             f"--load=module-null-sink sink_name={SINK} rate={RATE} channels=2 format=s16le"
             " norewinds=1",
             f"--load=module-native-protocol-unix auth-anonymous=1 socket={self.socket}"],
            env=self.server_env, stdout=self.log, stderr=self.log)
        try:
            _wait_for(self._answers, 20, "PulseAudio to answer")
        except RuntimeError:
            self.stop()
            raise

    def restart(self, pause):
        """Stops the server, as a desktop does when it restarts its sound server, and after
        `pause` seconds starts it again on the same socket; clients must connect anew."""
        stop_process(self.process)
        time.sleep(pause)
        self._start()

    def env(self):
        return {"XDG_RUNTIME_DIR": self.root, "PULSE_SERVER": f"unix:{self.socket}",
                "PULSE_CLIENTCONFIG": self.client_conf}

    def recorder(self):
        """A recorder of what reaches the sink, from now on."""
        return Recorder(self)

    def _answers(self):
        if self.process.poll() is not None:
            raise RuntimeError(f"PulseAudio ended at once; see {self.log.name}")
        return self.answers()

    def answers(self):
        """Whether the server is running and answers a client within 10 s."""
        if self.process.poll() is not None:
            return False
        try:
            return subprocess.run(["pactl", "info"], env=dict(os.environ, **self.env()),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  timeout=10).returncode == 0
        except subprocess.TimeoutExpired:
            return False

    def keep_log(self, path):
        self.log.flush()
        shutil.copy(self.log.name, path)

    def stop(self):
        stop_process(self.process)
        self.log.close()
        shutil.rmtree(self.root, ignore_errors=True)


class PipeWireServer(SoundServer):
    """PipeWire as a desktop runs it: the daemon with one null audio sink (tests/e2e/pipewire/),
    WirePlumber to link streams to it, and pipewire-pulse for libpulse clients and Wine, all in a
    runtime folder of its own, with no D-Bus. Native PipeWire clients find it through
    XDG_RUNTIME_DIR (its socket pipewire-0), PulseAudio clients through PULSE_SERVER. The monitor
    is what the sink plays (the graph never takes back what it has pulled), recorded on the graph's
    own clock by recorder_tool (e2e_pipewire_recorder): through pipewire-pulse, parec's blocks
    come late and uneven on a busy machine, and a skipped cycle would move every later frame."""
    name = "PipeWire"

    def __init__(self, root, recorder_tool):
        self.recorder_tool = recorder_tool
        # The runtime folder in the system's temporary folder: PipeWire gives up on a socket path
        # longer than a socket address holds (108 bytes), which a build folder's may be. The log
        # stays in root.
        self.root = tempfile.mkdtemp(prefix="tds-pipewire-")
        home = os.path.join(self.root, "home")
        os.mkdir(home)
        self.socket = os.path.join(self.root, "pulse", "native")
        self.client_conf = write_client_conf(self.root)
        self.log = tempfile.NamedTemporaryFile("w", prefix="pipewire-", suffix=".log", dir=root,
                                               delete=False)
        self.server_env = {k: v for k, v in os.environ.items()
                           if not k.startswith(("DBUS_", "PIPEWIRE_", "PULSE_"))}
        self.server_env.update(XDG_RUNTIME_DIR=self.root, HOME=home, XDG_CONFIG_HOME=PIPEWIRE_CONFIG,
                               XDG_STATE_HOME=os.path.join(home, "state"),
                               PULSE_CLIENTCONFIG=self.client_conf)
        self._start()

    def _start(self):
        def start(*command):
            return subprocess.Popen(command, env=self.server_env, stdout=self.log, stderr=self.log)
        self.process = start("pipewire", "-c", os.path.join(PIPEWIRE_CONFIG, "pipewire.conf"))
        self.processes = [self.process]
        try:
            _wait_for(lambda: self._running() and os.path.exists(
                os.path.join(self.root, "pipewire-0")), 20, "PipeWire's socket")
            self.processes += [start("wireplumber"), start(
                "pipewire", "-c", os.path.join(PIPEWIRE_CONFIG, "pipewire-pulse.conf"))]
            _wait_for(self._answers, 20, "pipewire-pulse to answer")
        except RuntimeError:
            self.stop()
            raise

    def _running(self):
        """Raises when one of them ended (its configuration refused, say)."""
        ended = [p.args[0] for p in self.processes if p.poll() is not None]
        if ended:
            raise RuntimeError(f"{ended[0]} ended at once; see {self.log.name}")
        return True

    def _answers(self):
        self._running()
        return self.answers()

    def restart(self, pause):
        """Stops PipeWire, its session manager and its PulseAudio server, as a desktop does when it
        restarts PipeWire, and after `pause` seconds starts them again on the same sockets."""
        for process in reversed(self.processes):
            stop_process(process)
        time.sleep(pause)
        self._start()

    def recorder(self):
        return GraphClockRecorder(self)

    def answers(self):
        """Whether all three run and pipewire-pulse answers a client within 10 s."""
        if any(p.poll() is not None for p in self.processes):
            return False
        return super().answers()

    def stop(self):
        for process in reversed(self.processes):
            stop_process(process)
        self.log.close()
        shutil.rmtree(self.root, ignore_errors=True)


def write_client_conf(folder):
    path = os.path.join(folder, "client.conf")
    with open(path, "w") as conf:
        conf.write("autospawn = no\n")
    return path


class NoSoundServer:
    """A machine without a sound server: client settings that point at one that does not exist.
    Nothing is recorded."""

    def __init__(self, root):
        self.root = tempfile.mkdtemp(prefix="nopulse-", dir=root)
        os.chmod(self.root, 0o700)
        self.client_conf = write_client_conf(self.root)

    def env(self):
        return {"XDG_RUNTIME_DIR": self.root, "PULSE_SERVER": f"unix:{self.root}/absent",
                "PULSE_CLIENTCONFIG": self.client_conf}

    def recorder(self):
        return None


class Recorder:
    """Records the null sink's monitor with parec. Every chunk's arrival time is noted, so that a
    frame of the recording can be placed on the monotonic clock: frame f reached the sink at about
    start + f / RATE. Each chunk (5 ms) is taken to have reached the sink when it arrived, whole,
    so times are late by at most one chunk; the chunk that came soonest fixes start."""

    def __init__(self, server):
        self.process = subprocess.Popen(self.command(server), env=dict(os.environ, **server.env()),
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.chunks = []
        self.arrivals = []  # (monotonic time, bytes received before this chunk)
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()
        _wait_for(lambda: self.received() > 0, 20, "the recorder's first sound data")

    @staticmethod
    def command(server):
        return ["parec", "-d", f"{SINK}.monitor", "--format=s16le", f"--rate={RATE}",
                "--channels=2", "--latency-msec=5", "--raw"]

    def _read(self):
        total = 0
        fd = self.process.stdout.fileno()
        while True:
            data = os.read(fd, 65536)
            now = time.monotonic()
            if not data:
                return
            with self.lock:
                self.chunks.append(data)
                self.arrivals.append((now, total))
            total += len(data)

    def received(self):
        with self.lock:
            return self._received()

    def recorded_until(self, chunks=2000):
        """When the last frame received so far reached the sink, as the last chunks (2000: about
        10 s) place the recording's start; None before the first."""
        with self.lock:
            if not self.arrivals:
                return None
            return _start_of(self.arrivals[-chunks:]) + self._received() / 4 / RATE

    def _received(self):
        """Bytes received so far; the caller holds the lock."""
        return self.arrivals[-1][1] + len(self.chunks[-1]) if self.arrivals else 0

    def latest(self, frames):
        """The last frames recorded so far."""
        wanted = frames * 4
        with self.lock:
            parts = []
            for chunk in reversed(self.chunks):
                parts.append(chunk)
                wanted -= len(chunk)
                if wanted <= 0:
                    break
            total = self.arrivals[-1][1] + len(self.chunks[-1]) if self.chunks else 0
        data = b"".join(reversed(parts))
        data = data[: len(data) - total % 4]
        return from_s16(data[-frames * 4:])

    def stop(self):
        stop_process(self.process)
        self.thread.join(5)
        with self.lock:
            raw = b"".join(self.chunks)
            start = _start_of(self.arrivals)
        return Recording(from_s16(raw), start)


class GraphClockRecorder(Recorder):
    """Records a PipeWire sink's monitor with e2e_pipewire_recorder, which gives each block the
    time of its first frame on the graph's clock and fills cycles the graph skipped with silence:
    arrivals then hold those exact times, and frame f reached the sink at start + f / RATE."""

    HEADER = struct.Struct("<qII")

    def command(self, server):
        return [server.recorder_tool, SINK]

    def _read(self):
        total = 0
        stream = self.process.stdout
        while True:
            header = stream.read(self.HEADER.size)
            if len(header) < self.HEADER.size:
                return
            nsec, size, _ = self.HEADER.unpack(header)
            data = stream.read(size)
            if len(data) < size:
                return
            with self.lock:
                self.chunks.append(data)
                self.arrivals.append((nsec / 1e9, total))
            total += len(data)


def _start_of(arrivals):
    """When the recording's first frame reached the sink, as the chunk that came soonest after
    its frames places it: arrivals are [(monotonic time, bytes received before that chunk)]."""
    return min(t - (b // 4) / RATE for t, b in arrivals)


class Recording:
    def __init__(self, frames, start):
        self.frames = frames
        self.start = start

    def frame_at(self, t):
        return int(round((t - self.start) * RATE))

    def time_of(self, frame):
        return self.start + frame / RATE
