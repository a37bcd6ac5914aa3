"""What a desktop does to a program that plays: it moves the program's stream to another sink (the
default output changed, a headset plugged in; the sink it played on went away), and it stops the
program for a while and lets it go on (a debugger, job control, a machine deep in swap)."""
import os
import re
import signal
import statistics
import time

from budget import read_stamps, taken_times, x_events
from listening import DRUM_OF_KEY, Heard, match_presses
from scenarios import (CLEAN_ONSET, check_music, check_exit, key_times_on_x, measure_breaks,
                       start_and_focus)
from session import Failed
from sound_match import RATE, rms_dbfs

PRESSES = 32            # presses timed on each side of a move or a stop
SETTLED = 1.0           # after a move or the program going on, before the drums are timed again
MUSIC_ON_MOVE = 0.5     # the music goes on on the new sink within this
MUSIC_ON_GO = 0.2       # and after the program goes on
STOPPED = 2.0           # seconds the program is stopped
QUEUE_BACK = 5.0        # its queue is back to its length within this
OTHER_SINK = "e2e-other"
STALE_AFTER = 0.1       # the break where the music goes on is told this far after it


def timed_presses(session, count):
    """Presses of Z, X, C and V at irregular gaps, as key-to-sound's: [(key, time)]."""
    keys = "xzcv"
    return [(keys[i % 4], session.press(keys[i % 4], hold=0.05, after=0.17 + 0.013 * (i % 7)))
            for i in range(count)]


def stamps_env(suite, scenario):
    """Our layer's stamps for the session (TDS_STAMPS; a program of another layer writes none),
    and the file they are written to as the program ends."""
    path = os.path.join(suite.target.artifacts, scenario, "stamps.txt")
    return {"TDS_AUDIO_TRACE": "1", "TDS_STAMPS": path}, path


class PressTimes:
    """Where each press is timed from: the moment the program took its key from its queue, by our
    layer's stamps, so that the phase of the program's loop, a wait of up to 3 ms that neither a
    move nor a stop changes, is left out; without stamps (Wine) the X server's key event; off X the
    typing tool's start."""

    def __init__(self, key_events, stamps_path):
        self.key_events = key_events
        self.stamps = read_stamps(stamps_path) if os.path.exists(stamps_path) else None

    def of(self, presses):
        if self.key_events is None:
            return [t for _, t in presses]
        x_times = x_events(presses, self.key_events)
        return x_times if self.stamps is None else taken_times(presses, x_times, self.stamps)


def delays_of(suite, scenario, heard, presses, end, where, times):
    """Checks that every press sounds its drum in `heard`; the median delay of the clean onsets,
    each from its press's time in `times` (a PressTimes)."""
    problems, found = match_presses(heard, presses, [[DRUM_OF_KEY[k]] for k, _ in presses], end)
    suite.check(scenario, f"each of {len(presses)} presses {where} sounds", not problems,
                "\n".join(problems))
    start = times.of(presses)
    delays = [presses[i][1] + f[0].delay - start[i] for i, f in found.items()
              if f and f[0].score >= CLEAN_ONSET and start[i] is not None]
    return statistics.median(delays) if len(delays) >= len(presses) // 2 else None


def check_as_prompt(suite, scenario, before, after, where):
    """The drums' median delay no more than the target's spread (1 ms for our program) later than
    before. Sooner is no fault: the margin learned over the first stretch's landings can come down
    over the next."""
    if before is None or after is None:
        suite.check(scenario, f"the drums {where} come as soon as before", False,
                    "too few clean onsets to time")
        return
    spread = suite.target.drum_time_spread
    suite.check(scenario,
                f"the drums {where} are as prompt as before (no more than {1000 * spread:.0f} ms "
                f"later)", after - before <= spread,
                f"median {1000 * after:.1f} ms, before {1000 * before:.1f} ms")
    print(f"  the drums {where}: median {1000 * after:.1f} ms, before {1000 * before:.1f} ms",
          flush=True)


def sound_from(recording, since):
    """When the recording first sounds (a 10 ms block above -60 dBFS) at or after `since`."""
    block = recording.rate // 100
    first = max(0, recording.native_frame_at(since))
    for at in range(first, len(recording.native) - block, block):
        if rms_dbfs(recording.native[at:at + block]) > -60:
            return recording.start + at / recording.rate
    return None


def check_music_back(suite, scenario, recording, since, within, what):
    back = sound_from(recording, since)
    suite.check(scenario, f"the music goes on {what} within {1000 * within:.0f} ms",
                back is not None and back - since <= within,
                "nothing was heard" if back is None else f"after {1000 * (back - since):.0f} ms")
    return back


def trace_lines(session, words):
    return [line for line in session.output().splitlines() if words in line]


