"""Tests of the soak's listener on made-up recordings: drums of several lengths played at 20 keys
a second, chords among them, each slot cut off where it starts again, as the program plays them;
and on a part of a soak's recording of the .exe under Wine where its output broke twice."""
import os
import random
import subprocess
import tempfile
import unittest

import numpy as np

from dense_listening import PressListener, SinkClock
from listening import DRUM_OF_KEY
from servers import Recording
from sound_match import RATE, delayed, read_wav

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")

MARK = RATE // 20   # the templates: a drum's first 50 ms


def drum(frames, seed):
    shape = np.exp(-np.arange(frames) / (frames / 4))[:, None]
    return np.random.default_rng(seed).normal(0.0, 0.3, (frames, 2)) * shape


SOUNDS = {"bass": drum(17640, 1), "snare": drum(11025, 2), "closehihat": drum(3528, 3),
          "openhihat": drum(22050, 4)}
TEMPLATES = {name: sound[:MARK] for name, sound in SOUNDS.items()}


def storm(seed, count=60):
    """[(key-down time, [drums])] about 50 ms apart, every fifth a chord of two, no drum twice in
    a row; and the delay of each press's sound, 10 to 30 ms."""
    rng = random.Random(seed)
    presses, delays, t, last = [], [], 0.5, []
    for i in range(count):
        free = [d for d in SOUNDS if d not in last]
        drums = rng.sample(free, 2 if i % 5 == 4 else 1)
        presses.append((t, drums))
        delays.append(rng.uniform(0.010, 0.030))
        last = drums
        t += rng.uniform(0.040, 0.060)
    return presses, delays


def play(presses, delays, leave_out=(), fraction=0.0):
    """What the program plays for the presses: each drum from its start until its end or until its
    slot starts again, over quiet noise for the music; (press, drum) in leave_out never sound. Each
    drum starts `fraction` of a frame late, as one played at another rate than its file's."""
    frames = np.random.default_rng(9).normal(0.0, 0.001, (int((presses[-1][0] + 1.0) * RATE), 2))
    starts = sorted((int((t + delay) * RATE), d) for (t, drums), delay in zip(presses, delays)
                    for d in drums if (t, d) not in leave_out)
    for i, (frame, d) in enumerate(starts):
        restart = next((f for f, e in starts[i + 1:] if e == d), len(frames))
        end = min(frame + len(SOUNDS[d]), restart, len(frames))
        frames[frame:end] += delayed(SOUNDS[d], fraction)[:end - frame]
    return Recording(frames, 0.0)


