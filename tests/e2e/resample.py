"""A recording made at the sink's rate, heard at the kit's: band-limited resampling by FFT, in
overlapping chunks so that a long recording needs little memory. Each chunk's ends, where the FFT
takes the chunk for one period of a loop, are cut away; what is kept joins sample for sample."""
from math import gcd

import numpy as np

from sound_match import runs

CHUNK = 256      # a chunk kept, in whole steps of the two rates' ratio (steps of 160 input frames
MARGIN = 64      # from 48000 to 44100 Hz); a margin cut away on each side, likewise


def resample(frames, from_rate, to_rate):
    """frames (n, channels) at from_rate as frames at to_rate: the same times, nothing of them
    above the lower rate's Nyquist frequency."""
    if from_rate == to_rate:
        return frames
    g = gcd(from_rate, to_rate)
    step_in, step_out = from_rate // g, to_rate // g
    steps = len(frames) // step_in
    out = np.zeros((steps * step_out, frames.shape[1]))
    padded = np.concatenate([np.zeros((MARGIN * step_in, frames.shape[1])),
                             frames[:steps * step_in],
                             np.zeros(((MARGIN + CHUNK) * step_in, frames.shape[1]))])
    for first in range(0, steps, CHUNK):
        part = padded[first * step_in:(first + CHUNK + 2 * MARGIN) * step_in]
        n_in, n_out = len(part), len(part) * step_out // step_in
        spectrum = np.fft.rfft(part, axis=0)
        bins = n_out // 2 + 1
        kept = np.zeros((bins, frames.shape[1]), dtype=complex)
        kept[:min(bins, len(spectrum))] = spectrum[:bins]
        if n_out % 2 == 0 and n_out < n_in:
            kept[-1] = kept[-1].real   # the Nyquist bin of the shorter one, as irfft takes it
        whole = np.fft.irfft(kept, n_out, axis=0) * (n_out / n_in)
        take = min(CHUNK, steps - first) * step_out
        at = first * step_out
        out[at:at + take] = whole[MARGIN * step_out:MARGIN * step_out + take]
    return out


def resample_mask(mask, from_rate, to_rate, length):
    """A mask of frames at from_rate as one of `length` frames at to_rate: every frame at to_rate
    that lies within a marked run, from the one at or before its start to the one at or after its
    end."""
    out = np.zeros(length, dtype=bool)
    for a, b in runs(mask):
        out[a * to_rate // from_rate:min(-(-b * to_rate // from_rate), length)] = True
    return out
