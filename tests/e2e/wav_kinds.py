"""Sound files of the kinds real tools write, made by those tools at test time: 32-bit floats as
sox writes them (the float tag) at 22050 and 44100 Hz, mono and stereo, and as libsndfile writes
them (the extensible header with the float sub-format), each heard at the level it holds; and
mu-law, A-law, MS ADPCM and 64-bit floats, whose slots stay silent (played as their bytes, each
would be noise near full scale)."""
import os
import struct
import subprocess
import tempfile
import time

import numpy as np

from scenarios import START_MARKER, check_exit, check_log, start_and_focus
from session import Failed

TONE_SECONDS = 0.4
MUSIC_SECONDS = 1.0
LEVEL_TOLERANCE_DB = 0.5
KEY_WINDOW = 0.65    # seconds after a key within which its sound is heard whole

# What sox writes for each kind, and the format tag its file then holds.
SOX_KINDS = {
    "float": (["-e", "floating-point", "-b", "32"], 3),
    "64-bit float": (["-e", "floating-point", "-b", "64"], 3),
    "mu-law": (["-e", "u-law"], 7),
    "A-law": (["-e", "a-law"], 6),
    "MS ADPCM": (["-e", "ms-adpcm"], 2),
}
EXTENSIBLE = 0xFFFE


def tone(rate, hz, levels, seconds=TONE_SECONDS):
    """A sine, one channel per level (peak, full scale 1.0), as float32."""
    t = np.arange(int(seconds * rate)) / rate
    return np.stack([level * np.sin(2 * np.pi * hz * t) for level in levels], axis=1).astype("<f4")


def write_kind(path, frames, rate, kind):
    """Writes frames in kind: one of SOX_KINDS by sox, "extensible float" by libsndfile's
    sndfile-convert from sox's float file. Returns the format tag the file's header holds."""
    with tempfile.TemporaryDirectory() as scratch:
        raw = os.path.join(scratch, "source.raw")
        frames.tofile(raw)
        source = ["-t", "raw", "-r", str(rate), "-c", str(frames.shape[1]), "-e", "floating-point",
                  "-b", "32", "-L", raw]
        if kind == "extensible float":
            plain = os.path.join(scratch, "plain.wav")
            subprocess.run(["sox"] + source + SOX_KINDS["float"][0] + [plain], check=True)
            wavex = os.path.join(scratch, "out.wavex")
            subprocess.run(["sndfile-convert", "-float32", plain, wavex], check=True,
                           stdout=subprocess.DEVNULL)
            os.replace(wavex, path)
        else:
            subprocess.run(["sox"] + source + SOX_KINDS[kind][0] + [path], check=True)
    with open(path, "rb") as f:
        head = f.read(22)
    return struct.unpack("<H", head[20:22])[0] if head[12:16] == b"fmt " else None


def expected_tag(kind):
    return EXTENSIBLE if kind == "extensible float" else SOX_KINDS[kind][1]


def make_files(suite, scenario, folder, sounds):
    """sounds: file name -> (kind, rate, frames). Checks that each file's header is of its kind."""
    wrong = []
    for name, (kind, rate, frames) in sounds.items():
        tag = write_kind(os.path.join(folder, name), frames, rate, kind)
        if tag != expected_tag(kind):
            wrong.append(f"{name}: format tag {tag}, expected {expected_tag(kind)} for {kind}")
    suite.check(scenario, "the tools wrote each file in its kind", not wrong, "\n".join(wrong))


def peaks_dbfs(recording, start, end):
    """The peak of each channel of the recording between two times, in dBFS."""
    a, b = max(0, recording.frame_at(start)), max(0, recording.frame_at(end))
    part = recording.frames[a:b]
    if len(part) == 0:
        return [-200.0, -200.0]
    return [20 * np.log10(max(float(np.max(np.abs(part[:, ch]))), 1e-10)) for ch in range(2)]


def source_dbfs(frames):
    """The peak each output channel plays a source at: a mono source's in both."""
    per_channel = [20 * np.log10(float(np.max(np.abs(frames[:, ch])))) for ch in range(frames.shape[1])]
    return per_channel * 2 if len(per_channel) == 1 else per_channel


def describe(levels):
    return ", ".join(f"{side} {level:.2f} dBFS" for side, level in zip(("left", "right"), levels))