class DenseDrums(unittest.TestCase):
    def test_every_drum_is_found_where_it_starts(self):
        presses, delays = storm(seed=1)
        starts = PressListener(play(presses, delays), presses, SOUNDS, TEMPLATES, 0.3).starts()
        expected = [t + delay for (t, drums), delay in zip(presses, delays) for _ in drums]
        self.assertEqual(len(starts), len(expected))
        for found, wanted in zip(starts, expected):
            self.assertIsNotNone(found)
            self.assertAlmostEqual(found, wanted, delta=1.5 / RATE)

    def test_drums_half_a_frame_off_the_grid_are_found_where_they_start(self):
        presses, delays = storm(seed=6)
        recording = play(presses, delays, fraction=0.5)
        starts = PressListener(recording, presses, SOUNDS, TEMPLATES, 0.3).starts()
        expected = [t + delay for (t, drums), delay in zip(presses, delays) for _ in drums]
        self.assertNotIn(None, starts)
        for found, wanted in zip(starts, expected):
            self.assertAlmostEqual(found, wanted, delta=1.5 / RATE)

    def test_drums_are_found_across_short_silences_the_sink_filled_in(self):
        presses, delays = storm(seed=5)
        recording = play(presses, delays)
        # The output ran dry for 9 frames 10 ms into every fifth press's drums, the sink playing
        # silence and then on: left in, the gap puts the rest of the drum's 50 ms off its match.
        starts = sorted(int((t + delay) * RATE) for (t, _), delay in zip(presses, delays))
        frames = recording.frames
        for frame in reversed(starts[::5]):
            frames = np.concatenate([frames[:frame + 441], np.zeros((9, 2)), frames[frame + 441:]])
        shifted = PressListener(Recording(frames, 0.0), presses, SOUNDS, TEMPLATES, 0.3).starts()
        self.assertNotIn(None, shifted)

    def test_a_drum_that_did_not_sound_is_not_heard(self):
        presses, delays = storm(seed=2)
        # A single press and one drum of a chord, each with the same drum pressed again nearby.
        silent = [(presses[i][0], presses[i][1][0]) for i in (20, 34)]
        starts = PressListener(play(presses, delays, silent), presses, SOUNDS, TEMPLATES,
                               0.3).starts()
        # Each leaves a press unheard: its own, or the next of the same drum if that one's sound
        # was taken for its own, at a delay that gives it away.
        keys = [(t, d) for t, drums in presses for d in drums]
        missed = [key for key, found in zip(keys, starts) if found is None]
        self.assertTrue(set(silent) <= set(missed), missed)
        self.assertEqual({d for _, d in missed}, {d for _, d in silent})

    def test_a_drum_later_than_the_listener_waits_for_is_not_heard(self):
        presses, delays = storm(seed=3)
        delays[30] = 0.45   # later than the listener waits for
        starts = PressListener(play(presses, delays), presses, SOUNDS, TEMPLATES, 0.3).starts()
        late = sum(len(drums) for _, drums in presses[:30])
        self.assertIsNone(starts[late])


class BrokenOutput(unittest.TestCase):
    """Drums lost where the output broke are told from drums lost where it played on."""

    def test_a_drum_lost_in_a_break_is_put_down_to_it_and_one_lost_elsewhere_is_not(self):
        presses, delays = storm(seed=6)
        lost_in_break, lost = (presses[24][0], presses[24][1][0]), (presses[44][0], presses[44][1][0])
        recording = play(presses, delays, [lost_in_break, lost])
        # The output ran dry 10 ms after the key-down and the server dropped what came late:
        # 30 ms of its silence in place of the sound, the drum among it.
        gap = int((lost_in_break[0] + 0.010) * RATE)
        recording.frames[gap:gap + int(0.030 * RATE)] = 0.0
        listener = PressListener(recording, presses, SOUNDS, TEMPLATES, 0.3)
        keys = [(t, d) for t, drums in presses for d in drums]
        verdicts = {key: (start, broken) for key, start, broken
                    in zip(keys, listener.starts(), listener.breaks())}
        start, broken = verdicts[lost_in_break]
        self.assertIsNone(start)
        self.assertAlmostEqual(broken[0], gap / RATE, delta=1.5 / RATE)
        self.assertAlmostEqual(broken[1], gap / RATE + 0.030, delta=1.5 / RATE)
        self.assertEqual(verdicts[lost], (None, None))
        self.assertEqual([key for key, (start, broken) in verdicts.items()
                          if start is None and broken is None], [lost])


    def test_a_break_since_the_same_drums_key_before_is_put_down_to_the_output(self):
        # A break after the key before's drum had started, and before this key: what the server
        # played later can start together with other keys' drums, and the copies of a drum are
        # placed in order. Where the output played on since then, a drum lost is the program's.
        presses, delays = storm(seed=7)
        keys = [(t, d) for t, drums in presses for d in drums]
        later = keys[40]
        before = max(i for i, key in enumerate(keys[:40]) if key[1] == later[1])
        gap = int((keys[before][0] + 0.080) * RATE)
        self.assertLess(gap / RATE + 0.020, later[0])
        recording = play(presses, delays, [later, keys[60]])
        recording.frames[gap:gap + int(0.020 * RATE)] = 0.0
        listener = PressListener(recording, presses, SOUNDS, TEMPLATES, 0.3)
        verdicts = dict(zip(keys, zip(listener.starts(), listener.breaks())))
        self.assertAlmostEqual(verdicts[later][1][0], gap / RATE, delta=1.5 / RATE)
        self.assertEqual(verdicts[keys[60]], (None, None))

    def test_a_run_whose_first_keys_were_lost_in_a_break_is_heard_at_its_own_delay(self):
        # No delay handed on: the first run of a soak. The output broke for the first three
        # presses, their drums dropped: the first copies in reach are later presses' own.
        presses, delays = storm(seed=1)
        delays = [delay + 0.030 for delay in delays]
        lost = [(t, d) for t, drums in presses[:3] for d in drums]
        recording = play(presses, delays, lost)
        recording.frames[int(presses[0][0] * RATE):int((presses[3][0] + 0.02) * RATE)] = 0.0
        starts = PressListener(recording, presses, SOUNDS, TEMPLATES, 0.3).starts()
        expected = [t + delay for (t, drums), delay in zip(presses, delays) for _ in drums]
        after = sum(len(drums) for _, drums in presses[:5])
        for found, wanted in zip(starts[after:], expected[after:]):
            self.assertIsNotNone(found)
            self.assertAlmostEqual(found, wanted, delta=1.5 / RATE)


