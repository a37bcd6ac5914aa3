"""Finds known sounds in a recording: normalised cross-correlation, computed with FFTs."""
import wave
from typing import List, NamedTuple

import numpy as np

RATE = 44100


class Block(NamedTuple):
    """A block of the recording and how closely the loop explains it."""
    frame: int
    score: float


class Jump(NamedTuple):
    """A break of the music: where it ran on again, and the frames it skipped (negative: silence
    inserted)."""
    frame: int
    frames: int


class Removed(NamedTuple):
    """A recording with the loop taken out, block by block, and the breaks of the loop in it."""
    rest: np.ndarray
    blocks: List[Block]
    jumps: List[Jump]


class Copy(NamedTuple):
    """Where a copy of a template starts in a signal, and how closely it matches."""
    frame: int
    score: float


def read_wav(path):
    """A 16-bit PCM WAV file as float frames of shape (n, channels), full scale 1.0."""
    with wave.open(str(path), "rb") as f:
        if f.getsampwidth() != 2:
            raise ValueError(f"{path}: not 16-bit PCM")
        raw = f.readframes(f.getnframes())
        channels = f.getnchannels()
    return np.frombuffer(raw, dtype="<i2").reshape(-1, channels).astype(np.float64) / 32768.0


def from_s16(raw):
    """Interleaved 16-bit stereo bytes as float frames of shape (n, 2)."""
    usable = len(raw) - len(raw) % 4
    return np.frombuffer(raw[:usable], dtype="<i2").reshape(-1, 2).astype(np.float64) / 32768.0


def _fft_size(n):
    return 1 << max(1, int(n - 1).bit_length())


def _correlate(signal, template):
    """For every lag k with a whole template inside signal: sum over i of template[i] * signal[k+i],
    summed over channels."""
    n, m = len(signal), len(template)
    size = _fft_size(n + m)
    total = np.zeros(n - m + 1)
    for ch in range(signal.shape[1]):
        s = np.fft.rfft(signal[:, ch], size)
        t = np.fft.rfft(template[::-1, ch], size)
        total += np.fft.irfft(s * t, size)[m - 1:n]
    return total


def _window_energy(signal, m):
    power = np.concatenate(([0.0], np.cumsum(np.sum(signal * signal, axis=1))))
    return power[m:] - power[:-m]


def runs(mask):
    """The runs of True in a boolean array: [(first, end)], end past the last."""
    edges = np.diff(np.concatenate(([0], np.asarray(mask).astype(np.int8), [0])))
    return list(zip(np.flatnonzero(edges == 1).tolist(), np.flatnonzero(edges == -1).tolist()))


RECORDED_SHARE = 0.5   # of a template's energy that must fall on recorded frames for a match


def template_energy(template, known, lags):
    """For each of lags placements of template in a signal: the template's energy on the frames
    of the signal that were recorded (known; None: all of them)."""
    total = float(np.sum(template * template))
    if known is None or np.all(known):
        return np.full(lags, total)
    per_frame = np.sum(template * template, axis=1)[:, None]
    return np.maximum(_correlate(known.astype(np.float64)[:, None], per_frame), 0.0)[:lags]


def ncc(signal, template, known=None):
    """Normalised cross-correlation of template against every placement in signal (1.0: an exact,
    scaled copy). Empty when the signal is shorter than the template. known: the frames of signal
    that were recorded (silence where the recorder lost them): each placement is matched on those
    alone, and scores 0 where they hold less than RECORDED_SHARE of the template's energy."""
    m = len(template)
    if len(signal) < m:
        return np.zeros(0)
    corr = _correlate(signal, template)
    recorded = template_energy(template, known, len(corr))
    energy = _window_energy(signal, m) * recorded
    out = np.zeros_like(corr)
    live = (energy > 1e-12) & (recorded >= RECORDED_SHARE * float(np.sum(template * template)))
    out[live] = corr[live] / np.sqrt(energy[live])
    return out


def best_match(signal, template):
    """(highest normalised correlation, frame where the template starts) within signal."""
    scores = ncc(signal, template)
    if len(scores) == 0:
        return 0.0, 0
    k = int(np.argmax(scores))
    return float(scores[k]), k


def rms_dbfs(frames):
    if len(frames) == 0:
        return -200.0
    value = float(np.sqrt(np.mean(frames * frames)))
    return 20 * np.log10(max(value, 1e-10))


