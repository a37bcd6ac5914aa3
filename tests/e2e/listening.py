"""What a recording holds, in the terms of the drum pad: the music's presence block by block, and
every drum that started, with the time it started."""
import os

import numpy as np

from sound_match import RATE, LoopRemover, onsets, read_wav, rms_dbfs

DRUM_OF_KEY = {"z": "bass", "x": "snare", "c": "closehihat", "v": "openhihat"}
EARLY = 0.02   # a drum heard this much before its key-down still counts (the clock's jitter)


MARK_SECONDS = 0.05   # drums are told by their first 50 ms: one glitch of the output later on
                      # does not hide them, and no two drums look alike even that early


class Kit:
    def __init__(self, folder):
        whole = {d: read_wav(os.path.join(folder, d + ".wav")) for d in DRUM_OF_KEY.values()}
        self.seconds = {d: len(sound) / RATE for d, sound in whole.items()}
        self.drums = {d: sound[: int(MARK_SECONDS * RATE)] for d, sound in whole.items()}
        self.bgm = read_wav(os.path.join(folder, "bgm.wav"))
        self.remover = LoopRemover(self.bgm)

    def loop_seconds(self):
        return len(self.bgm) / RATE


SILENCE_RUN = 32   # frames of exact digital silence that no sound of the kit holds


