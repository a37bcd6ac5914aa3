"""Scenarios of a hostile working folder: sound files that are no sound files (a FIFO, a folder, a
symbolic link loop, random bytes, an empty file), formats no device plays, a 200 MB music file,
and a DEBUG.TXT that is a folder, read-only, a symbolic link or another user's. The program must
start, run and end as usual, with each unusable slot silent, and the old log deleted or, where it
cannot be, this run appended to it or dropped."""
import os
import random
import re
import shutil
import stat
import struct
import subprocess
import time
import wave

from listening import DRUM_OF_KEY
from scenarios import (START_MARKER, WINDOW_ERROR_RECORD, check_exit, check_log, check_music,
                       check_silent, drum_round, start_and_focus)
from session import AS_NOBODY, KIT_FILES, Failed

OLD_LOG = b"[2001/01/01 00:00:00.000] << Log Clear >>\r\nold run\r\n"
BIG_MUSIC_BYTES = 200 * 1000 * 1000


def kit_samples(suite, name):
    """The sample bytes of one of the kit's files (all 44100 Hz, 16-bit stereo)."""
    with wave.open(os.path.join(suite.kit, name), "rb") as f:
        return f.readframes(f.getnframes())


def wav_bytes(channels, rate, bits, samples, declared=None):
    """A canonical RIFF/WAVE file; declared: the data chunk's size when it is to lie."""
    align = channels * bits // 8 & 0xFFFF
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * align & 0xFFFFFFFF, align, bits)
    size = len(samples) if declared is None else declared
    head = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", size)
    return b"RIFF" + struct.pack("<I", len(head) + size & 0xFFFFFFFF) + head + samples


def check_only_music_after_keys(suite, scenario, heard, presses, music_from):
    """Once bgm.wav is taken out, what is left after each key stays well below a drum's level
    (-22 dBFS for the snare of this kit): a slot that played its bytes as noise would show."""
    baseline = heard.rest_dbfs(music_from, presses[0][1])
    limit = max(-27.0, baseline + 10.0)
    loud = [f"{key.upper()}: {heard.rest_dbfs(t, t + 0.35):.1f} dBFS"
            for key, t in presses if heard.rest_dbfs(t, t + 0.35) >= limit]
    suite.check(scenario, "after each key only the music is heard", not loud,
                f"left once bgm.wav is taken out, in the 350 ms after the key: {', '.join(loud)} "
                f"(expected below {limit:.1f} dBFS; the music alone leaves {baseline:.1f} dBFS)")


def unusable_files(suite, scenario):
    """bgm.wav a FIFO nobody writes to (it once held the program in its first load), the drums a
    folder, a symbolic link loop, random bytes and an empty file: nothing plays, all else works."""
    with suite.session(scenario, files=()) as s:
        os.mkfifo(os.path.join(s.folder, "bgm.wav"))
        os.mkdir(os.path.join(s.folder, "snare.wav"))
        os.symlink("closehihat.wav", os.path.join(s.folder, "closehihat.wav"))
        with open(os.path.join(s.folder, "openhihat.wav"), "wb") as f:
            f.write(random.Random(9).randbytes(65536))
        open(os.path.join(s.folder, "bass.wav"), "wb").close()
        start_and_focus(s)
        shown = time.monotonic()
        time.sleep(suite.settle)
        heard, presses = drum_round(suite, scenario, s, {k: [] for k in DRUM_OF_KEY})
        check_log(suite, scenario, s, [START_MARKER], "only the start marker")
        suite.check(scenario, "bgm.wav is still a FIFO",
                    stat.S_ISFIFO(os.lstat(os.path.join(s.folder, "bgm.wav")).st_mode))
    check_silent(suite, scenario, heard, shown, presses[-1][1] + 0.7, "nothing plays")


# Wine 8's DirectSound takes a buffer of 100000000 samples a second or more (tried up to
# 4294967295) and divides by zero when it plays it, which ends the program; a rate of 0 it refuses.
WINE_CRASHING_RATE = 100000000