def lose(recording, frame, frames):
    """The recorder's loss of frames from frame on: silence in their place, marked as lost."""
    recording.frames[frame:frame + frames] = 0.0
    recording.lost[frame:frame + frames] = True


class LostRecording(unittest.TestCase):
    """Frames the recorder lost (cycles of the graph it was woken too late for) are not the
    sink's silence: the sink played on there, and nothing after them moved."""

    def test_drums_are_heard_where_the_recorder_lost_cycles_of_their_start(self):
        presses, delays = storm(seed=8)
        recording = play(presses, delays)
        starts = sorted(int((t + delay) * RATE) for (t, _), delay in zip(presses, delays))
        for frame in starts[::4]:
            lose(recording, frame + 220, 256)   # two 128-frame cycles, 5 ms into the drum
        heard = PressListener(recording, presses, SOUNDS, TEMPLATES, 0.3)
        self.assertNotIn(None, heard.starts())
        self.assertEqual(heard.unrecorded(), [None] * len(heard.starts()))
        # Taken for the sink's silence and cut out, the loss moves the rest of each drum's first
        # 50 ms off its match.
        recording.lost[:] = False
        self.assertIn(None, PressListener(recording, presses, SOUNDS, TEMPLATES, 0.3).starts())

    def test_a_loss_that_runs_on_into_the_sinks_silence_is_taken_for_a_break(self):
        # The daemon late: the graph ran two cycles without the stream and the recorder missed
        # the second. What it missed was silence too; kept in place, it would move the rest of
        # the drum off its match.
        presses, delays = storm(seed=10)
        recording = play(presses, delays)
        starts = sorted(int((t + delay) * RATE) for (t, _), delay in zip(presses, delays))
        frames, lost = recording.frames, recording.lost
        for frame in reversed(starts[::5]):
            frames = np.concatenate([frames[:frame + 441], np.zeros((256, 2)),
                                     frames[frame + 441:]])
            lost = np.concatenate([lost[:frame + 441], [False] * 128 + [True] * 128,
                                   lost[frame + 441:]])
        heard = PressListener(Recording(frames, 0.0, lost), presses, SOUNDS, TEMPLATES, 0.3)
        self.assertNotIn(None, heard.starts())

    def test_a_drum_the_recorder_lost_is_put_down_to_it_and_a_short_loss_hides_no_other(self):
        presses, delays = storm(seed=9)
        keys = [(t, d) for t, drums in presses for d in drums]
        unrecorded, not_played = keys[22], keys[41]
        recording = play(presses, delays, [not_played])
        press_of = {(t, d): i for i, (t, drums) in enumerate(presses) for d in drums}
        start = int((unrecorded[0] + delays[press_of[unrecorded]]) * RATE)
        lose(recording, start - 128, 128 * 16)   # most of its first 50 ms
        lose(recording, int((not_played[0] + delays[press_of[not_played]]) * RATE) + 300, 128)
        listener = PressListener(recording, presses, SOUNDS, TEMPLATES, 0.3)
        verdicts = dict(zip(keys, zip(listener.starts(), listener.unrecorded())))
        found, span = verdicts[unrecorded]
        self.assertIsNone(found)
        self.assertAlmostEqual(span[0], (start - 128) / RATE, delta=1.5 / RATE)
        self.assertEqual(verdicts[not_played], (None, None))
        self.assertEqual([key for key, (found, span) in verdicts.items()
                          if found is None and span is None], [not_played])