class Heard:
    """The recording with the music taken out, and the drum onsets found in what is left.

    When the output runs dry, the sink fills in exact digital silence, which no sound of the kit
    holds for even SILENCE_RUN frames. Such runs are cut out before listening (and counted as
    breaks where they fall inside the sound), so that music and drums that a break pushed apart
    are heard whole again; every frame found keeps its place in the recording. Drums are also
    looked for with the silence left in place, for a break that put it in place of sound."""

    def __init__(self, kit, recording):
        self.kit = kit
        self.recording = recording
        frames = recording.frames
        keep = ~_long_runs(np.all(frames == 0, axis=1), SILENCE_RUN)
        index = np.flatnonzero(keep)   # frame of the cut recording -> frame of the recording
        rest, blocks, jumps = kit.remover.remove(frames[keep])
        self.rest = np.zeros_like(frames)
        self.rest[keep] = rest
        self.blocks = [(int(index[f]), score) for f, score in blocks]
        self.jumps = sorted([(int(index[f]), skipped) for f, skipped in jumps] +
                            _inserted_silences(keep))
        # Drums found are taken out in turn and the rest searched again, so that a drum started
        # together with a louder one is found as well.
        found = {}
        for _ in range(3):
            new = [(frame, drum, score) for drum, template in kit.drums.items()
                   for frame, score in onsets(rest, template)
                   if all(abs(frame - f) >= RATE // 20 for f in found.get(drum, {}))]
            if not new:
                break
            rest = rest.copy()
            for frame, drum, score in new:
                found.setdefault(drum, {})[frame] = score
                template = kit.drums[drum]
                part = rest[frame: frame + len(template)]
                gain = float(np.sum(part * template[: len(part)])) / float(np.sum(template ** 2))
                part -= gain * template[: len(part)]
        # A break may also have put silence in place of sound rather than before it: listen once
        # more with the silence back in its place.
        events = {(int(index[frame]), drum): score for drum, frames_found in found.items()
                  for frame, score in frames_found.items()}
        in_place = np.zeros_like(frames)
        in_place[keep] = rest
        for drum, template in kit.drums.items():
            for frame, score in onsets(in_place, template):
                if all(abs(frame - f) >= RATE // 20 for f, d in events if d == drum):
                    events[(frame, drum)] = score
        self.events = sorted((recording.time_of(frame), drum, score)
                             for (frame, drum), score in events.items())
        self._index = index
        cut_of = np.cumsum(keep) - 1   # frame of the recording -> frame of the cut recording
        self._cut_onsets = [(int(cut_of[frame]), drum) for frame, drum in events]

    def music_blocks(self, start, end):
        """Correlation with the music of every block (LoopRemover.BLOCK frames) wholly within
        [start, end)."""
        return [score for frame, score in self.blocks
                if self.recording.time_of(frame) >= start
                and self.recording.time_of(frame + LoopRemover.BLOCK) <= end]

    def jumps_between(self, start, end):
        """Breaks of the output between two times: [(time, frames skipped; negative: silence
        inserted)]."""
        return [(self.recording.time_of(frame), frames) for frame, frames in self.jumps
                if start <= self.recording.time_of(frame) < end]

    def level_between_drums_dbfs(self, start, end):
        """Level of the recording between two times, leaving out every drum heard, whole (as
        long as its file, counted without the silence that breaks inserted)."""
        a, b = self.recording.frame_at(start), self.recording.frame_at(end)
        between = (self._index >= a) & (self._index < b)
        for frame, drum in self._cut_onsets:
            between[frame: frame + int(self.kit.seconds[drum] * RATE)] = False
        return rms_dbfs(self.recording.frames[self._index[between]])

    def rest_dbfs(self, start, end):
        """Level of what is left once the music is taken out, between two times."""
        a, b = self.recording.frame_at(start), self.recording.frame_at(end)
        return rms_dbfs(self.rest[max(a, 0):max(b, 0)])

    def level_dbfs(self, start, end):
        a, b = self.recording.frame_at(start), self.recording.frame_at(end)
        return rms_dbfs(self.recording.frames[max(a, 0):max(b, 0)])

    def describe(self, origin):
        if not self.events:
            return "no drum at all"
        return ", ".join(f"{drum} at {1000 * (t - origin):+.0f} ms (match {score:.2f})"
                         for t, drum, score in self.events)


def match_presses(heard, presses, expected, end):
    """Checks that each press (key, time) is followed, before the next press (the last one: before
    end), by exactly the drums in expected[i], and that nothing else sounds from the first press to
    end. Returns (problems, {press index: [(drum, seconds from the key-down, match)]})."""
    problems = []
    found = {i: [] for i in range(len(presses))}
    used = set()
    origin = presses[0][1]
    times = sorted({t for _, t in presses})
    for i, (key, t) in enumerate(presses):
        until = min([end] + [u - EARLY for u in times if u > t])
        for j, (when, drum, score) in enumerate(heard.events):
            if (j not in used and t - EARLY <= when < until and drum in expected[i]
                    and drum not in [d for d, _, _ in found[i]]):
                found[i].append((drum, when - t, score))
                used.add(j)
    for i, (key, t) in enumerate(presses):
        heard_drums = sorted(d for d, _, _ in found[i])
        if heard_drums != sorted(expected[i]):
            wanted = " and ".join(expected[i]) or "silence"
            problems.append(f"key {key!r} pressed at {1000 * (t - origin):+.0f} ms: expected "
                            f"{wanted}, heard {' and '.join(heard_drums) or 'no drum'}")
    for j, (when, drum, score) in enumerate(heard.events):
        if j not in used and origin - EARLY <= when < end:
            problems.append(f"{drum} sounded at {1000 * (when - origin):+.0f} ms with no key "
                            f"pressed for it (match {score:.2f})")
    if problems:
        problems.append("heard, from the first key-down: " + heard.describe(origin))
    return problems, found


def _long_runs(flags, length):
    """Marks every run of at least length set flags."""
    edges = np.diff(np.concatenate(([0], flags.astype(np.int8), [0])))
    marked = np.zeros(len(flags), dtype=bool)
    for a, b in zip(np.flatnonzero(edges == 1), np.flatnonzero(edges == -1)):
        if b - a >= length:
            marked[a:b] = True
    return marked


def _inserted_silences(keep):
    """The cut runs of silence that lie inside the sound: [(first frame, -length)]."""
    kept = np.flatnonzero(keep)
    if len(kept) == 0:
        return []
    edges = np.diff(np.concatenate(([1], keep.astype(np.int8), [1])))
    return [(int(a), -int(b - a)) for a, b in zip(np.flatnonzero(edges == -1),
                                                   np.flatnonzero(edges == 1))
            if a > kept[0] and b <= kept[-1]]
