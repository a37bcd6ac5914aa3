"""What a recording holds, in the terms of the drum pad: the music's presence block by block, and
every drum that started, with the time it started."""
import os
from typing import NamedTuple

import numpy as np

from sound_match import RATE, Jump, LoopRemover, best_match, onsets, read_wav, rms_dbfs, runs

DRUM_OF_KEY = {"z": "bass", "x": "snare", "c": "closehihat", "v": "openhihat"}
EARLY = 0.02          # a drum heard this much before its key-down still counts (the clock's jitter)
MARK_SECONDS = 0.05   # drums are told by their first 50 ms: one glitch of the output later on
                      # does not hide them, and no two drums look alike even that early
SILENCE_RUN = 4       # frames of exact digital silence: the sink fills in 8 or more when the output
                      # runs dry, and a sound of the kit holds as many only at its very end
SAME_ONSET = RATE // 20   # two onsets of one drum closer than this are one
PEEL_ROUNDS = 3       # times the drums found are taken out and what is left searched again
SAME_BREAK = 64       # frames by which a skip may differ from the silence before it and still
                      # be that silence's other side: silence played in place of the music
LOST_HEAD = RATE // 100   # frames a drum's start may lack (a rewrite the server took late) and
                          # still be placed on its own side of a silence cut out before it


class Onset(NamedTuple):
    """A drum heard starting: when its first frame reached the sink, and how closely it matched."""
    time: float
    drum: str
    score: float


class Sounded(NamedTuple):
    """A drum heard after a key: how long after the key-down it started, and how closely it
    matched."""
    drum: str
    delay: float
    score: float


class Break(NamedTuple):
    """A break of the output in the music: when it came, and the frames it skipped (positive) or
    inserted as silence (negative); in_place: silence played in place of that much music."""
    time: float
    frames: int
    in_place: bool


class Kit:
    def __init__(self, folder):
        whole = {d: read_wav(os.path.join(folder, d + ".wav")) for d in DRUM_OF_KEY.values()}
        self.seconds = {d: len(sound) / RATE for d, sound in whole.items()}
        self.drums = {d: sound[: int(MARK_SECONDS * RATE)] for d, sound in whole.items()}
        self.bgm = read_wav(os.path.join(folder, "bgm.wav"))
        self.remover = LoopRemover(self.bgm)

    def loop_seconds(self):
        return len(self.bgm) / RATE


class Heard:
    """The recording with the music taken out, and the drum onsets found in what is left.

    Listening goes in four steps:
    1. When the output runs dry, the sink fills in exact digital silence, which no sound of the kit
       holds for even SILENCE_RUN frames but at its end. Such runs after the first sound are cut
       out, so that music and drums that a break pushed apart are heard whole again; every frame
       keeps its place in the recording.
    2. The music is taken out of what is left, block by block; where it jumped, the output broke.
    3. Drums are found in the rest; each one found is taken out in turn and the rest searched
       again, so that a drum started together with a louder one is found as well.
    4. Drums are looked for once more with the silence back in its place, for a break that put
       silence in place of part of a drum rather than before it."""

    def __init__(self, kit, recording):
        self.kit = kit
        self.recording = recording
        frames = recording.frames
        keep = ~sink_silence(frames)
        # The silence before the first sound is no break: kept, so that a first drum that lacks its
        # first frames is still placed where it starts.
        keep[:int(np.argmax(keep)) if np.any(keep) else len(keep)] = True
        self._index = np.flatnonzero(keep)   # frame of the cut recording -> frame of the recording

        rest, blocks, jumps = kit.remover.remove(frames[keep])
        self.rest = np.zeros_like(frames)
        self.rest[keep] = rest
        self.blocks = [block._replace(frame=int(self._index[block.frame])) for block in blocks]
        self.jumps = sorted([jump._replace(frame=int(self._index[jump.frame])) for jump in jumps] +
                            _inserted_silences(keep))

        found, drumless = _peel_drums(kit.drums, rest)
        starts = {(_uncut_frame(self._index, frame, rest, kit.drums[drum]), drum): score
                  for (frame, drum), score in found.items()}
        in_place = np.zeros_like(frames)
        in_place[keep] = drumless
        starts.update(_drums_across_silence(kit.drums, in_place, starts))

        self.events = sorted(Onset(recording.time_of(frame), drum, score)
                             for (frame, drum), score in starts.items())
        cut_of = np.cumsum(keep) - 1   # frame of the recording -> frame of the cut recording
        self._cut_onsets = [(int(cut_of[frame]), drum) for frame, drum in starts]

    def music_blocks(self, start, end):
        """Correlation with the music of every block (LoopRemover.BLOCK frames) wholly within
        [start, end)."""
        return [block.score for block in self.blocks
                if self.recording.time_of(block.frame) >= start
                and self.recording.time_of(block.frame + LoopRemover.BLOCK) <= end]

    def breaks_between(self, start, end):
        """Breaks of the output between two times, [Break]. When the output runs dry the sink
        plays silence; the server then either plays on where the music was (silence inserted) or
        drops as much of what came late (silence in place of the music, which, with the silence
        cut, is heard as the silence and then a skip as long): one break either way."""
        breaks = []
        jumps = list(self.jumps)
        while jumps:
            jump = jumps.pop(0)
            in_place = (jump.frames < 0 and len(jumps) > 0 and jumps[0].frames > 0 and
                        abs(jumps[0].frames + jump.frames) <= SAME_BREAK)
            if in_place:
                jumps.pop(0)
            t = self.recording.time_of(jump.frame)
            if start <= t < end:
                breaks.append(Break(t, jump.frames, in_place))
        return breaks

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
        return ", ".join(f"{e.drum} at {1000 * (e.time - origin):+.0f} ms (match {e.score:.2f})"
                         for e in self.events)


