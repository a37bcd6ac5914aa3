"""Tests of the end-to-end harness's own pieces, without the program: the music remover and drum
finder on made-up recordings, the private servers and the recorders, the X close and snapshot
clients and the key times, the latency budget's matching of steps. E2E_TOOLS names the folder of
e2e_close_window, e2e_snap_window, e2e_key_times and e2e_pipewire_recorder (the build's tests/e2e,
beside tests/tools with the card and e2e_rewrite_click)."""
import os
import subprocess
import tempfile
import threading
import time
import types
import unittest

import numpy as np

import budget
from folders import claim_folder
from listening import Heard, sink_silence
from resample import resample
from servers import (Display, PipeWireServer, Recorder, Recording, ServerGaveNoSound, SoundServer,
                     card_library, pipewire_recorder)
from suite import Suite
from sound_match import RATE, LoopRemover, onsets, read_wav, runs
from targets import wine_key_path
from xwindows import X


REWRITE_CLICK = os.path.join(os.path.dirname(os.environ.get("E2E_TOOLS", "")), "tools",
                             "rewrite_click", "e2e_rewrite_click")
TONE_PERIOD, TONE_LEVEL, CLICK_FRAMES, CLICK_LEVEL = 100, 8000, 32, 26000   # e2e_rewrite_click's


def rewritten_tone(click, frames):
    """e2e_rewrite_click's stream, left channel, as 16-bit values: its tone with the click."""
    n = np.arange(frames)
    tone = np.round(TONE_LEVEL * np.cos(2 * np.pi * (n % TONE_PERIOD) / TONE_PERIOD))
    tone[click:click + CLICK_FRAMES] = CLICK_LEVEL
    return tone.astype(np.int64)


def played_stream(frames):
    """A recording's left channel as 16-bit values from its first sound on (the stream's first
    frame is the tone's peak) to the last sound, both channels the same."""
    values = np.round(frames * 32768).astype(np.int64)
    assert np.array_equal(values[:, 0], values[:, 1])
    sounding = np.flatnonzero(values[:, 0])
    return values[sounding[0]:sounding[-1] + 1, 0] if len(sounding) else values[:0, 0]


def click_frames(stream):
    """The first frame of each run of the click's level in a stream."""
    at = np.flatnonzero(stream == CLICK_LEVEL)
    return [int(f) for i, f in enumerate(at) if i == 0 or at[i - 1] != f - 1]


def noise(frames, seed, level=0.1):
    return np.random.default_rng(seed).normal(0.0, level, (frames, 2))


def decaying(frames, seed):
    return noise(frames, seed, 0.5) * np.exp(-np.arange(frames) / (frames / 5))[:, None]


FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")


