"""Private servers for one test run: an X display (Xvfb) and a sound server, PulseAudio playing
on a sound card of our own (tests/tools/card) or PipeWire with its PulseAudio server and a null
sink, plus recorders of what the card or the sink played and of what reached a sink's monitor.
Nothing here touches the user's own session."""
import os
import shutil
import struct
import subprocess
import tempfile
import threading
import time

import numpy as np

from listening import sink_silence
from resample import resample, resample_mask
from sound_match import RATE, from_s16, runs

SINK = "e2e"
CARD_PCM = "e2ecard"
PIPEWIRE_CONFIG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pipewire")
# The rate a desktop's sink plays at: its card's (most take only 48 kHz), PipeWire's graph's.
DESKTOP_RATE = 48000


def _wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.05)
    raise RuntimeError(f"timed out after {timeout} s waiting for {what}")


class ServerGaveNoSound(RuntimeError):
    """A recorder got nothing from the sound server: the server is stuck, not the program."""


def _wait_for_sound(recorder, what):
    try:
        _wait_for(lambda: recorder.received() > 0, 20, what)
    except RuntimeError as stuck:
        raise ServerGaveNoSound(str(stuck)) from None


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

    def __init__(self, depth=24, size="1024x768", fonts=True, auth=None):
        """auth: an authority file whose cookies alone let clients in."""
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{size}x{depth}",
             "-nolisten", "tcp", "-noreset"] + ([] if fonts else ["-fp", "built-ins"])
            + (["-auth", auth] if auth else []),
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


def card_library(tools):
    """The card's ALSA plugin, built beside the suite's tools (the e2e build folder)."""
    return os.path.join(os.path.dirname(tools), "tools", "card", "libe2e_card.so")


def pipewire_recorder(tools):
    """The recorder of a PipeWire sink on the graph's clock, one of the suite's tools."""
    return os.path.join(tools, "e2e_pipewire_recorder")


class SoundServer:
    """PulseAudio in a runtime folder of its own, serving only clients that are pointed at it;
    clients never start a server of their own (no autospawn). Its one sink is module-alsa-sink on
    the suite's card, driven as a desktop's card is (timer-based scheduling, a 2 s buffer, rewinds),
    so that what the card records is what a listener would hear: a null sink's monitor keeps what
    the sink rendered before a rewind took it back. The card's library is preloaded into the
    server, which then sees the card as hardware (tests/tools/card/CardInfo.cpp). The card takes
    one rate only, `rate`, as a desktop's often takes only 48 kHz."""
    name = "PulseAudio"

    def __init__(self, root, card, rate=DESKTOP_RATE):
        self.rate = rate
        # The runtime folder in the system's temporary folder, as PipeWire's: a socket path longer
        # than a socket address holds (108 bytes), which a build folder's may give, is not served
        # again after a restart. The log stays in root.
        self.root = tempfile.mkdtemp(prefix="tds-pulse-")
        os.chmod(self.root, 0o700)
        home = os.path.join(self.root, "home")
        os.mkdir(home)
        self.socket = os.path.join(self.root, "native")
        self.capture = os.path.join(self.root, "card.raw")
        self.client_conf = write_client_conf(self.root)
        self.asoundrc = os.path.join(home, ".asoundrc")
        with open(self.asoundrc, "w") as conf:
            conf.write(f'pcm_type.{CARD_PCM} {{ lib "{card}" }}\n'
                       f'pcm.{CARD_PCM} {{ type {CARD_PCM} file "{self.capture}" rate {rate} }}\n')
        self.log = tempfile.NamedTemporaryFile("w", prefix="pulseaudio-", suffix=".log", dir=root,
                                               delete=False)
        self.server_env = dict(os.environ, XDG_RUNTIME_DIR=self.root, HOME=home,
                               PULSE_CLIENTCONFIG=self.client_conf, LD_PRELOAD=card)
        self._start()

    def _start(self):
        # At debug level the log shows each rewind of the sink ("Rewound ... bytes").
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--system=no", "--disallow-module-loading=no", "--log-target=stderr",
             "--log-level=debug",
             f"--load=module-alsa-sink device={CARD_PCM} sink_name={SINK} rate={self.rate} channels=2"
             " format=s16le tsched=1",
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
        """A recorder of what the card plays, from now on."""
        return CardRecorder(self)

    def pactl(self, *args):
        """A pactl command against this server; what it printed."""
        return subprocess.run(["pactl", *args], env=dict(os.environ, **self.env()), check=True,
                              capture_output=True, text=True, timeout=10).stdout

    def add_sink(self, name, rate):
        """Another sink, as a desktop gains one when a headset is plugged in: a second card of
        the suite's, taking `rate` only, driven as the first is. The ALSA library reads its
        configuration again when it changed."""
        sink = OtherSink(name, rate, os.path.join(self.root, f"{name}.raw"))
        open(sink.capture, "w").close()
        with open(self.asoundrc, "a") as conf:
            conf.write(f'pcm.{name} {{ type {CARD_PCM} file "{sink.capture}" rate {rate} }}\n')
        sink.module = self.pactl("load-module", "module-alsa-sink", f"device={name}",
                                 f"sink_name={name}", f"rate={rate}", "channels=2",
                                 "format=s16le", "tsched=1").strip()
        sink.recorder = lambda: CardRecorder(sink)
        return sink

    def set_default_sink(self, name):
        self.pactl("set-default-sink", name)

    def remove_sink(self, sink):
        """The sink goes away, as a headset unplugged."""
        self.pactl("unload-module", sink.module)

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
    come late and uneven on a busy machine, and a skipped cycle would move every later frame. The
    graph runs at `rate` alone: PipeWire's own 48000 Hz, or its configuration copied at another."""
    name = "PipeWire"

    def __init__(self, root, recorder_tool, rate=DESKTOP_RATE):
        self.recorder_tool = recorder_tool
        self.rate = rate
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
        self.config = os.path.join(PIPEWIRE_CONFIG, "pipewire.conf")
        if rate != DESKTOP_RATE:
            with open(self.config) as desktop:
                text = desktop.read()
            self.config = os.path.join(self.root, "pipewire.conf")
            with open(self.config, "w") as copy:
                copy.write(text.replace(str(DESKTOP_RATE), str(rate)))
        self._start()

    def _start(self):
        def start(*command):
            return subprocess.Popen(command, env=self.server_env, stdout=self.log, stderr=self.log)
        self.process = start("pipewire", "-c", self.config)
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

    def add_sink(self, name, rate):
        """Another null audio sink, made through pipewire-pulse as a desktop's module would; it
        plays at the graph's rate, whatever `rate` says."""
        sink = OtherSink(name, self.rate, None)
        sink.module = self.pactl("load-module", "module-null-sink", f"sink_name={name}",
                                 f"rate={rate}").strip()
        sink.recorder = lambda: GraphClockRecorder(self, name)
        return sink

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