def stream_moves(suite, scenario):
    """The default output changes to a sink plugged in meanwhile, at another rate than the first
    where the server lets a sink have one; then that sink goes away and the stream moves back.
    After each move the music goes on there within 0.5 s, the drums come as soon as before from
    1 s after it, and the trace says the stream moved."""
    server = suite.sound_server
    other_rate = 44100 if server.rate != 44100 else 48000
    env, stamps_path = stamps_env(suite, scenario)
    with suite.session(scenario, env=env) as s:
        key_times = key_times_on_x(suite, s, start_and_focus(s))
        if s.wait_sound() is None:
            raise Failed("nothing was heard after the start")
        time.sleep(1.6)
        first = timed_presses(s, PRESSES)
        other = server.add_sink(OTHER_SINK, other_rate)
        listener = other.recorder()
        moved = time.monotonic()
        server.set_default_sink(other.name)
        time.sleep(SETTLED)
        there = timed_presses(s, PRESSES)
        time.sleep(0.5)
        left = time.monotonic()
        there_recording = listener.stop()
        server.remove_sink(other)
        time.sleep(SETTLED)
        back = timed_presses(s, PRESSES)
        time.sleep(0.5)
        escape_at = s.x.key("key", "Escape")
        check_exit(suite, scenario, s, 0, "Escape")
        recording = s.stop_recording()
        times = PressTimes(key_times.stop() if key_times else None, stamps_path)
    suite.check(scenario, "the program runs on through both moves", True)
    heard = Heard(suite.sounds, recording)
    heard_there = Heard(suite.sounds, there_recording)
    before = delays_of(suite, scenario, heard, first, moved, "before the moves", times)
    back_to = check_music_back(suite, scenario, there_recording, moved, MUSIC_ON_MOVE,
                               f"on the sink made the default ({other.rate} Hz)")
    if back_to is not None:
        check_music(suite, scenario, heard_there, back_to, there[0][1],
                    "the music plays on the sink made the default")
    check_as_prompt(suite, scenario, before,
                    delays_of(suite, scenario, heard_there, there, left, "on the new default",
                              times),
                    "on the new default")
    check_music_back(suite, scenario, recording, left, MUSIC_ON_MOVE,
                     "on the first sink when the other goes away")
    check_as_prompt(suite, scenario, before,
                    delays_of(suite, scenario, heard, back, escape_at, "back on the first sink",
                              times),
                    "back on the first sink")
    measure_breaks(suite, heard, back[0][1], escape_at, "breaks after the moves")
    if suite.target.own_terminal_lines:
        moves = trace_lines(s, "the stream moved")
        suite.check(scenario, "the trace says the stream moved, each time", len(moves) == 2,
                    f"its lines of moves: {moves}")


def stopped_and_continued(suite, scenario):
    """SIGSTOP for 2 s while the music plays, then SIGCONT: the program runs on, the music goes
    on within 0.2 s with no burst of stale sound (what plays from then on is the music, from where
    it stopped or later), its queue is back to its length within 5 s, and the drums are as prompt
    as before within 1 s."""
    env, stamps_path = stamps_env(suite, scenario)
    with suite.session(scenario, env=env) as s:
        key_times = key_times_on_x(suite, s, start_and_focus(s))
        if s.wait_sound() is None:
            raise Failed("nothing was heard after the start")
        time.sleep(1.6)
        first = timed_presses(s, PRESSES)
        time.sleep(0.5)
        stopped = time.monotonic()
        os.killpg(s.process.pid, signal.SIGSTOP)
        time.sleep(STOPPED)
        os.killpg(s.process.pid, signal.SIGCONT)
        went_on = time.monotonic()
        time.sleep(SETTLED)
        suite.check(scenario, "the program runs on after it was stopped", s.running(),
                    f"it ended with exit code {s.process.returncode}")
        after = timed_presses(s, PRESSES)
        time.sleep(max(0.0, went_on + QUEUE_BACK + 0.5 - time.monotonic()))
        escape_at = s.x.key("key", "Escape")
        check_exit(suite, scenario, s, 0, "Escape")
        recording = s.stop_recording()
        times = PressTimes(key_times.stop() if key_times else None, stamps_path)
    heard = Heard(suite.sounds, recording)
    before = delays_of(suite, scenario, heard, first, stopped, "before the stop", times)
    back = check_music_back(suite, scenario, recording, went_on, MUSIC_ON_GO,
                            "after the program goes on")
    if back is not None:
        check_music(suite, scenario, heard, back, after[0][1],
                    "what plays when the program goes on is the music")
        # A burst of what was queued before the stop, played late, shows as a break after it.
        later = heard.breaks_between(back + STALE_AFTER, after[0][1])
        suite.check(scenario, "no stale sound: once it goes on, the music runs on unbroken",
                    not later, ", ".join(f"{1000 * b.frames / RATE:+.1f} ms at "
                                         f"{b.time - back:.2f} s after it went on" for b in later))
    measure_breaks(suite, heard, stopped, after[0][1], "breaks around the stop")
    check_as_prompt(suite, scenario, before,
                    delays_of(suite, scenario, heard, after, escape_at, "after the stop",
                              times),
                    "after the stop")
    if suite.target.own_terminal_lines:
        queues = [int(m.group(1)) for m in
                  (re.search(r"asked for (\d+)\)", line) for line in trace_lines(s, "frames queued"))
                  if m]
        if queues:
            suite.check(scenario, f"the queue is back to its length within {QUEUE_BACK:.0f} s",
                        queues[-1] == queues[0], f"the queue asked for, line by line: {queues}")


DESKTOP_SCENARIOS = [("stream-moves", stream_moves), ("stopped-and-continued", stopped_and_continued)]
