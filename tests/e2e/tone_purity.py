"""The rate conversion as a listener gets it: the program plays a pure tone at a lower rate in
place of the music, and the strongest other component of what the sink played is measured against
the tone."""
import time

import numpy as np

from hostile import wav_bytes
from listening import sink_silence
from scenarios import start_and_focus
from session import Failed
from sound_match import RATE

PURE_DB = 100.0    # every other component at least this far below the tone
# Source rate and frequency, from every rate a sound commonly comes in: a one-second loop of whole
# cycles, so the output repeats every RATE frames. A tone of few samples per period carries its
# own 16-bit rounding in a few components (1000 Hz at 8000 Hz: one 97 dB down, whatever plays
# it): the other rates' tones are of a frequency prime to them, which spreads it thin.
TONES = [(22050, 1000), (11025, 3000), (8000, 997), (16000, 1999), (32000, 2999), (44100, 4001),
         (48000, 5003), (96000, 7001)]
PERIODS = 3        # seconds of the recording measured, whole periods of the output
SETTLE = 1.0       # seconds after the first sound before the measured part


def tone_wav(rate, hz):
    """A one-second loop of a half-scale sine at hz, 16-bit mono at rate."""
    samples = np.round(16384 * np.sin(2 * np.pi * hz * np.arange(rate) / rate)).astype("<i2")
    return wav_bytes(1, rate, 16, samples.tobytes())


def unbroken_periods(frames, periods):
    """The first run of `periods` whole output periods in which the output never ran dry, or
    None."""
    length = periods * RATE
    broken = np.flatnonzero(sink_silence(frames))
    start = 0
    for b in broken:
        if b - start >= length:
            break
        start = b + 1
    return frames[start:start + length] if len(frames) - start >= length else None


def strongest_other_db(frames, hz):
    """How far below the tone the strongest other component of each channel is, the worse of the
    two: over whole periods every component falls on its own bin."""
    worst = np.inf
    for channel in frames.T:
        power = np.abs(np.fft.rfft(channel)) ** 2
        tone = hz * len(channel) // RATE
        others = np.delete(power, tone)
        worst = min(worst, 10 * np.log10(power[tone] / max(others.max(), 1e-300)))
    return worst


def tone_purity(suite, scenario):
    for rate, hz in TONES:
        with suite.session(scenario, replace={"bgm.wav": tone_wav(rate, hz)}) as s:
            start_and_focus(s)
            heard_from = s.wait_sound()
            if heard_from is None:
                raise Failed("nothing was heard after the start")
            time.sleep(SETTLE + PERIODS + 1.0)
            recording = s.stop_recording()
        part = recording.frames[recording.frame_at(heard_from + SETTLE):]
        measured = unbroken_periods(part, PERIODS)
        if not suite.check(scenario, f"{PERIODS} s of the {hz} Hz tone from {rate} Hz play "
                           "unbroken", measured is not None, "the output ran dry in every stretch"):
            continue
        db = strongest_other_db(measured, hz)
        suite.check(scenario, f"every other component is at least {PURE_DB:.0f} dB below the "
                    f"{hz} Hz tone from {rate} Hz", db >= PURE_DB, f"the strongest is {db:.1f} dB below")
        print(f"  {hz} Hz from {rate} Hz: the strongest other component {db:.1f} dB below the tone",
              flush=True)


# Run only when named: a measurement of a quality the mixer's own tests hold.
MEASURE_SCENARIOS = [("tone-purity", tone_purity)]