class OtherSink:
    """A sink added while the suite runs: its name, the rate it plays at, where its card records
    (None on PipeWire), the module that made it and a maker of recorders of it."""

    def __init__(self, name, rate, capture):
        self.name = name
        self.rate = rate
        self.capture = capture
        self.module = None
        self.recorder = None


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


class _Chunks:
    """What a recorder received so far: chunks of 16-bit stereo at the sink's rate, each with the
    monotonic time that places it, arrivals [(time, bytes received before that chunk)], so that
    frame f of the recording reached the sink at about start + f / rate, the chunk that places it
    soonest fixing start. Its reading thread calls _add. lost: [(bytes received before, bytes)] of
    the chunks that stand in, as silence, for frames the recorder itself did not get."""

    def __init__(self, rate):
        self.rate = rate
        self.chunks = []
        self.arrivals = []
        self.lost = []
        self.lock = threading.Lock()

    def _add(self, t, data, lost=False):
        with self.lock:
            if lost:
                self.lost.append((self._received(), len(data)))
            self.arrivals.append((t, self._received()))
            self.chunks.append(data)

    def received(self):
        with self.lock:
            return self._received()

    def recorded_until(self, chunks=2000):
        """When the last frame received so far reached the sink, as the last chunks (2000: about
        10 s) place the recording's start; None before the first."""
        with self.lock:
            if not self.arrivals:
                return None
            return _start_of(self.arrivals[-chunks:], self.rate) + self._received() / 4 / self.rate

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
            total = self._received()
        data = b"".join(reversed(parts))
        data = data[: len(data) - total % 4]
        return from_s16(data[-frames * 4:])

    def _recording(self):
        with self.lock:
            raw = b"".join(self.chunks)
            start = _start_of(self.arrivals, self.rate) if self.arrivals else 0.0
            spans = list(self.lost)
        frames = from_s16(raw)
        lost = np.zeros(len(frames), dtype=bool)
        for at, size in spans:
            lost[at // 4:(at + size) // 4] = True
        return Recording.heard(frames, start, lost, self.rate)


class _ProcessRecorder(_Chunks):
    """A recorder that reads what a process of its own prints, from its start to its stop."""

    def __init__(self, server, command, rate):
        super().__init__(rate)
        self.process = subprocess.Popen(command, env=dict(os.environ, **server.env()),
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()
        _wait_for_sound(self, "the recorder's first sound data")

    def stop(self):
        stop_process(self.process)
        self.thread.join(5)
        self.process.stdout.close()
        return self._recording()


class Recorder(_ProcessRecorder):
    """Records a sink's monitor with parec. Every chunk's arrival time is noted; each chunk
    (latency_ms) is taken to have reached the sink when it arrived, whole, so times are late by at
    most one chunk. A monitor's latency is also its sink's: a short one makes the sink render only
    that far ahead. A monitor holds what the sink rendered, also what a rewind took back after."""

    def __init__(self, server, source=f"{SINK}.monitor", latency_ms=5):
        super().__init__(server, ["parec", "-d", source, "--format=s16le", f"--rate={server.rate}",
                                  "--channels=2", f"--latency-msec={latency_ms}", "--raw"],
                         server.rate)

    def _read(self):
        fd = self.process.stdout.fileno()
        while True:
            data = os.read(fd, 65536)
            now = time.monotonic()
            if not data:
                return
            self._add(now, data)


class CardRecorder(_Chunks):
    """Records what the suite's card played, from its capture file (tests/tools/card): records of
    frames, each with the monotonic time at which its first frame passed the card's pointer, so
    every frame's time is exact. The file is emptied when a recorder starts; where the card was
    stopped, the recording holds silence for as long."""

    HEADER = struct.Struct("<qq")   # nanoseconds at the first frame, frames
    POLL = 0.005                    # seconds between reads: the card writes every 5 ms

    def __init__(self, server):
        super().__init__(server.rate)
        os.truncate(server.capture, 0)
        if os.path.exists(server.capture + ".rewrites"):
            os.truncate(server.capture + ".rewrites", 0)
        self.file = open(server.capture, "rb")
        self.pending = b""
        self.next_ns = None   # when the frame after the last one received passed the pointer
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()
        _wait_for_sound(self, "the card's first frames")

    def _read(self):
        while not self.stopping.wait(self.POLL):
            self._take()
        self._take()

    def _take(self):
        self.pending += self.file.read()
        while len(self.pending) >= self.HEADER.size:
            ns, frames = self.HEADER.unpack_from(self.pending)
            end = self.HEADER.size + 4 * frames
            if len(self.pending) < end:
                return
            data, self.pending = self.pending[self.HEADER.size:end], self.pending[end:]
            gap = round((ns - self.next_ns) * self.rate / 1e9) if self.next_ns is not None else 0
            if gap > 0:
                self._add(self.next_ns / 1e9, bytes(4 * gap))
            self._add(ns / 1e9, data)
            self.next_ns = ns + round(frames * 1e9 / self.rate)

    def stop(self):
        """The recording, up to now: the card writes what passed its pointer within 5 ms (when
        the server is away, nothing more comes)."""
        until = time.monotonic()
        deadline = until + 0.2
        while time.monotonic() < deadline and (self.recorded_until() or 0) < until:
            time.sleep(self.POLL)
        self.stopping.set()
        self.thread.join(5)
        self.file.close()
        return self._recording()


class GraphClockRecorder(_ProcessRecorder):
    """Records a PipeWire sink's monitor with e2e_pipewire_recorder, which gives each block the
    time of its first frame on the graph's clock and fills the cycles it did not get with silence,
    marked as its own loss: arrivals then hold those exact times, frame f reached the sink at
    start + f / rate, and the recording knows which frames were lost (Recording.lost). It records
    at the graph's rate, so that the graph resamples nothing for it."""

    HEADER = struct.Struct("<qII")
    LOST = 1   # a block's kind: the recorder's silence in place of cycles it missed

    def __init__(self, server, sink=SINK):
        super().__init__(server, [server.recorder_tool, sink, str(server.rate)], server.rate)

    def _read(self):
        stream = self.process.stdout
        while True:
            header = stream.read(self.HEADER.size)
            if len(header) < self.HEADER.size:
                return
            nsec, size, kind = self.HEADER.unpack(header)
            data = stream.read(size)
            if len(data) < size:
                return
            self._add(nsec / 1e9, data, kind == self.LOST)


def _start_of(arrivals, rate):
    """When the recording's first frame reached the sink, as the chunk that came soonest after
    its frames places it: arrivals are [(monotonic time, bytes received before that chunk)]."""
    return min(t - (b // 4) / rate for t, b in arrivals)


class Recording:
    """Frames as they reached the sink from start on, at the kit's rate (RATE), as the listener
    hears them; lost marks those the recorder did not get (silence in their place), where a
    recorder can tell. native: the frames as the sink played them, at its rate (rate)."""

    def __init__(self, frames, start, lost=None, native=None, rate=RATE):
        self.frames = frames
        self.start = start
        self.lost = np.zeros(len(frames), dtype=bool) if lost is None else lost
        self.native = frames if native is None else native
        self.rate = rate

    @classmethod
    def heard(cls, native, start, lost, rate):
        """A recording made at the sink's rate, heard at the kit's. The silence the sink played
        where the output ran dry stays exact silence there, as the listener tells it."""
        if rate == RATE:
            return cls(native, start, lost)
        frames = resample(native, rate, RATE)
        frames[resample_mask(sink_silence(native), rate, RATE, len(frames))] = 0.0
        if lost is not None:
            lost = resample_mask(lost, rate, RATE, len(frames))
        return cls(frames, start, lost, native, rate)

    def frame_at(self, t):
        return int(round((t - self.start) * RATE))

    def native_frame_at(self, t):
        return int(round((t - self.start) * self.rate))

    def time_of(self, frame):
        return self.start + frame / RATE

    def losses_between(self, start, end):
        """What the recorder lost between two times: (runs of lost frames, frames)."""
        lost = self.lost[max(0, self.frame_at(start)):max(0, self.frame_at(end))]
        return len(runs(lost)), int(np.sum(lost))