class LoopRemover:
    """Takes a looping background track out of a recording, in short blocks. A block that matches
    the loop unmistakably (an anchor) fixes the loop's offset; the next block is first tried where
    the loop would simply run on, then nearby (the output skipped or paused), then anywhere. Where
    a loud drum hides the music, the offset runs on from the last anchor. The loop at the found
    offset and level is subtracted; what is left are the sounds played over it. Every change of
    offset between anchors is a discontinuity of the music: frames skipped or silence inserted."""

    BLOCK = 1024
    ANCHOR = 0.9
    CLEAN = 0.999  # a block of the loop with nothing over it: its level is the loop's level
    NEAR = 8192

    def __init__(self, loop):
        self.loop = loop
        n = len(loop)
        self.spectra = [np.fft.rfft(loop[:, ch]) for ch in range(loop.shape[1])]
        doubled = np.concatenate([loop, loop[: self.BLOCK]])
        power = np.concatenate(([0.0], np.cumsum(np.sum(doubled * doubled, axis=1))))
        self.energy = power[self.BLOCK: self.BLOCK + n] - power[:n]

    def _music(self, offset, frames):
        return self.loop[(offset + np.arange(frames)) % len(self.loop)]

    def _anywhere(self, block):
        n = len(self.loop)
        corr = np.zeros(n)
        for ch, spectrum in enumerate(self.spectra):
            corr += np.fft.irfft(np.conj(np.fft.rfft(block[:, ch], n)) * spectrum, n)
        block_energy = float(np.sum(block * block))
        scores = corr / np.sqrt(np.maximum(self.energy * block_energy, 1e-18))
        k = int(np.argmax(scores))
        return float(scores[k]), k

    def _near(self, block, offset):
        around = self._music(offset - self.NEAR, 2 * self.NEAR + len(block))
        score, k = best_match(around, block)
        return score, (offset - self.NEAR + k) % len(self.loop)

    def _fit(self, block, offset):
        """(correlation, gain) of the block against the loop at offset."""
        music = self._music(offset, len(block))
        music_energy = float(np.sum(music * music))
        denominator = float(np.sum(block * block)) * music_energy
        if denominator <= 1e-18:
            return 0.0, 0.0
        dot = float(np.sum(block * music))
        return dot / np.sqrt(denominator), dot / music_energy

    def _holds(self, block, offset, gain):
        """Whether the loop at offset, at about the level found so far, explains the block."""
        score, level = self._fit(block, offset)
        return score >= self.ANCHOR and (gain is None or 0.8 * gain <= level <= 1.25 * gain)

    def _confirmed(self, recording, start, offset, gain, blocks):
        """Whether the loop from offset explains the block at start and the blocks after it."""
        for i in range(blocks + 1):
            block = recording[start + i * self.BLOCK: start + (i + 1) * self.BLOCK]
            if len(block) < self.BLOCK or not self._holds(
                    block, (offset + i * self.BLOCK) % len(self.loop), gain):
                return False
        return True

    def _settle(self, rest, recording, pending, gain, jumped_to=None):
        """Takes the loop out of the blocks it did not explain (a drum over the music, or a break
        of the output), now that a block after them is explained, at the loop's level rather than
        at a level a drum skews. pending: [(first frame, the loop's offset there had it run on)].
        Where the loop ran on, each takes the loop at that offset; where it jumped (jumped_to:
        (frame, offset) of the block that confirmed the jump), the break lies somewhere among
        them, so each takes whichever of the old and the new offset leaves the least behind."""
        n = len(self.loop)
        for start, offset in pending:
            block = recording[start: start + self.BLOCK]
            candidates = [offset]
            if jumped_to is not None:
                candidates.append((jumped_to[1] - (jumped_to[0] - start)) % n)
            music = min((gain * self._music(c, self.BLOCK) for c in candidates),
                        key=lambda m: float(np.sum((block - m) ** 2)))
            rest[start: start + self.BLOCK] -= music
        pending.clear()

    def remove(self, recording):
        """The recording without the loop (Removed). A new offset counts only when it explains
        the three following blocks too, at the loop's level so far, and the old one does not
        explain the next: a loop whose parts resemble each other (an echo, a repeated figure, low
        notes a few frames apart) does not fake breaks, and drums alone do not pass for music. Blocks the loop does not explain wait
        until one after them does, which tells whether the loop ran on under them or jumped."""
        rest = recording.copy()
        blocks, jumps = [], []
        n = len(self.loop)
        offset = None   # the loop's offset at the current block, once an anchor was found
        gain = None     # the loop's level in the recording
        pending = []    # blocks since the last one the loop explained
        starts = range(0, len(recording) - self.BLOCK + 1, self.BLOCK)
        for start in starts:
            block = recording[start: start + self.BLOCK]
            if float(np.sum(block * block)) < 1e-9:
                blocks.append(Block(start, 0.0))
                if offset is not None:
                    offset = (offset + self.BLOCK) % n
                continue
            if offset is None or not self._holds(block, offset, gain):
                found = self._near(block, offset) if offset is not None else (0.0, 0)
                if found[0] < self.ANCHOR:
                    found = max(found, self._anywhere(block))
                confirmations = 3
                # Where the loop from the old offset explains the next block, it ran on and a
                # drum hid it here: an offset close to the old one (the music's low notes match
                # themselves a few frames apart) would fake a break, and undo it a drum later.
                ran_on = offset is not None and self._confirmed(
                    recording, start + self.BLOCK, (offset + self.BLOCK) % n, gain, 0)
                if not ran_on and found[0] >= self.ANCHOR and self._confirmed(
                        recording, start, found[1], gain, confirmations):
                    if offset is not None:
                        jumps.append(Jump(start, (found[1] - offset + n // 2) % n - n // 2))
                        self._settle(rest, recording, pending, gain, (start, found[1]))
                    offset = found[1]
            score, level = self._fit(block, offset) if offset is not None else (0.0, 0.0)
            blocks.append(Block(start, score))
            if offset is not None:
                if score >= self.CLEAN or gain is None:
                    gain = level
                if score >= self.ANCHOR:
                    self._settle(rest, recording, pending, gain)
                    rest[start: start + self.BLOCK] -= gain * self._music(offset, self.BLOCK)
                else:
                    pending.append((start, offset))
                offset = (offset + self.BLOCK) % n
        if pending:
            self._settle(rest, recording, pending, gain)
        return Removed(rest, blocks, jumps)


MATCH = 0.45            # a copy of a drum matches its template at least this well
LEVELS = (0.5, 2.0)     # at roughly the template's own level, against its file
LOW_LEVEL = 0.35        # the lowest level at which a copy that matches closely still counts: a
CLOSE_MATCH = 0.65      # break that put silence in place of part of it takes up to half away
HEAD = RATE // 100      # a copy that a break cut in two: its first 10 ms match this well, and the
HEAD_MATCH = 0.8        # rest follows within GAP frames, matching TAIL_MATCH
TAIL_MATCH = 0.6
GAP = RATE // 10        # the longest break of the output that a drum may be heard across


def _peaks(scores, threshold, min_gap, accept):
    """Frames where scores reach threshold and accept(frame) holds, strongest first, none within
    min_gap of a stronger one (a frame that accept refuses does not hide its neighbours)."""
    chosen = []
    candidates = np.flatnonzero(scores >= threshold)
    for k in candidates[np.argsort(-scores[candidates])]:
        if all(abs(int(k) - c) >= min_gap for c in chosen) and accept(int(k)):
            chosen.append(int(k))
    return chosen


def _level(signal, template, k):
    window = signal[k: k + len(template)]
    return float(np.sum(window * template[: len(window)])) / float(np.sum(template * template))


def _whole_copies(signal, template, scores, min_gap):
    """Frames where a whole copy of template starts: it matches, at roughly its own level, or
    closely at a level a break lowered."""
    def at_its_level(k):
        level = _level(signal, template, k)
        return (LEVELS[0] <= level <= LEVELS[1] or
                (LOW_LEVEL <= level < LEVELS[0] and scores[k] >= CLOSE_MATCH))

    return _peaks(scores, MATCH, min_gap, at_its_level)


def _split_copies(signal, template, min_gap, known):
    """Frames where a copy that a break of the output cut in two starts: its head matches closely
    and its tail follows within GAP frames. None near a frame in known."""
    head, tail = template[:HEAD], template[HEAD:]

    def tail_follows(k):
        if any(abs(k - f) < min_gap for f in known):
            return False
        if not LOW_LEVEL <= _level(signal, head, k) <= LEVELS[1]:
            return False
        score, at = best_match(signal[k + HEAD // 2: k + HEAD + len(tail) + GAP], tail)
        return score >= TAIL_MATCH and LOW_LEVEL <= _level(signal, tail, k + HEAD // 2 + at) <= LEVELS[1]

    return _peaks(ncc(signal, head), HEAD_MATCH, min_gap, tail_follows)


# Fractions of a frame a copy is matched at, either way of the grid: a sound played at another
# rate and heard at this one lies off its grid by up to half a frame, which costs a noise-like
# sound (a hi-hat) a third of its match; an eighth of a frame off costs it under 2%.
FRACTIONS = np.arange(-4, 5) / 8


def delayed(signal, fraction):
    """signal (n, channels) later by `fraction` of a frame, band-limited."""
    size = _fft_size(2 * len(signal))
    shift = np.exp(-2j * np.pi * fraction * np.fft.rfftfreq(size))[:, None]
    return np.fft.irfft(np.fft.rfft(signal, size, axis=0) * shift, size, axis=0)[:len(signal)]


def subframe_score(signal, shifted, k):
    """How closely the copy at frame k matches the best of `shifted`, the template delayed by each
    of FRACTIONS."""
    window = signal[k: k + len(shifted[0])]
    energy = float(np.sum(window * window))
    best = 0.0
    for late in shifted:
        late = late[:len(window)]
        denominator = energy * float(np.sum(late * late))
        if denominator > 1e-18:
            best = max(best, float(np.sum(window * late)) / np.sqrt(denominator))
    return best


def onsets(signal, template, min_gap=RATE // 20):
    """Every copy of template in signal, whole or cut in two by a break, each the strongest within
    min_gap frames: [Copy], in order, each with its match at the best fraction of a frame."""
    scores = ncc(signal, template)
    if len(scores) == 0:
        return []
    whole = _whole_copies(signal, template, scores, min_gap)
    split = _split_copies(signal, template, min_gap, whole)
    if not whole + split:
        return []
    shifted = [delayed(template, fraction) for fraction in FRACTIONS]
    return sorted(Copy(k, max(float(scores[min(k, len(scores) - 1)]),
                              subframe_score(signal, shifted, k))) for k in whole + split)