def _peel_drums(drums, rest):
    """Drums found in rest, each taken out once found and the rest searched again, up to
    PEEL_ROUNDS times: ({(frame, drum): score}, what is left once they are all taken out)."""
    found = {}
    for _ in range(PEEL_ROUNDS):
        new = [(frame, drum, score) for drum, template in drums.items()
               for frame, score in onsets(rest, template)
               if _far_from(frame, drum, found)]
        if not new:
            break
        rest = rest.copy()
        for frame, drum, score in new:
            found[(frame, drum)] = score
            _subtract(rest, frame, drums[drum])
    return found, rest


def _uncut_frame(index, frame, cut, template):
    """The recording's frame of a drum found at `frame` of the cut recording `cut` (index: the
    one to the other). A drum that lacks its first frames matches that much before the frames it
    has; if a silence was cut out there and what lies before it is not the drum's start (a drum
    the output broke in is), those frames lie on the silence's far side, and so does the drum,
    where the silence would have held its missing start."""
    ahead = index[frame: frame + LOST_HEAD + 1]
    cuts = np.flatnonzero(np.diff(ahead) > 1)
    if len(cuts) == 0:
        return int(index[frame])
    past = int(cuts[0]) + 1   # frames from `frame` to the first one past the cut
    if past >= SILENCE_RUN * 4 and best_match(cut[frame: frame + past], template[:past])[0] >= 0.8:
        return int(index[frame])
    return int(ahead[past]) - past


def _drums_across_silence(drums, signal, known):
    """Onsets in signal (the silence that breaks inserted kept in place) that are not near one of
    the same drum in known: {(frame, drum): score}."""
    return {(frame, drum): score for drum, template in drums.items()
            for frame, score in onsets(signal, template) if _far_from(frame, drum, known)}


def _far_from(frame, drum, starts):
    return all(abs(frame - f) >= SAME_ONSET for f, d in starts if d == drum)


def _subtract(signal, frame, template):
    """Takes a copy of template out of signal at frame, at the level it was heard."""
    part = signal[frame: frame + len(template)]
    gain = float(np.sum(part * template[: len(part)])) / float(np.sum(template ** 2))
    part -= gain * template[: len(part)]


def match_presses(heard, presses, expected, end):
    """Checks that each press (key, time) is followed, before the next press (the last one: before
    end), by exactly the drums in expected[i], and that nothing else sounds from the first press to
    end. Returns (problems, {press index: [Sounded]})."""
    problems = []
    found = {i: [] for i in range(len(presses))}
    used = set()
    origin = presses[0][1]
    times = sorted({t for _, t in presses})
    for i, (key, t) in enumerate(presses):
        until = min([end] + [u - EARLY for u in times if u > t])
        for j, event in enumerate(heard.events):
            if (j not in used and t - EARLY <= event.time < until and event.drum in expected[i]
                    and event.drum not in [s.drum for s in found[i]]):
                found[i].append(Sounded(event.drum, event.time - t, event.score))
                used.add(j)
    for i, (key, t) in enumerate(presses):
        heard_drums = sorted(s.drum for s in found[i])
        if heard_drums != sorted(expected[i]):
            wanted = " and ".join(expected[i]) or "silence"
            problems.append(f"key {key!r} pressed at {1000 * (t - origin):+.0f} ms: expected "
                            f"{wanted}, heard {' and '.join(heard_drums) or 'no drum'}")
    for j, event in enumerate(heard.events):
        if j not in used and origin - EARLY <= event.time < end:
            problems.append(f"{event.drum} sounded at {1000 * (event.time - origin):+.0f} ms with "
                            f"no key pressed for it (match {event.score:.2f})")
    if problems:
        problems.append("heard, from the first key-down: " + heard.describe(origin))
    return problems, found


def sink_silence(frames):
    """Marks the frames of the silence that the sink filled in where the output ran dry: runs of
    exact digital silence of at least SILENCE_RUN frames."""
    silent = np.all(frames == 0, axis=1)
    marked = np.zeros(len(silent), dtype=bool)
    for a, b in runs(silent):
        if b - a >= SILENCE_RUN:
            marked[a:b] = True
    return marked


def _inserted_silences(keep):
    """The cut runs of silence that lie inside the sound: [Jump(first frame, -length)]."""
    kept = np.flatnonzero(keep)
    if len(kept) == 0:
        return []
    return [Jump(a, -(b - a)) for a, b in runs(~keep) if a > kept[0] and b <= kept[-1]]