class MusicAndDrums(unittest.TestCase):
    """A loop of noise played on with one gap and one skip, with two drums over it."""

    @classmethod
    def setUpClass(cls):
        cls.loop = noise(3 * RATE, seed=1)
        played = np.concatenate([cls.loop, cls.loop])
        gap, skip = 3000, 2000
        cls.recording = np.concatenate([np.zeros((RATE // 2, 2)), played[:RATE],
                                        np.zeros((gap, 2)), played[RATE:2 * RATE],
                                        played[2 * RATE + skip:]])
        cls.gap_at = RATE // 2 + RATE
        cls.skip_at = cls.gap_at + gap + RATE
        cls.drums = {"a": decaying(2205, seed=2), "b": decaying(2205, seed=3)}
        cls.drum_at = {"a": [RATE, 3 * RATE], "b": [2 * RATE + 500]}
        for name, frames in cls.drum_at.items():
            for at in frames:
                cls.recording[at:at + 2205] += cls.drums[name]
        cls.rest, cls.blocks, cls.jumps = LoopRemover(cls.loop).remove(cls.recording)

    def test_breaks_are_found_with_their_size(self):
        self.assertEqual(len(self.jumps), 2, self.jumps)
        (gap_frame, gap), (skip_frame, skip) = self.jumps
        self.assertEqual(gap, -3000)
        self.assertEqual(skip, 2000)
        # Each is reported at the first block that the loop explains again.
        self.assertTrue(0 <= gap_frame - (self.gap_at + 3000) < 2 * LoopRemover.BLOCK, gap_frame)
        self.assertTrue(0 <= skip_frame - self.skip_at < 2 * LoopRemover.BLOCK, skip_frame)

    def test_music_is_taken_out_between_breaks_and_under_drums(self):
        after_gap = self.gap_at + 3000 + 2 * LoopRemover.BLOCK
        self.assertLess(float(np.max(np.abs(self.rest[after_gap: self.skip_at]
                                            - self.recording[after_gap: self.skip_at]
                                            + self._music_only(after_gap, self.skip_at)))), 1e-9)

    def _music_only(self, start, end):
        """The recording between two frames without its drums."""
        music = self.recording[start:end].copy()
        for name, frames in self.drum_at.items():
            for at in frames:
                a, b = max(at, start), min(at + 2205, end)
                if a < b:
                    music[a - start: b - start] -= self.drums[name][a - at: b - at]
        return music

    def test_each_drum_is_found_where_it_starts_and_only_there(self):
        for name, template in self.drums.items():
            found = [frame for frame, _ in onsets(self.rest, template)]
            self.assertEqual(found, self.drum_at[name])

    def test_drums_alone_are_not_taken_for_music(self):
        alone = np.zeros((2 * RATE, 2))
        alone[1000:3205] += self.drums["a"]
        rest, blocks, jumps = LoopRemover(self.loop).remove(alone)
        np.testing.assert_array_equal(rest, alone)
        self.assertEqual(jumps, [])


class OffTheGrid(unittest.TestCase):
    """A drum heard at another rate than its file's lies off the kit's grid by a fraction of a
    frame: a noise-like one still matches as closely as on it."""

    def test_a_drum_half_a_frame_off_matches_as_on_the_grid(self):
        drum = noise(2205, seed=11)   # as broad as a hi-hat
        size = 8192
        spectrum = np.fft.rfft(drum, size, axis=0)
        half = np.exp(-1j * np.pi * np.fft.rfftfreq(size))[:, None]
        signal = np.zeros((RATE // 2, 2))
        signal[5000:5000 + 4000] = np.fft.irfft(spectrum * half, size, axis=0)[:4000]
        (copy,) = onsets(signal, drum)
        self.assertIn(copy.frame, (5000, 5001))
        self.assertGreater(copy.score, 0.95)


class DrumLikeTheMusic(unittest.TestCase):
    """A drum that sounds like a nearby part of the loop: where the loop simply ran on, the loop
    taken out under the drum is the loop at its own offset, so the drum is left whole."""

    def test_the_drum_is_left_whole_where_the_loop_ran_on(self):
        loop = noise(3 * RATE, seed=7)
        at, shape = RATE, np.exp(-np.arange(4410) / 900.0)[:, None]
        drum = 3.0 * loop[at + 3000: at + 3000 + 4410] * shape
        recording = np.concatenate([loop, loop])
        recording[at: at + len(drum)] += drum
        rest = LoopRemover(loop).remove(recording).rest
        found = onsets(rest, drum)
        self.assertEqual([copy.frame for copy in found], [at])
        self.assertGreater(found[0].score, 0.99)


class MusicUnbrokenUnderDrums(unittest.TestCase):
    """Parts of key-to-sound recordings whose music ran on unbroken (each is bgm.wav at one offset
    plus the drums, to the last bit), cut by fixtures/cut.py. Under a drum the loop a few frames
    away, or a figure of it that comes again 0.85 s later, matched better than the loop where it
    ran on, and was taken for a break that a drum later was taken back. KITGEN names the kit's
    generator."""

    @classmethod
    def setUpClass(cls):
        kit = tempfile.mkdtemp(prefix="kit-", dir=os.getcwd())
        subprocess.run([os.environ["KITGEN"], kit], check=True, stdout=subprocess.DEVNULL)
        cls.loop = read_wav(os.path.join(kit, "bgm.wav"))

    def test_music_that_ran_on_under_drums_has_no_break(self):
        for fixture in ("unbroken-music-near-lookalike", "unbroken-music-far-lookalike"):
            with self.subTest(fixture):
                recording = read_wav(os.path.join(FIXTURES, fixture + ".wav"))
                self.assertEqual(LoopRemover(self.loop).remove(recording).jumps, [])


class BrokenOutput(unittest.TestCase):
    """Drums heard across silence that an output running dry inserted into them."""

    def test_drums_cut_by_inserted_silence_are_found_where_they_start(self):
        drum = decaying(2205, seed=5)
        kit = types.SimpleNamespace(remover=LoopRemover(noise(RATE, seed=6)),
                                    drums={"a": drum}, seconds={"a": len(drum) / RATE})
        frames = np.zeros((RATE, 2))
        frames[1000:1441] = drum[:441]                    # 10 ms, then the output runs dry
        frames[1441 + 300:1741 + 1764] = drum[441:]
        frames[20000:22205] = drum
        heard = Heard(kit, Recording(frames, 0.0))
        self.assertEqual([round(t * RATE) for t, _, _ in heard.events], [1000, 20000])
        self.assertEqual(heard.jumps[0], (1441, -300))   # then the pause between the drums
        self.assertLess(heard.level_between_drums_dbfs(0.0, 1.0), -100)

    def test_a_drum_missing_its_start_after_silence_is_found_on_its_own_side(self):
        # Drums without music, exact silence between them; the second lacks its first 3.6 ms, as
        # when the server took a rewrite late, and matches best 161 frames before what it has.
        drum = decaying(2205, seed=5)
        kit = types.SimpleNamespace(remover=LoopRemover(noise(RATE, seed=6)),
                                    drums={"a": drum}, seconds={"a": len(drum) / RATE})
        frames = np.zeros((RATE, 2))
        frames[1000:3205] = drum
        frames[20000 + 161:22205] = drum[161:]
        heard = Heard(kit, Recording(frames, 0.0))
        self.assertEqual([round(t * RATE) for t, _, _ in heard.events], [1000, 20000])

    def test_a_first_drum_missing_its_start_is_found_where_it_starts(self):
        # Nothing played before it; it lacks its first 0.7 ms, as a server's late rewind cut it.
        drum = decaying(2205, seed=5)
        kit = types.SimpleNamespace(remover=LoopRemover(noise(RATE, seed=6)),
                                    drums={"a": drum}, seconds={"a": len(drum) / RATE})
        frames = np.zeros((RATE, 2))
        frames[5000 + 31:7205] = drum[31:]
        heard = Heard(kit, Recording(frames, 0.0))
        self.assertEqual([round(t * RATE) for t, _, _ in heard.events], [5000])
        self.assertLess(heard.level_between_drums_dbfs(0.0, 1.0), -100)

    def test_silence_in_place_of_the_music_is_one_break(self):
        loop = noise(RATE, seed=8)
        kit = types.SimpleNamespace(remover=LoopRemover(loop), drums={}, seconds={})
        frames = np.concatenate([loop, loop])
        frames[30000:30900] = 0.0                         # the sink's silence, the music dropped
        frames[60000:60500] = 0.0
        heard = Heard(kit, Recording(frames, 0.0))
        breaks = heard.breaks_between(0.0, 2.0)
        self.assertEqual([(round(b.time * RATE), b.frames, b.in_place) for b in breaks],
                         [(30000, -900, True), (60000, -500, True)])


class HeardAtTheKitsRate(unittest.TestCase):
    """A recording made at the sink's 48000 Hz, heard at the kit's 44100: the same sound at the
    same times, and the sink's silence still exact silence."""

    def test_a_tone_comes_through_the_chunks_joins_clean(self):
        seconds = 3   # several of the resampler's chunks
        tone = 0.5 * np.sin(2 * np.pi * 997 * np.arange(seconds * 48000) / 48000)
        heard = Recording.heard(np.stack([tone, tone], axis=1), 0.0, None, 48000).frames
        ideal = 0.5 * np.sin(2 * np.pi * 997 * np.arange(len(heard)) / RATE)
        inner = slice(RATE // 10, len(heard) - RATE // 10)
        worst = np.max(np.abs(heard[inner, 0] - ideal[inner]))
        self.assertLess(20 * np.log10(worst / 0.5), -100.0)

    def test_drums_silence_and_losses_keep_their_times(self):
        drum = decaying(2205, seed=5)
        loud = resample(np.concatenate([drum, np.zeros((2205, 2))]), RATE, 48000)
        native = noise(2 * 48000, seed=9, level=0.01)
        native[48000:48000 + len(loud)] += loud               # a drum at 1.0 s
        native[24000:24300] = 0.0                             # the sink's silence at 0.5 s
        lost = np.zeros(len(native), dtype=bool)
        lost[72000:72480] = True                              # 10 ms the recorder lost at 1.5 s
        recording = Recording.heard(native, 10.0, lost, 48000)
        self.assertEqual(recording.rate, 48000)
        self.assertIs(recording.native, native)
        (frame, _), = onsets(recording.frames, drum[:RATE // 20])
        self.assertAlmostEqual(recording.time_of(frame), 11.0, delta=1.5 / RATE)
        (a, b), = runs(sink_silence(recording.frames))
        self.assertAlmostEqual(recording.time_of(a), 10.5, delta=1.5 / RATE)
        self.assertAlmostEqual((b - a) / RATE, 300 / 48000, delta=2.0 / RATE)
        (a, b), = runs(recording.lost)
        self.assertAlmostEqual(recording.time_of(a), 11.5, delta=1.5 / RATE)
        self.assertAlmostEqual((b - a) / RATE, 0.010, delta=2.0 / RATE)


class StuckServer(unittest.TestCase):
    """A scenario whose recorder got nothing from the suite's own server runs once more on a
    fresh server, with a note; only the second run's checks count."""

    class FakeServer:
        name = "PulseAudio"
        process = types.SimpleNamespace(poll=lambda: None)

        def keep_log(self, path):
            pass

        def stop(self):
            pass

    def test_the_scenario_runs_again_on_a_fresh_server(self):
        made = []
        suite = Suite.__new__(Suite)
        suite.target = types.SimpleNamespace(name="t", artifacts=tempfile.mkdtemp())
        suite.server_class = lambda root: made.append(self.FakeServer()) or made[-1]
        suite.runtime, suite.results, suite.notes = suite.target.artifacts, [], []
        suite.sound_server = self.FakeServer()
        tries = []

        def scenario(suite, name):
            suite.check(name, f"try {len(tries)}", True)
            tries.append(name)
            if len(tries) == 1:
                raise ServerGaveNoSound("timed out")

        suite.run("s", scenario)
        self.assertEqual(len(made), 1)
        self.assertIs(suite.sound_server, made[0])
        self.assertEqual([check for _, check, _, _ in suite.results], ["try 1"])
        self.assertEqual(len(suite.notes), 1)


class Budget(unittest.TestCase):
    """Each press's steps are found among stamps of other presses and of the output's own work,
    and the parts are the steps' differences."""

    MS = 0.001

    def parts(self, stamps, card, heard=20):
        presses = [("x", 0.0), ("z", 0.1)]
        ms = self.MS
        table = budget.budget(presses, [1 * ms, 0.1 + 1 * ms], [heard * ms, 0.1 + heard * ms],
                              [(t * ms, step, v) for t, step, v in stamps],
                              card)
        return {name: median for name, _, median, _ in table["rows"]}

    def test_a_rewrite_woken_by_the_restart_s_stop_takes_the_play(self):
        # Press x: the loop reads the key at 2 ms; the Stop wakes the thread before the Play.
        press = [(2.0, "key-event", 88), (2.0, "key-taken", 88), (2.1, "woken", 0),
                 (2.2, "play", 0), (2.3, "rewound", 2500), (2.4, "rendered", 9000),
                 (2.5, "written", 9000),
                 # An append's render and a press of another key do not count.
                 (1.5, "rendered", 2000), (102.0, "key-event", 90)]
        parts = self.parts(press, card=[(0.0026, 0.0050), (0.0030, 0.0060)])
        expected = {"typing: xdotool's start to the X server's event": 1.0,
                    "the X server to our layer (the loop's wait)": 1.0,
                    "Play to the output's thread": 0.0,
                    "its thread to the rewind of the calls": 0.1,
                    "the server to the card": 0.1,
                    "the card's pointer to the drum's first frame": 17.4,
                    "the rewrite's margin ahead of the playing frame, as the program decided": 2.5,
                    "ahead of the card's pointer when the server wrote it": 2.4}
        for name, ms in expected.items():
            self.assertAlmostEqual(parts[name], ms, places=6, msg=name)

    def test_a_press_is_timed_from_the_program_taking_its_own_key(self):
        presses = [("x", 0.0), ("z", 0.1), ("c", 0.2)]
        stamps = [(0.0015, "key-taken", 90),   # a z left from before, taken after x's event
                  (0.0030, "key-taken", 88), (0.1030, "key-taken", 90), (0.2500, "key-taken", 67)]
        # c's X event is unknown: its key is not looked for.
        self.assertEqual(budget.taken_times(presses, [0.001, 0.101, None], stamps),
                         [0.0030, 0.1030, None])

    def test_pipewire_a_cycle_begun_before_the_play_whose_turn_came_after_takes_it_at_once(self):
        cycles = [(t, "cycle", int(1e6 * (t - 0.05))) for t in (0.5, 3.4, 6.3)]
        renders = [(t + 0.01, "rendered", 128) for t, _, _ in cycles]
        for play, wait in ((3.42, 2.83), (3.37, 0.0)):
            stamps = cycles + renders + [(play - 0.1, "key-event", 88),
                                         (play - 0.1, "key-taken", 88), (play, "play", 0)]
            parts = self.parts(stamps, card=None)
            self.assertAlmostEqual(parts["Play to the graph's next cycle (the quantum)"], wait,
                                   places=6)


class FolderClaims(unittest.TestCase):
    def test_runs_at_once_get_folders_of_their_own(self):
        # A lock belongs to its open file, so one process stands for two runs here.
        base = os.path.join(tempfile.mkdtemp(prefix="claims-", dir=os.getcwd()), "e2e")
        first, first_held = claim_folder(base)
        second, _ = claim_folder(base)
        self.assertEqual((first, second), (base, base + ".2"))
        self.assertTrue(os.path.isdir(second))
        first_held.close()
        again, _ = claim_folder(base)
        self.assertEqual(again, base, "a folder let go is taken again, not a third one made")


class Servers(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="e2e-harness-", dir=os.getcwd())
        recorder_tool = pipewire_recorder(os.environ["E2E_TOOLS"])
        card = card_library(os.environ["E2E_TOOLS"])
        self.servers = [lambda root: SoundServer(root, card),
                        lambda root: PipeWireServer(root, recorder_tool)]

    def test_recorder_hears_what_is_played_into_the_private_sink(self):
        for make in self.servers:
            with self.subTest(server=make):
                self.hears_what_is_played(make(self.root))

    def hears_what_is_played(self, server):
        try:
            recorder = server.recorder()
            click = decaying(4410, seed=4)
            path = os.path.join(self.root, "click.raw")
            (np.round(click * 32767).astype("<i2")).tofile(path)
            started = time.monotonic()
            subprocess.run(["pacat", "--raw", "--format=s16le", f"--rate={RATE}", "--channels=2",
                            path], env=dict(os.environ, **server.env()), check=True)
            time.sleep(0.3)
            recording = recorder.stop()
        finally:
            server.stop()
        found = onsets(recording.frames, click)
        self.assertEqual(len(found), 1, found)
        heard_after = recording.time_of(found[0][0]) - started
        self.assertGreater(heard_after, -0.005)
        self.assertLess(heard_after, 1.0)

    def test_a_restarted_server_is_away_then_answers_on_the_same_socket(self):
        for make in self.servers:
            with self.subTest(server=make):
                self.is_away_then_answers(make(self.root))

    def is_away_then_answers(self, server):
        try:
            env = server.env()
            away = []
            check = threading.Timer(0.5, lambda: away.append(server.answers()))
            check.start()
            server.restart(pause=1.5)
            check.join()
            self.assertEqual(away, [False], "not answering during the pause")
            self.assertTrue(server.answers())
            self.assertEqual(server.env(), env)
        finally:
            server.stop()

    def test_a_rewritten_click_is_heard_at_its_frame_on_the_card_not_on_the_monitor(self):
        """e2e_rewrite_click plays a tone and rewrites a click into the part of its queue that the
        sink has rendered but not played, which the sink takes back with a rewind: the card plays
        the stream exactly, click at its frame; the sink's monitor, recorded at the same time,
        kept what the sink rendered first."""
        server = SoundServer(self.root, card_library(os.environ["E2E_TOOLS"]))
        try:
            sinks = subprocess.run(["pactl", "list", "sinks"], env=dict(os.environ, **server.env()),
                                   capture_output=True, text=True, check=True).stdout
            self.assertIn('device.access_mode = "mmap+timer"', sinks, "timer-based scheduling")
            card = server.recorder()
            # A monitor's latency is its sink's: asked for 100 ms, it lets the sink render ahead as
            # it does for the client alone.
            monitor = Recorder(server, latency_ms=100)
            client = subprocess.run([REWRITE_CLICK], env=dict(os.environ, **server.env()),
                                    capture_output=True, text=True, timeout=30)
            time.sleep(0.3)
            played, monitored = card.stop(), monitor.stop()
            with open(server.log.name) as log:
                rewinds = log.read().count("Rewound")
            card_rewrites = budget.read_card_rewrites(server.capture + ".rewrites")
        finally:
            server.stop()
        self.assertEqual(client.returncode, 0, client.stdout + client.stderr)
        fields = client.stdout.split()
        click, playing, rendered = int(fields[1]), int(fields[3]), int(fields[5])
        rate = server.rate
        print(f"\n  click rewritten at stream frame {click}, {1000 * (click - playing) / rate:.1f} ms "
              f"ahead of the playing frame, {1000 * (rendered - click) / rate:.1f} ms behind what "
              f"the sink had rendered; {rewinds} rewinds in the server's log")
        self.assertGreater(rewinds, 0)
        self.assertLess(click, rendered, "the click lies in what the sink had rendered")
        # The card logs the server's writes over what it had written, each ahead of its pointer.
        self.assertTrue(card_rewrites)
        self.assertTrue(all(plays > came for came, plays in card_rewrites), card_rewrites)

        heard = played_stream(played.native)
        expected = rewritten_tone(click, len(heard))
        wrong = np.flatnonzero(heard != expected)
        print(f"  card: {len(heard)} frames of the stream, {len(wrong)} differ from it; click at "
              f"{click_frames(heard)}")
        self.assertEqual(len(heard), 2 * rate)
        self.assertEqual(wrong.tolist(), [])

        heard = played_stream(monitored.native)
        wrong = np.flatnonzero(heard != rewritten_tone(click, len(heard)))
        print(f"  monitor: {len(heard)} frames, {len(wrong)} differ from the stream; click at "
              f"{click_frames(heard)}")
        self.assertNotEqual(click_frames(heard), [click])

    def test_close_request_and_snapshot_reach_an_x_client(self):
        display = Display(24)
        try:
            x = X(display, os.environ["E2E_TOOLS"])
            client = subprocess.Popen(["xmessage", "-name", "harness", "harness test"],
                                      env=x.env)
            window = x.wait_window("^harness$", 20)
            self.assertIsNotNone(window)
            # The X server's time of a key event, on the monotonic clock, between its sending and
            # its reading.
            x.focus(window)
            key_times = budget.KeyTimes(os.path.join(os.environ["E2E_TOOLS"], "e2e_key_times"),
                                        window, x.env)
            sent = x.key("key", "z")
            time.sleep(0.2)
            events = key_times.stop()
            self.assertEqual([k for k, _ in events], ["z"])
            self.assertTrue(sent < events[0][1] < sent + 0.2, (sent, events))
            png = os.path.join(self.root, "snap.png")
            white = x.snapshot_png(window, png)
            self.assertIsNotNone(white)
            with open(png, "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
            self.assertEqual(x.close(window), 0)
            client.wait(10)
        finally:
            display.stop()


# Wine's trace of one Escape (WINEDEBUG as the suite sets it), cut to the lines that tell how far
# the key got: the X event, the key passed on, the message the program's thread took.
ESCAPE_FOCUS = ["0024:trace:event:X11DRV_FocusIn win 0x2004a xwin 800001 detail=NotifyNonlinear "
                "mode=NotifyNormal\n"]
ESCAPE_PRESSED = ["0024:trace:event:call_event_handler 89 KeyPress for hwnd/window "
                  "0x2004a/800001\n",
                  '0024:trace:key:X11DRV_KeyEvent KeyPress : keysym=ff1b (Escape), # of chars=1 / '
                  '"\\x1b"\n']
ESCAPE_PASSED = ["0024:trace:key:X11DRV_send_keyboard_input hwnd 0x2004a vkey=001b scan=0001 "
                 "flags=0000\n",
                 "0024:trace:key:X11DRV_send_keyboard_input hwnd 0x2004a vkey=001b scan=0001 "
                 "flags=0002\n"]
ESCAPE_TAKEN = ["0024:trace:msg:peek_message got type 7 msg 100 (WM_KEYDOWN) hwnd 0x2004a wp 1b "
                "lp 10001\n"]
# The same for X, which a program still running had taken before Escape.
X_TAKEN = ["0024:trace:key:X11DRV_KeyEvent KeyPress : keysym=78 (x), # of chars=1 / \"x\"\n",
           "0024:trace:key:X11DRV_send_keyboard_input hwnd 0x2004a vkey=0058 scan=002d "
           "flags=0000\n",
           "0024:trace:msg:peek_message got type 7 msg 100 (WM_KEYDOWN) hwnd 0x2004a wp 58 "
           "lp 2d0001\n"]


class WineKeyPath(unittest.TestCase):
    """How far a key got under Wine, read from its trace, for a program that did not end."""

    def test_each_stop_on_the_way_is_told(self):
        cases = [
            ("no press of it", ESCAPE_FOCUS + X_TAKEN, "nothing", "took no key press of Escape"),
            ("pressed, not passed on", ESCAPE_FOCUS + X_TAKEN + ESCAPE_PRESSED, "nothing",
             "passed no key on"),
            ("passed on, never taken", ESCAPE_FOCUS + ESCAPE_PRESSED + ESCAPE_PASSED + X_TAKEN[2:],
             "driver", "never took its WM_KEYDOWN"),
            ("taken", ESCAPE_FOCUS + ESCAPE_PRESSED + ESCAPE_PASSED + ESCAPE_TAKEN, "program",
             "took the WM_KEYDOWN of Escape (virtual key 1b)"),
            ("an earlier press taken, the last not", ESCAPE_PRESSED + ESCAPE_PASSED + ESCAPE_TAKEN
             + ESCAPE_PRESSED + ESCAPE_PASSED, "driver", "never took"),
        ]
        for name, trace, reached, said in cases:
            with self.subTest(name):
                got, text = wine_key_path(trace, "Escape")
                self.assertEqual(got, reached, text)
                self.assertIn(said, text)
                self.assertIn("focus", text)


if __name__ == "__main__":
    unittest.main()