def absurd_formats(suite, scenario):
    """Drums whose formats no device plays: 65535 channels, 4294967295 samples a second (0 on
    Wine), 7-bit samples, and a data chunk declaring 1 GB in a file of 100 bytes. The music
    plays; each drum key is silent."""
    rate = 0xFFFFFFFF
    if suite.target.name == "wine":
        rate = 0
        suite.note(scenario, f"Wine's DirectSound accepts a sound of {WINE_CRASHING_RATE} samples "
                   "a second or more and divides by zero when it plays, which ends the program: "
                   "checked instead with a rate of 0")
    replace = {
        "bass.wav": wav_bytes(65535, 44100, 16, kit_samples(suite, "bass.wav")),
        "snare.wav": wav_bytes(2, rate, 16, kit_samples(suite, "snare.wav")),
        "closehihat.wav": wav_bytes(2, 44100, 7, kit_samples(suite, "closehihat.wav")),
        "openhihat.wav": wav_bytes(2, 44100, 16, kit_samples(suite, "openhihat.wav")[:56],
                                   declared=1 << 30),
    }
    assert len(replace["openhihat.wav"]) == 100
    with suite.session(scenario, replace=replace) as s:
        start_and_focus(s)
        music_from = s.wait_sound()
        if music_from is None:
            raise Failed("nothing was heard after the start")
        time.sleep(1.6)
        heard, presses = drum_round(suite, scenario, s, {k: [] for k in DRUM_OF_KEY})
        check_log(suite, scenario, s, [START_MARKER], "only the start marker")
    check_music(suite, scenario, heard, music_from, presses[-1][1] + 0.7, "the music plays")
    check_only_music_after_keys(suite, scenario, heard, presses, music_from)