class RecordedBreaks(unittest.TestCase):
    """1.3 s of a soak's recording of the .exe under Wine, cut by fixtures/cut.py: Wine's output
    ran dry twice just after a closed hi-hat's key, and played on with silence inserted (35 and
    25 ms); every drum sounded. The listener took the next hi-hat for that one, and that one's
    next for the next, so two drums that were heard went unheard. KITGEN names the kit's
    generator."""

    @classmethod
    def setUpClass(cls):
        kit = tempfile.mkdtemp(prefix="kit-", dir=os.getcwd())
        subprocess.run([os.environ["KITGEN"], kit], check=True, stdout=subprocess.DEVNULL)
        cls.sounds = {d: read_wav(os.path.join(kit, d + ".wav")) for d in DRUM_OF_KEY.values()}
        cls.templates = {d: sound[:MARK] for d, sound in cls.sounds.items()}
        cls.recording = Recording(read_wav(os.path.join(FIXTURES, "wine-breaks-before-hihats.wav")),
                                  0.0)
        with open(os.path.join(FIXTURES, "wine-breaks-before-hihats.txt")) as presses:
            keys = [line.split() for line in presses if not line.startswith("#")]
        cls.presses = [(float(t), [DRUM_OF_KEY[k]] if k in DRUM_OF_KEY else []) for k, t in keys]

    def test_every_drum_is_heard_at_its_own_delay_across_the_breaks(self):
        # The delay of the run before, as the soak hands it on.
        listener = PressListener(self.recording, self.presses, self.sounds, self.templates, 0.3,
                                 0.029)
        keys = [(t, d) for t, drums in self.presses for d in drums]
        delays = {key: None if start is None else start - key[0]
                  for key, start in zip(keys, listener.starts())}
        self.assertNotIn(None, delays.values(), delays)
        # The hi-hat of the key just before the first break starts right after it.
        self.assertAlmostEqual(delays[(0.9761, "closehihat")], 0.0378, delta=0.001)
        self.assertLess(max(delays.values()), 0.15)


class Clock(unittest.TestCase):
    def test_a_part_takes_its_time_from_the_chunks_near_it(self):
        # Frame f reaches the sink at 100 + 1.001 f / RATE s: the sink's clock runs 0.1 % slow.
        # Chunks of 220 frames arrive up to 3 ms after their last frame reached it.
        rng = random.Random(4)
        arrivals = [(100.0 + 1.001 * (k + 1) * 220 / RATE + rng.uniform(0.0, 0.003), k * 880)
                    for k in range(20000)]
        frames = np.zeros((20000 * 220, 2))
        frames[:, 0] = np.arange(len(frames))   # each frame holds its own number
        part = SinkClock(arrivals).slice(Recording(frames, 100.0), 180.0, 181.0)
        # Within a chunk, as the recorder itself places a recording (its frames counted late
        # by up to a chunk); the whole recording's first chunk would be 80 ms off.
        reached = 80.0 / 1.001 * RATE   # the frame that reached the sink at 180 s
        self.assertAlmostEqual(part.frames[0, 0], reached, delta=220 + 0.001 * RATE)
        self.assertAlmostEqual(part.start, 180.0, delta=0.001)
        self.assertEqual(len(part.frames), RATE)


if __name__ == "__main__":
    unittest.main()