def check_level(suite, scenario, what, heard, expected):
    near = all(abs(h - e) <= LEVEL_TOLERANCE_DB for h, e in zip(heard, expected))
    detail = f"heard {describe(heard)}; the file holds {describe(expected)}"
    suite.check(scenario, what, near, f"{detail} (within {LEVEL_TOLERANCE_DB} dB expected)")
    print(f"  {what}: {detail}", flush=True)


def press_each(session):
    """Presses X, Z, C and V once each; [(key, time)]."""
    return [(key, session.press(key, after=0.7)) for key in "xzcv"]


def end_run(suite, scenario, session):
    check_exit(suite, scenario, session, 0, "Escape")
    time.sleep(0.3)
    recording = session.stop_recording()
    check_log(suite, scenario, session, [START_MARKER], "only the start marker")
    return recording


# Each drum key and its file: a float kind, its rate and its tone (peaks of each channel).
FLOAT_DRUMS = {
    "z": ("bass.wav", 22050, tone(22050, 700, [0.5])),
    "x": ("snare.wav", 22050, tone(22050, 1100, [0.4, 0.2])),
    "c": ("closehihat.wav", 44100, tone(44100, 1300, [0.3])),
    "v": ("openhihat.wav", 44100, tone(44100, 900, [0.25, 0.5])),
}


def float_wav(suite, scenario):
    """sox's 32-bit float files for the drums, mono and stereo at 22050 and 44100 Hz, and no
    music: each key plays its tone at the level its file holds, in each channel."""
    with suite.session(scenario, files=()) as s:
        make_files(suite, scenario, s.folder,
                   {name: ("float", rate, frames) for name, rate, frames in FLOAT_DRUMS.values()})
        start_and_focus(s)
        time.sleep(suite.settle)
        presses = press_each(s)
        s.x.key("key", "Escape")
        recording = end_run(suite, scenario, s)
    for key, t in presses:
        name, rate, frames = FLOAT_DRUMS[key]
        kind = f"{'mono' if frames.shape[1] == 1 else 'stereo'} {rate} Hz"
        check_level(suite, scenario, f"{key.upper()} plays {name}, {kind}, at its level",
                    peaks_dbfs(recording, t, t + KEY_WINDOW), source_dbfs(frames))


REFUSED_DRUMS = {"z": ("bass.wav", "mu-law", 8000), "x": ("snare.wav", "A-law", 8000),
                 "c": ("closehihat.wav", "64-bit float", 44100),
                 "v": ("openhihat.wav", "MS ADPCM", 22050)}


def extensible_and_companded_wav(suite, scenario):
    """bgm.wav in libsndfile's extensible float header: it loops at the level it holds. The
    drums mu-law, A-law, 64-bit floats and MS ADPCM at full scale: each key is silent, and only
    the music is heard after it."""
    music = tone(44100, 500, [0.1, 0.05], MUSIC_SECONDS)   # whole periods: it loops seamlessly
    sounds = {"bgm.wav": ("extensible float", 44100, music)}
    for name, kind, rate in REFUSED_DRUMS.values():
        sounds[name] = (kind, rate, tone(rate, 1000, [0.9]))
    with suite.session(scenario, files=()) as s:
        make_files(suite, scenario, s.folder, sounds)
        start_and_focus(s)
        music_from = s.wait_sound()
        if music_from is None:
            raise Failed("nothing was heard after the start")
        time.sleep(2 * MUSIC_SECONDS + 0.5)
        presses = press_each(s)
        s.x.key("key", "Escape")
        recording = end_run(suite, scenario, s)
    expected = source_dbfs(music)
    check_level(suite, scenario, "the music plays at its level",
                peaks_dbfs(recording, music_from + 0.1, music_from + MUSIC_SECONDS - 0.1), expected)
    check_level(suite, scenario, "the music loops at its level",
                peaks_dbfs(recording, music_from + MUSIC_SECONDS + 0.3, presses[0][1]), expected)
    for key, t in presses:
        name, kind, _ = REFUSED_DRUMS[key]
        heard = peaks_dbfs(recording, t, t + KEY_WINDOW)
        quiet = all(h <= e + LEVEL_TOLERANCE_DB for h, e in zip(heard, expected))
        detail = f"heard {describe(heard)} after the key; the music alone peaks at {describe(expected)}"
        suite.check(scenario, f"{key.upper()} ({name}, {kind}) is silent: only the music is heard",
                    quiet, detail)
        print(f"  {key.upper()}: {detail}", flush=True)


WAV_KIND_SCENARIOS = [
    ("float-wav", float_wav),
    ("extensible-and-companded-wav", extensible_and_companded_wav),
]