def big_music(suite, scenario):
    """bgm.wav of 200 MB (the kit's loop over and over, 19 minutes): loaded whole, it plays from
    its start, the drums play over it, and Escape ends the program."""
    loop = kit_samples(suite, "bgm.wav")
    repeats = -(-BIG_MUSIC_BYTES // len(loop))
    with suite.session(scenario, files=[f for f in KIT_FILES if f != "bgm.wav"]) as s:
        path = os.path.join(s.folder, "bgm.wav")
        try:
            with open(path, "wb") as f:
                f.write(wav_bytes(2, 44100, 16, b"", declared=len(loop) * repeats))
                for _ in range(repeats):
                    f.write(loop)
            suite.check(scenario, f"bgm.wav holds {os.path.getsize(path) / 1e6:.0f} MB",
                        os.path.getsize(path) >= BIG_MUSIC_BYTES)
            start_and_focus(s)
            music_from = s.wait_sound()
            if music_from is None:
                raise Failed("nothing was heard after the start")
            time.sleep(1.6)
            heard, presses = drum_round(suite, scenario, s,
                                        {k: [d] for k, d in DRUM_OF_KEY.items()})
            check_log(suite, scenario, s, [START_MARKER], "only the start marker")
        finally:
            if os.path.exists(path):
                os.remove(path)   # 200 MB less in the build folder
    check_music(suite, scenario, heard, music_from, presses[0][1], "the music plays")


def log_is_a_folder(suite, scenario):
    """DEBUG.TXT is a folder: the program runs as usual, and the folder is left as it was."""
    with suite.session(scenario) as s:
        log = os.path.join(s.folder, "DEBUG.TXT")
        os.mkdir(log)
        with open(os.path.join(log, "old.txt"), "wb") as f:
            f.write(OLD_LOG)
        start_and_focus(s)
        if s.wait_sound() is None:
            raise Failed("nothing was heard after the start")
        s.x.key("key", "Escape")
        check_exit(suite, scenario, s, 0, "Escape")
        kept = os.listdir(log) == ["old.txt"]
        with open(os.path.join(log, "old.txt"), "rb") as f:
            kept = kept and f.read() == OLD_LOG
        suite.check(scenario, "DEBUG.TXT is still a folder holding only what it held",
                    os.path.isdir(log) and kept, f"it holds {os.listdir(log)}")


def read_only_log(suite, scenario):
    """An old DEBUG.TXT without write permission, the program run as root (as the suite runs).
    Both targets refuse to delete a read-only file whoever asks. The Linux program refuses to
    write to it as well, as Windows refuses an administrator, and keeps it as it was; Wine run as
    root appends this run to it. (Run by a user the file's modes bind, both keep the file and drop
    the records: the unit tests show that.)"""
    with suite.session(scenario) as s:
        log = os.path.join(s.folder, "DEBUG.TXT")
        with open(log, "wb") as f:
            f.write(OLD_LOG)
        os.chmod(log, 0o444)
        start_and_focus(s)
        if s.wait_sound() is None:
            raise Failed("nothing was heard after the start")
        s.x.key("key", "Escape")
        check_exit(suite, scenario, s, 0, "Escape")
        if suite.target.name == "wine":
            suite.note(scenario, "Wine run as root writes to a read-only file, which Windows "
                       "refuses even to an administrator: this run is appended to the old log")
            check_log(suite, scenario, s, [re.escape(OLD_LOG), START_MARKER],
                      "the old run, then the start marker of this run")
        else:
            check_log(suite, scenario, s, [re.escape(OLD_LOG)], "the old run alone, as it was")


def linked_log(suite, scenario):
    """DEBUG.TXT a symbolic link to a file outside the working folder, and one to no file. The
    Linux program deletes the link itself, as Windows deletes a link and not what it names, and
    logs into a DEBUG.TXT of its own in the folder: the file elsewhere stays as it was, and none
    is made where the dangling link points. Wine 8 deletes the file the link names and writes the
    new log through the link, there; for a dangling link it makes that file."""
    elsewhere = os.path.join(suite.target.artifacts, scenario, "elsewhere")
    for case in ("a file elsewhere", "no file"):
        shutil.rmtree(elsewhere, ignore_errors=True)
        os.makedirs(elsewhere)
        named = os.path.join(elsewhere, "named.txt")
        if case == "a file elsewhere":
            with open(named, "wb") as f:
                f.write(OLD_LOG)
        with suite.session(os.path.join(scenario, case.replace(" ", "-"))) as s:
            log = os.path.join(s.folder, "DEBUG.TXT")
            os.symlink(named, log)
            start_and_focus(s)
            if s.wait_sound() is None:
                raise Failed("nothing was heard after the start")
            s.x.key("key", "Escape")
            check_exit(suite, scenario, s, 0, f"Escape, DEBUG.TXT a link to {case},")
            there = contents(named)
            if suite.target.name == "wine":
                suite.note(scenario, f"Wine 8, DEBUG.TXT a link to {case}: it writes the new log "
                           "through the link, outside the working folder" +
                           (", in place of that file" if case == "a file elsewhere" else ""))
                suite.check(scenario, f"a link to {case}: Wine writes the new log where the link "
                            "points", os.path.islink(log) and there is not None
                            and re.fullmatch(START_MARKER, there),
                            f"the file the link names holds {there!r}")
                continue
            suite.check(scenario, f"a link to {case}: the link is gone and the folder's own "
                        "DEBUG.TXT takes the log", not os.path.islink(log), "DEBUG.TXT is a link")
            check_log(suite, scenario, s, [START_MARKER], "the start marker")
            expected = OLD_LOG if case == "a file elsewhere" else None
            suite.check(scenario, f"a link to {case}: " + (
                "the file it names is left as it was" if expected else "no file is made there"),
                there == expected, f"{named} holds {there!r}")


def other_users_log(suite, scenario):
    """An old DEBUG.TXT of root's that only root may write (0200), in a folder everyone may write,
    the program run by another user (nobody) and ending at once for want of a display. The Linux
    program deletes it, as Windows deletes a file the folder lets a user delete, and logs afresh;
    Wine 8, which cannot open the file to delete it, keeps it and logs nothing."""
    if os.geteuid() != 0:
        suite.note(scenario, "another user's log is tried when the suite runs as root")
        return
    with suite.session(scenario) as s:
        os.chmod(s.folder, 0o777)
        log = os.path.join(s.folder, "DEBUG.TXT")
        with open(log, "wb") as f:
            f.write(OLD_LOG)
        os.chmod(log, 0o200)
        s.command = AS_NOBODY + suite.target.command()
        home = os.path.join(suite.target.artifacts, scenario + "-home")
        if suite.target.name == "wine":
            s.env = {"HOME": home, "WINEPREFIX": os.path.join(home, "prefix")}
            make_home_of_nobody(home, {**os.environ, **suite.target.env(), **s.env})
        s.start(unset=("DISPLAY", "WAYLAND_DISPLAY"))
        check_exit(suite, scenario, s, 255, "no display (exit code -1)")
        if suite.target.name == "wine":
            subprocess.run(AS_NOBODY + ["wineserver", "-k"], env=dict(os.environ, **s.env),
                           capture_output=True, timeout=60)
            suite.note(scenario, "Wine 8 keeps another user's log that only its owner may write, "
                       "and logs nothing")
            kept = contents(log)
            suite.check(scenario, "Wine keeps the old log as it was", kept == OLD_LOG
                        and os.stat(log).st_uid == 0, f"DEBUG.TXT holds {kept!r}")
            return
        owner = os.stat(log).st_uid if os.path.exists(log) else None
        suite.check(scenario, "the old log is deleted: DEBUG.TXT is the program's user's",
                    owner == 65534, f"owned by {owner}" if owner is not None else "no DEBUG.TXT")
        check_log(suite, scenario, s, [START_MARKER, WINDOW_ERROR_RECORD],
                  "this run's start marker and window error record alone")


def contents(path):
    """The bytes of a file, or None when there is none."""
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def make_home_of_nobody(home, env):
    """A home for nobody with a Wine prefix of its own (Wine refuses a prefix another user owns)."""
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home)
    os.chown(home, 65534, 65534)
    subprocess.run(AS_NOBODY + ["wineboot", "-i"], env={k: v for k, v in env.items()
                                                       if k != "DISPLAY"},
                   capture_output=True, timeout=300, check=True)


HOSTILE_SCENARIOS = [
    ("unusable-files", unusable_files),
    ("absurd-formats", absurd_formats),
    ("big-music", big_music),
    ("log-is-a-folder", log_is_a_folder),
    ("read-only-log", read_only_log),
    ("linked-log", linked_log),
    ("other-users-log", other_users_log),
]
