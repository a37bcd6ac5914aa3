"""Hearing every drum of keys played at 20 a second, for the soak. Each drum then starts over the
tails of the ones before, and the next one starts before its first 50 ms are over, so a drum's
first 50 ms match the recording only weakly. Here each drum is looked for in what is left once
the drums already placed are taken out, whole, each cut where its slot starts again (the program
restarts a slot from its beginning). The soak's music is quiet enough to be left in."""
import statistics
from typing import NamedTuple

import numpy as np

from listening import EARLY, sink_silence
from servers import Recording
from sound_match import FRACTIONS, LEVELS, RATE, RECORDED_SHARE, delayed, ncc, runs, template_energy

HEARD_MATCH = 0.5    # match of a drum's first 50 ms, with the others taken out, that counts as
                     # heard, at about its own level (LEVELS); where no such drum is, what is left
                     # matches about 0.1
DELAY_DRIFT = 0.06   # seconds by which the time from key to sound changes from one key to the next:
                     # a pass of the loop, a period of the output, xdotool started late on a busy
                     # machine
HEARD_DRIFT = 0.08   # seconds by which it may differ from the usual delay of a run of keys
RECENT = 5           # keys whose delays give the next key's expected delay
VOTE = 0.35          # match of a drum's first 50 ms, nothing taken out, that votes for a delay
VOTE_BIN = RATE // 100   # frames of delay that one vote covers
CLOCK_SPAN = 3.0     # seconds either side of a part of a recording that fix its frames' times


def _levels(signal, template, scores, known):
    """The level against its own of a copy of template starting at every frame of signal, from
    the copies' matches (scores) and the energy of the signal under them, both on the frames
    recorded (known)."""
    m = len(template)
    power = np.concatenate(([0.0], np.cumsum(np.sum(signal * signal, axis=1))))
    energy = np.maximum(power[m:] - power[:-m], 0.0)[:len(scores)]
    recorded = template_energy(template, known, len(scores))
    return scores * np.sqrt(energy / np.maximum(recorded, 1e-12))


class Placed(NamedTuple):
    """A drum heard: the frame where it starts, its level against its file, how closely it
    matched."""
    drum: str
    frame: int
    gain: float
    match: float
    fraction: float = 0.0   # of a frame it starts after `frame` (FRACTIONS)


