"""The rate conversion as a listener gets it, heard at the sink's own rate: the program plays a
pure tone in place of the music, and the strongest other component of what the sink played is
measured against the tone; and the same tone through ten drum presses, each a rewrite of the queue
where the output keeps one, stays whole sample for sample."""
import time

import numpy as np

from hostile import wav_bytes
from listening import DRUM_OF_KEY, sink_silence
from scenarios import start_and_focus
from session import Failed

PURE_DB = 100.0    # every other component at least this far below the tone
# Source rate and frequency, from every rate a sound commonly comes in: a one-second loop of whole
# cycles, so the output repeats every second, whatever its rate. A tone of few samples per period
# carries its own 16-bit rounding in a few components (1000 Hz at 8000 Hz: one 97 dB down,
# whatever plays it): the other rates' tones are of a frequency prime to them, which spreads it
# thin.
TONES = [(22050, 1000), (11025, 3000), (8000, 997), (16000, 1999), (32000, 2999), (44100, 4001),
         (48000, 5003), (96000, 7001)]
PERIODS = 3        # seconds of the recording measured, whole periods of the output
SETTLE = 1.0       # seconds after the first sound before the measured part
PRESSES = 10       # drum presses the music must come through whole
WHOLE_LSB = 50     # no sample further than this from the tone, in 16-bit units
SILENT_DRUM = wav_bytes(1, 44100, 16, bytes(2 * 44100 // 4))   # a quarter of a second of silence


def tone_wav(rate, hz):
    """A one-second loop of a half-scale sine at hz, 16-bit mono at rate."""
    samples = np.round(16384 * np.sin(2 * np.pi * hz * np.arange(rate) / rate)).astype("<i2")
    return wav_bytes(1, rate, 16, samples.tobytes())


def unbroken_periods(frames, periods, rate):
    """The first run of `periods` whole output periods (seconds) in which the output never ran
    dry, or None."""
    length = periods * rate
    broken = np.flatnonzero(sink_silence(frames))
    start = 0
    for b in broken:
        if b - start >= length:
            break
        start = b + 1
    return frames[start:start + length] if len(frames) - start >= length else None


def strongest_other_db(frames, hz, rate):
    """How far below the tone the strongest other component of each channel is, the worse of the
    two: over whole periods every component falls on its own bin."""
    worst = np.inf
    for channel in frames.T:
        power = np.abs(np.fft.rfft(channel)) ** 2
        tone = hz * len(channel) // rate
        others = np.delete(power, tone)
        worst = min(worst, 10 * np.log10(power[tone] / max(others.max(), 1e-300)))
    return worst


def off_the_tone(frames, hz, rate):
    """Each sample's distance, in 16-bit units, from the sine at hz that fits each channel best."""
    n = np.arange(len(frames))
    basis = np.stack([np.sin(2 * np.pi * hz * n / rate), np.cos(2 * np.pi * hz * n / rate)], axis=1)
    fit = basis @ np.linalg.lstsq(basis, frames, rcond=None)[0]
    return np.abs(frames - fit) * 32768


def measured_part(recording, start, periods):
    """`periods` seconds of what the sink played from `start` on, at the sink's rate, unbroken."""
    part = recording.native[recording.native_frame_at(start):]
    return unbroken_periods(part, periods, recording.rate)


def tone_purity(suite, scenario):
    for rate, hz in TONES:
        with suite.session(scenario, replace={"bgm.wav": tone_wav(rate, hz)}) as s:
            start_and_focus(s)
            heard_from = s.wait_sound()
            if heard_from is None:
                raise Failed("nothing was heard after the start")
            time.sleep(SETTLE + PERIODS + 1.0)
            recording = s.stop_recording()
        measured = measured_part(recording, heard_from + SETTLE, PERIODS)
        if not suite.check(scenario, f"{PERIODS} s of the {hz} Hz tone from {rate} Hz play "
                           "unbroken", measured is not None, "the output ran dry in every stretch"):
            continue
        db = strongest_other_db(measured, hz, recording.rate)
        suite.check(scenario, f"every other component is at least {PURE_DB:.0f} dB below the "
                    f"{hz} Hz tone from {rate} Hz", db >= PURE_DB, f"the strongest is {db:.1f} dB below")
        print(f"  {hz} Hz from {rate} Hz, heard at {recording.rate} Hz: the strongest other "
              f"component {db:.1f} dB below the tone", flush=True)


def music_through_rewrites(suite, scenario):
    """The music a pure tone, every drum silent: ten presses of X, each a rewrite of the queue on
    PulseAudio, leave it whole, sample for sample, and pure."""
    rate, hz = 44100, 997
    silent = {f"{drum}.wav": SILENT_DRUM for drum in DRUM_OF_KEY.values()}
    with suite.session(scenario, replace={"bgm.wav": tone_wav(rate, hz), **silent}) as s:
        start_and_focus(s)
        if s.wait_sound() is None:
            raise Failed("nothing was heard after the start")
        time.sleep(SETTLE)
        first = time.monotonic()
        for _ in range(PRESSES):
            s.press("x", hold=0.05, after=0.2)
        time.sleep(max(0.0, first + PERIODS + 0.5 - time.monotonic()))
        recording = s.stop_recording()
    measured = measured_part(recording, first, PERIODS)
    if not suite.check(scenario, f"the {hz} Hz music plays unbroken through {PRESSES} presses",
                       measured is not None, "the output ran dry"):
        return
    off = off_the_tone(measured, hz, recording.rate)
    wrong = int(np.sum(np.any(off > WHOLE_LSB, axis=1)))
    suite.check(scenario, f"no sample of the music is more than {WHOLE_LSB} LSB off the tone "
                f"through {PRESSES} presses", wrong == 0,
                f"{wrong} of {len(off)} frames are, at most {off.max():.0f} LSB off")
    db = strongest_other_db(measured, hz, recording.rate)
    suite.check(scenario, f"every other component is at least {PURE_DB:.0f} dB below the music's "
                f"tone through {PRESSES} presses", db >= PURE_DB, f"the strongest is {db:.1f} dB below")
    print(f"  {hz} Hz from {rate} Hz through {PRESSES} presses, heard at {recording.rate} Hz: "
          f"at most {off.max():.1f} LSB off the tone, {wrong} frames more than {WHOLE_LSB}; the "
          f"strongest other component {db:.1f} dB below", flush=True)


# Run only when named: measurements of a quality the mixer's own tests hold.
MEASURE_SCENARIOS = [("tone-purity", tone_purity), ("music-through-rewrites", music_through_rewrites)]