class SinkClock:
    """When each frame of a long recording reached the sink. A null sink's clock runs apart from
    the monotonic clock (here about 10 ms a minute), and a monitor's recorder that falls behind on
    a busy machine loses frames, so the time of a frame is fixed, as the recorder fixes it for a
    whole recording, from the chunks that arrived within CLOCK_SPAN seconds of it: the one that
    came soonest. (The card's chunks carry their exact times: every one places the same start.)"""

    def __init__(self, arrivals, rate=RATE):
        """arrivals: the recorder's [(monotonic time, bytes received before that chunk)], of frames
        at `rate`."""
        self.times = np.array([t for t, _ in arrivals])
        self.starts = np.array([t - (b // 4) / rate for t, b in arrivals])

    def origin(self, t, default):
        """The time at which the recording began, as the chunks that arrived near t place it."""
        near = np.abs(self.times - t) <= CLOCK_SPAN
        return float(np.min(self.starts[near])) if np.any(near) else default

    def slice(self, recording, start, end):
        """The part of recording from start to end, with its own first frame's time."""
        origin = self.origin((start + end) / 2, recording.start)
        a = min(max(0, int(round((start - origin) * RATE))), len(recording.frames))
        b = min(max(a, int(round((end - origin) * RATE))), len(recording.frames))
        return Recording(recording.frames[a:b], origin + a / RATE, recording.lost[a:b])


class Unbroken:
    """A recording without the runs of exact digital silence that the sink inserts when the
    output runs dry (the soak's music holds none); every frame left keeps its time. The silence
    that stands in for frames the recorder lost stays, in their place (the sink played on there),
    and is marked as not known; but where the sink's own silence runs on into it, the output broke
    there too, and the whole run is taken for the sink's."""

    def __init__(self, recording):
        silent = sink_silence(recording.frames)
        unknown = np.zeros(len(silent), dtype=bool)
        for a, b in runs(silent):
            if np.all(recording.lost[a:b]):
                unknown[a:b] = True
        keep = ~silent | unknown
        self.recording = recording
        self.frames = recording.frames[keep]
        self.known = ~(recording.lost & keep)[keep]
        self._index = np.flatnonzero(keep)
        self._cut_of = np.cumsum(keep) - 1
        self.breaks = [(recording.time_of(a), recording.time_of(b)) for a, b in runs(~keep)]

    def frame_at(self, t):
        if len(self._cut_of) == 0:
            return 0
        return int(self._cut_of[min(max(self.recording.frame_at(t), 0), len(self._cut_of) - 1)])

    def time_of(self, frame):
        return self.recording.time_of(int(self._index[min(frame, len(self._index) - 1)]))


class DrumTrack:
    """What is left of a recording once the drums placed so far are taken out, each drum sounding
    from where it was placed to its end or to where its slot starts again, at the level of its
    file: the program plays every sound at full volume. (The level heard, which the other drums
    under it skew, only tells a drum from something else.)"""

    def __init__(self, frames, sounds, templates, known):
        """known: the frames recorded; the others hold silence in place of what was lost, and
        stay silence once drums are taken out over them."""
        self.known = known
        self.left = frames.copy()
        self.sounds = sounds          # drum -> its whole sound
        self.templates = templates    # drum -> its first 50 ms
        self.starts = {drum: [] for drum in sounds}   # drum -> [Placed], in order
        self._played = {drum: np.zeros_like(frames) for drum in sounds}
        # Each drum a fraction of a frame late, for every fraction: a drum played at another rate
        # than its file's lies off the grid it is heard on.
        self._late = {drum: {f: delayed(sound, f) for f in FRACTIONS} for drum, sound in sounds.items()}
        self._late_templates = {drum: [delayed(t, f) for f in FRACTIONS]
                                for drum, t in templates.items()}

    def _set_starts(self, drum, starts):
        self.starts[drum] = sorted(starts, key=lambda p: p.frame)
        self.left += self._played[drum]
        played = np.zeros_like(self.left)
        for placed, following in zip(self.starts[drum], self.starts[drum][1:] + [None]):
            end = min(placed.frame + len(self.sounds[drum]), len(played),
                      following.frame if following else len(played))
            played[placed.frame:end] = self._late[drum][placed.fraction][:end - placed.frame]
        self._played[drum] = played
        self.left -= played
        self.left[~self.known] = 0.0

    def take_back(self, placed):
        """Puts a drum placed before back into what is left."""
        if placed is not None and placed in self.starts[placed.drum]:
            self._set_starts(placed.drum, [p for p in self.starts[placed.drum] if p != placed])

    def find(self, drum, key_frame, lo, hi, first=False, expected=None):
        """The copy of the drum starting between lo and hi, at about its own level, that matches
        best (first: the best of the first that match HEARD_MATCH, within a template's length,
        for when a later copy is not taken out yet; expected: the best of the copy that starts
        nearest that frame, for when the next press's copy is in reach too), with the slot's
        sound before it stopped at key_frame; or None."""
        before = self.starts[drum]
        self._set_starts(drum, before + [Placed(drum, key_frame, 0.0, 0.0)])
        template = self.templates[drum]
        lo = max(0, lo)
        signal = self.left[lo:max(lo, hi) + len(template)]
        known = self.known[lo:max(lo, hi) + len(template)]
        self._set_starts(drum, before)
        # At every frame, the best of the fractions of a frame late.
        each = np.array([ncc(signal, late, known) for late in self._late_templates[drum]])
        late = np.argmax(each, axis=0)
        scores = np.max(each, axis=0)
        gains = _levels(signal, template, scores, known)
        heard = np.flatnonzero((scores >= HEARD_MATCH) & (gains >= LEVELS[0]) &
                               (gains <= LEVELS[1]))
        if len(heard) == 0:
            return None
        if first:
            heard = heard[:max(1, int(np.searchsorted(heard, heard[0] + len(template))))]
        elif expected is not None:
            copies = np.split(heard, np.flatnonzero(np.diff(heard) > len(template)) + 1)
            heard = min(copies, key=lambda c: abs(lo + int(c[np.argmax(scores[c])]) - expected))
        k = int(heard[np.argmax(scores[heard])])
        return Placed(drum, lo + k, float(gains[k]), float(scores[k]), float(FRACTIONS[late[k]]))

    def take(self, placed):
        """Takes a drum found out of what is left."""
        if placed is not None:
            self._set_starts(placed.drum, self.starts[placed.drum] + [placed])


class PressListener:
    """Places the drum of every press of a run, in two rounds: in the order of the keys, each
    looked for after the same drum's key before it sounded and near the delay of the keys just
    before it; then once more with all the others in place, each before the same drum's next
    one."""

    def __init__(self, recording, presses, sounds, templates, within, delay=None):
        """presses: [(time of the key-down, [drum])]; within: seconds after the key-down by
        which its drum must have started; delay: the seconds expected from key to sound."""
        self.part = Unbroken(recording)
        self.track = DrumTrack(self.part.frames, sounds, templates, self.part.known)
        self.wanted = [(drum, self.part.frame_at(at)) for at, drums in presses for drum in drums]
        self.key_times = [at for at, drums in presses for _ in drums]
        self.within = int(within * RATE)
        self.placed = [None] * len(self.wanted)
        self.delay = self._voted_delay() if delay is None else int(delay * RATE)
        for first in (True, False):
            self._round(first)

    def _round(self, first):
        delays = [] if self.delay is None else [self.delay]
        usual = self._usual_delay()
        for press in self._presses():
            guesses = {i: self._guess(i, first, delays, usual) for i in press}
            for i in press:
                self.track.take_back(self.placed[i])
                self.placed[i] = None
            # Near the expected delay, and once all the others are in place anywhere (at first
            # only when nothing is expected yet): the next drums, not yet taken out, may hide
            # this one where it is, and a later press of the same drum be taken for it. The
            # drums of a chord start together and each hides the others: the one that matches
            # best is taken out first.
            pending = list(press)
            for narrow in (True, False) if not first or not delays else (True,):
                while pending:
                    found = [(self._find(i, first, guesses[i], narrow), i) for i in pending]
                    found = [(f, i) for f, i in found if f is not None]
                    if not found:
                        break
                    fit, i = max(found, key=lambda f: f[0].match)
                    self.track.take(fit)
                    self.placed[i] = fit
                    pending.remove(i)
            delays += [self.placed[i].frame - self.wanted[i][1] for i in press if self.placed[i]]
        for press in self._presses():   # a chord's drums each with all the others taken out
            for i in press if len(press) > 1 else ():
                placed = self.placed[i]
                if placed:
                    self.track.take_back(placed)
                    near = int(DELAY_DRIFT * RATE)
                    self.placed[i] = self.track.find(placed.drum, self.wanted[i][1],
                                                     placed.frame - near, placed.frame + near)
                    self.track.take(self.placed[i])

    def _voted_delay(self):
        """The delay, in frames, at which the most keys have a copy of their drum matching VOTE,
        with nothing taken out yet; None when none has. The first keys alone can mislead: a
        break of the output among them can leave them no copy in reach but later keys', and the
        keys after them would follow that delay."""
        votes = {}
        for drum, frame in self.wanted:
            template = self.track.templates[drum]
            lo = max(0, frame - int(EARLY * RATE))
            hi = frame + self.within + len(template)
            scores = ncc(self.part.frames[lo:hi], template, self.part.known[lo:hi])
            for k in {int(lo + k - frame) // VOTE_BIN for k in np.flatnonzero(scores >= VOTE)}:
                votes.setdefault(k, set()).add(frame)
        if not votes:
            return None
        best = max(votes, key=lambda k: len(votes[k]))
        return best * VOTE_BIN + VOTE_BIN // 2

    def _presses(self):
        """The indices of wanted, grouped by press (the drums of a chord share their key-down)."""
        groups = []
        for i, (_, frame) in enumerate(self.wanted):
            if groups and self.wanted[groups[-1][0]][1] == frame:
                groups[-1].append(i)
            else:
                groups.append([i])
        return groups

    def _guess(self, i, first, delays, usual):
        """The delay expected for wanted[i]: in the first round that of the keys just before,
        then where it was placed in the first round, unless that is far from the usual delay."""
        if first:
            return statistics.median(delays[-RECENT:]) if delays else None
        placed = self.placed[i]
        if placed and (usual is None or abs(placed.frame - self.wanted[i][1] - usual) <=
                       HEARD_DRIFT * RATE):
            return placed.frame - self.wanted[i][1]
        return usual

    def _usual_delay(self):
        """The median delay of the drums placed so far, in frames; None when none is."""
        delays = [p.frame - w[1] for w, p in zip(self.wanted, self.placed) if p]
        return statistics.median(delays) if delays else None

    def _find(self, i, first, guess, narrow):
        drum, frame = self.wanted[i]
        lo, hi = self._bounds(i, first, guess)
        if narrow and guess is not None:
            near = int(DELAY_DRIFT * RATE)
            lo, hi = max(lo, frame + int(guess) - near), min(hi, frame + int(guess) + near)
            # A break of the output just after the key leaves the next press's copy nearly as
            # near: the copy nearest the delay expected is this press's.
            return self.track.find(drum, frame, lo, hi, first, frame + int(guess))
        if narrow:
            return None   # nothing to be near yet: only the look anywhere
        return self.track.find(drum, frame, lo, hi, first)

    def _bounds(self, i, first, guess):
        """Where the drum of wanted[i] may start: from EARLY before its key-down, and after the
        same drum of the key before it, to within after the key-down, and before the same drum of
        the next key (in the first round, before that key's own expected delay)."""
        drum, frame = self.wanted[i]
        lo, hi = frame - int(EARLY * RATE), frame + self.within
        same = [j for j, w in enumerate(self.wanted) if w[0] == drum]
        k = same.index(i)
        if k > 0 and self.placed[same[k - 1]]:
            lo = max(lo, self.placed[same[k - 1]].frame + 1)
        if k + 1 < len(same):
            after = self.placed[same[k + 1]]
            hi = min(hi, after.frame - 1 if after and not first
                     else self.wanted[same[k + 1]][1] + int(guess or self.within))
        return lo, hi

    def median_delay(self):
        """Seconds from key to sound, the median over the drums placed; None when none was."""
        delays = [p.frame - w[1] for w, p in zip(self.wanted, self.placed) if p]
        return statistics.median(delays) / RATE if delays else None

    def breaks(self):
        """For every drum expected, in the order of the presses: the first break of the output
        (its start and end) from the key-down of the same drum's key before it to the time its
        drum was due at the latest (the usual delay and HEARD_DRIFT after its own key-down), or
        None where the output played on. A drum lost there is the output's doing: the server
        played silence, and either dropped what came late or played it later, where it can start
        together with the next key's drums and hide among them; and the copies of a drum are
        placed in order, so a break that hid the key before's copy leaves this one without."""
        usual = (self._usual_delay() or 0) / RATE
        result = []
        for i, ((drum, _), key) in enumerate(zip(self.wanted, self.key_times)):
            since = max([self.key_times[j] for j in range(i) if self.wanted[j][0] == drum],
                        default=key)
            result.append(next(((a, b) for a, b in self.part.breaks
                                if a < key + usual + HEARD_DRIFT and b > since), None))
        return result

    def unrecorded(self):
        """For every drum expected, in the order of the presses: the frames the recorder lost (their
        first and last time) where, starting anywhere within HEARD_DRIFT of the usual delay after
        its key-down, its first 50 ms would have less than RECORDED_SHARE of their energy on
        recorded frames, so that it could not be heard; or None. What the recorder lost is not the
        program's: the sink played on there."""
        usual = int(self._usual_delay() or 0)
        drift = int(HEARD_DRIFT * RATE)
        spans = runs(~self.part.known)
        result = []
        for drum, frame in self.wanted:
            template = self.track.templates[drum]
            lo = max(0, frame + usual - drift)
            hi = max(lo, frame + usual + drift)
            known = self.part.known[lo:hi + len(template)]
            recorded = template_energy(template, known, len(known) - len(template) + 1)
            short = len(recorded) > 0 and np.min(recorded) < RECORDED_SHARE * float(
                np.sum(template * template))
            span = next(((a, b) for a, b in spans if a < hi + len(template) and b > lo), None)
            result.append((self.part.time_of(span[0]), self.part.time_of(span[1] - 1))
                          if short and span else None)
        return result

    def starts(self):
        """For every drum expected, in the order of the presses: when it started, or None. A
        drum placed more than HEARD_DRIFT away from the usual delay of the run counts as not
        heard: it is more likely the next press's of the same drum, taken for want of its own."""
        usual = self._usual_delay() or 0
        return [None if p is None or abs(p.frame - w[1] - usual) > HEARD_DRIFT * RATE
                else self.part.time_of(p.frame) for w, p in zip(self.wanted, self.placed)]
