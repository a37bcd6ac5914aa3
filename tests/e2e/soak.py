"""The soak: a storm of key presses against one start of the program, as a drummer at their
fastest would play it and faster. Runs of about 20 presses a second (single keys, chords, keys
held while others are played, now and then a key that is no drum) alternate with bursts sent
faster than the program's loop takes messages. Checked: every press of the runs is heard, the
program's memory stays flat, it reports no error, and Escape is honoured within a second.
Measured: how many messages a second the program's loop takes when keys come faster than that,
and so how long one of its passes takes."""
import io
import json
import os
import random
import re
import statistics
import subprocess
import time
import wave

import numpy as np

from dense_listening import PressListener, SinkClock
from listening import DRUM_OF_KEY
from scenarios import start_and_focus
from session import Failed
from sound_match import RATE, read_wav, rms_dbfs

RUN_PRESSES = 40          # presses in a run at a human drummer's pace
RUN_GAP = (0.040, 0.060)  # seconds between presses of a run: about 20 a second
TAP = (0.015, 0.030)      # seconds a key is held down in a run
HELD = (0.3, 1.5)         # seconds a held key stays down while others are played
BURST = (10, 30)          # presses sent in one go, faster than the loop takes them
# Milliseconds from key to key in a burst, 500 presses a second: of keys pressed and released all
# within one millisecond (xdotool with no delay), SDL passes on most releases not at all.
BURST_DELAY_MS = 2
DRAIN = 0.8               # seconds after a burst for the program to work off its queue
OTHER_KEYS = ("a", "q", "space", "1")   # keys that are no drum
HEARD_WITHIN = 0.3        # seconds from the key-down by which its drum must have started
QUIET_MUSIC_DB = -40.0    # the soak's music against the kit's
RSS_EVERY = 5.0           # seconds between two readings of the program's memory
RSS_GROWTH_MB = 4.0       # memory may grow this much from its first minute to the end, beyond
                          # the freed blocks that a memory checker keeps back
ESCAPE_WITHIN = 1.0       # seconds from Escape to silence
EXIT_TIMEOUT = 300        # seconds for the process to end after Escape (Valgrind checks for leaks)
QUEUE_PRESSES = (50, 150)  # presses of a non-drum key sent at once before one Z, to time the queue
QUEUE_PROBE_PRESSES = 2 * (sum(QUEUE_PRESSES) + 2) + RUN_PRESSES
PROBE_SPACING = 4.5       # seconds from one probe's first key to the next's
# Seconds from a probe's first key within which its Z must sound, and where it alone is looked
# for: the next probe's keys come later, and the one before's Z came before it (its 150 presses
# take the loop 1.4 to 1.6 s on every target).
QUEUE_WITHIN = 3.0
MESSAGES_PER_PRESS = 3    # key down, the character TranslateMessage posts, key up
RATES_AGREE = 0.10        # the two pairs of probes' rates may differ by this share of the lower
SANITIZER_REPORT = re.compile(r"ERROR: (Address|Leak)Sanitizer|runtime error:|"
                              r"ERROR SUMMARY: [1-9]|definitely lost: [1-9]")


class Press:
    """One press of a run: the keys that went down together, when, and the drums expected."""

    def __init__(self, keys, at):
        self.keys = keys
        self.at = at
        self.drums = [DRUM_OF_KEY[k] for k in keys if k in DRUM_OF_KEY]


class Storm:
    """Sends the keys with xdotool, one process for each press (down, hold, up), started on time
    without waiting for the one before."""

    def __init__(self, session, seed):
        self.session = session
        self.random = random.Random(seed)
        self.env = session.x.env
        self.pending = []
        self.sent = 0
        self.runs = []     # [(start, end, [Press])]
        self.held = {}     # key -> time it comes up

    def _xdotool(self, *args):
        started = time.monotonic()
        self.pending.append(subprocess.Popen(["xdotool", *args], env=self.env,
                                             stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL))
        return started

    def _reap(self, wait=False):
        for process in self.pending:
            if wait:
                process.wait()
        self.pending = [p for p in self.pending if p.poll() is None]

    def _free_keys(self, now, recent):
        self.held = {k: up for k, up in self.held.items() if up > now}
        return [k for k in DRUM_OF_KEY if k not in self.held and k not in recent]

    def run(self):
        """RUN_PRESSES presses at about 20 a second; some are chords, some keys stay held."""
        presses, recent, begun = [], [], time.monotonic()
        due = begun
        for _ in range(RUN_PRESSES):
            time.sleep(max(0.0, due - time.monotonic()))
            now = time.monotonic()
            free = self._free_keys(now, recent)
            kind = self.random.random()
            if kind < 0.05 or not free:
                keys = [self.random.choice(OTHER_KEYS)]
            elif kind < 0.25 and len(free) >= 2:
                keys = self.random.sample(free, 2)
            else:
                keys = [self.random.choice(free)]
            hold = self.random.uniform(*TAP)
            if kind > 0.92 and keys[0] in DRUM_OF_KEY:
                hold = self.random.uniform(*HELD)
                self.held[keys[0]] = now + hold + 0.05
            at = self._xdotool("keydown", "--delay", "0", *keys, "sleep", f"{hold:.3f}",
                               "keyup", "--delay", "0", *keys)
            presses.append(Press(keys, at))
            self.session.presses.extend((key, at) for key in keys)
            recent = keys   # the same drum again only after another press: a drummer's two hands
            self.sent += len(keys)
            due += self.random.uniform(*RUN_GAP)
            self._reap()
        time.sleep(max(self.held.values(), default=0.0) - time.monotonic() + 0.1
                   if self.held else 0.1)
        self._reap(wait=True)
        self.held = {}
        self.runs.append((begun, time.monotonic(), presses))

    def burst(self):
        """Presses sent in one go, faster than the program's loop takes them; then a pause for it
        to catch up."""
        count = self.random.randint(*BURST)
        keys = [self.random.choice(list(DRUM_OF_KEY) + list(OTHER_KEYS)) for _ in range(count)]
        self._xdotool("key", "--delay", str(BURST_DELAY_MS), *keys)
        self._reap(wait=True)
        self.sent += count
        time.sleep(DRAIN)

    def queue_probe(self, count):
        """count presses of keys that are no drum, then one Z, all in one go: the time from the
        first to the bass drum is how long the loop took to work off the queue."""
        at = self._xdotool("key", "--delay", str(BURST_DELAY_MS), *(["a", "q"] * count)[:count],
                           "z")
        self._reap(wait=True)
        self.sent += count + 1
        return at


def save_runs(path, runs, recording, clock):
    """The runs at a human pace, for a look at recording.wav: start, end and presses (keys, time
    of the key-down), in seconds into recording.wav."""
    def into(t):
        return t - clock.origin(t, recording.start)

    with open(path, "w") as out:
        json.dump([{"start": into(begun), "end": into(ended),
                    "presses": [[p.keys, into(p.at)] for p in presses]}
                   for begun, ended, presses in runs], out, indent=0)


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        return None
    return None


def program_pid(session):
    """The process that runs the program: the one started, or under Wine the process of the .exe
    (Wine starts it from its loader)."""
    pid = session.process.pid
    if session.suite.target.name != "wine":
        return pid
    found = subprocess.run(["pgrep", "-f", "-s", str(pid), "TestDirectSound.exe"],
                           capture_output=True, text=True).stdout.split()
    return int(found[-1]) if found else pid


def heard_presses(suite, recording, clock, runs):
    """[(press, drum, seconds from the key-down to the drum or None, the break of the output
    before it was due or None, the frames the recorder lost where it was due or None)] for every
    drum expected after a press of a run."""
    results, delay = [], None
    for begun, ended, presses in runs:
        listener = PressListener(clock.slice(recording, begun - 0.5, ended + 0.5),
                                 [(p.at, p.drums) for p in presses], suite.soak_sounds,
                                 suite.sounds.drums, HEARD_WITHIN, delay)
        delay = listener.median_delay() or delay
        expected = [(p, d) for p in presses for d in p.drums]
        results += [(p, d, None if start is None else start - p.at, broken, unrecorded)
                    for (p, d), start, broken, unrecorded in zip(
                        expected, listener.starts(), listener.breaks(), listener.unrecorded())]
    return results


def queue_delays(suite, recording, clock, probes):
    """Seconds from each probe's first key to the bass drum that followed it, or None."""
    delays = {}
    for count, at in probes:
        listener = PressListener(clock.slice(recording, at - 0.5, at + QUEUE_WITHIN + 0.5),
                                 [(at, ["bass"])], suite.soak_sounds, suite.sounds.drums,
                                 QUEUE_WITHIN)
        start = listener.starts()[0]
        delays.setdefault(count, []).append(None if start is None else start - at)
    return delays


def quiet_music(suite):
    """bgm.wav QUIET_MUSIC_DB quieter: the music plays on throughout, and the drums stand out."""
    path = os.path.join(suite.kit, "bgm.wav")
    with wave.open(path, "rb") as f:
        params, samples = f.getparams(), f.readframes(f.getnframes())
    quiet = np.round(np.frombuffer(samples, dtype="<i2") * 10 ** (QUIET_MUSIC_DB / 20))
    out = io.BytesIO()
    with wave.open(out, "wb") as f:
        f.setparams(params)
        f.writeframes(quiet.astype("<i2").tobytes())
    return out.getvalue()


def soak(presses_wanted):
    def scenario_function(suite, scenario):
        suite.soak_sounds = {d: read_wav(os.path.join(suite.kit, d + ".wav"))
                             for d in DRUM_OF_KEY.values()}
        # The output's trace says, beside a drum not heard, whether it ran dry or rewrote late.
        with suite.session(scenario, replace={"bgm.wav": quiet_music(suite)},
                           env={"TDS_AUDIO_TRACE": "1"}) as s:
            start_and_focus(s)
            if s.wait_sound() is None:
                raise Failed("nothing was heard after the start")
            time.sleep(1.0)
            run = storm_of(suite, scenario, s, presses_wanted)
            wait_recorded(s.recorder, run.escape_at + ESCAPE_WITHIN + 0.5)
            with s.recorder.lock:
                run.clock = SinkClock(list(s.recorder.arrivals), s.recorder.rate)
            run.recording = s.stop_recording()
            run.output = s.output()
            save_runs(os.path.join(s.folder, "runs.json"), run.storm.runs, run.recording,
                      run.clock)
        check_heard(suite, scenario, run)
        check_escape(suite, scenario, run)
        check_memory(suite, scenario, run)
        reports = [line for line in run.output.splitlines() if SANITIZER_REPORT.search(line)]
        suite.check(scenario, "the program reports no error and no leak", not reports,
                    "\n".join(reports[:20]))
        measure_queue(suite, scenario, run)

    return scenario_function


class SoakRun:
    """What one soak sent and saw: the storm, the program's memory over time (seconds, KiB),
    the queue probes, Escape, the recording with its clock and the program's output."""

    def __init__(self, storm):
        self.storm = storm
        self.rss = []
        self.probes = []
        self.escape_at = None
        self.exit_seconds = None
        self.recording = None
        self.clock = None
        self.output = ""


def storm_of(suite, scenario, session, presses_wanted):
    """Runs and bursts until presses_wanted keys were pressed, the queue probes, one last run at
    a human pace and Escape right after it."""
    run = SoakRun(Storm(session, seed=20))
    pid = program_pid(session)
    begun, next_rss = time.monotonic(), 0.0
    while run.storm.sent < presses_wanted - QUEUE_PROBE_PRESSES:
        run.storm.run()
        run.storm.burst()
        if time.monotonic() >= next_rss:
            run.rss.append((time.monotonic() - begun, rss_kib(pid)))
            next_rss = time.monotonic() + RSS_EVERY
        if not session.running():
            raise Failed(f"the program ended during the storm, after {run.storm.sent} presses, "
                         f"with exit code {session.process.returncode}")
    for count in QUEUE_PRESSES * 2:
        at = run.storm.queue_probe(count)
        run.probes.append((count, at))
        time.sleep(max(0.0, at + PROBE_SPACING - time.monotonic()))
    run.storm.run()
    run.escape_at = session.x.key("key", "Escape")
    code = session.wait_exit(EXIT_TIMEOUT)
    run.exit_seconds = time.monotonic() - run.escape_at
    suite.check(scenario, f"Escape after {run.storm.sent} presses ends the program with exit "
                "code 0", code == 0, f"exit code {code}")
    return run


def wait_recorded(recorder, until, timeout=20.0):
    """Waits until the recorder has the frames that reached the sink up to until: on a busy
    machine parec hands them over late (the card within 5 ms), and what it has not handed over
    when it is stopped is lost."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        reached = recorder.recorded_until()
        if reached is not None and reached >= until:
            return
        time.sleep(0.1)


def check_heard(suite, scenario, run):
    """Every drum is heard, but where the output broke between its key-down and the time it was
    due (the sound server decides that), or where the recorder lost so much of it that it could
    not be heard (the recorder's doing): each is noted with its time instead."""
    results = heard_presses(suite, run.recording, run.clock, run.storm.runs)
    into = run.recording.start
    missed = [(p, d) for p, d, delay, broken, unrecorded in results
              if delay is None and broken is None and unrecorded is None]
    lost = [(p, d, broken) for p, d, delay, broken, _ in results
            if delay is None and broken is not None]
    unrecorded = [(p, d, span) for p, d, delay, broken, span in results
                  if delay is None and broken is None and span is not None]
    for p, d, broken in lost:
        suite.note(scenario, f"{d} at {p.at - into:.2f} s not heard: the output broke at "
                   f"{broken[0] - into:.2f}-{broken[1] - into:.2f} s, before it was due")
    for p, d, span in unrecorded:
        suite.note(scenario, f"{d} at {p.at - into:.2f} s not heard: the recorder lost "
                   f"{span[0] - into:.3f}-{span[1] - into:.3f} s, where it was due")
    gaps, lost_frames = run.recording.losses_between(into, run.recording.time_of(
        len(run.recording.frames)))
    if lost_frames:
        print(f"  the recorder lost {1000 * lost_frames / RATE:.1f} ms of the recording "
              f"({gaps} gaps; the sink played on there)", flush=True)
    delays = sorted(delay for _, _, delay, _, _ in results if delay is not None)
    trace = output_trace_summary(run.output)
    presses = sum(len(p.keys) for _, _, run_presses in run.storm.runs for p in run_presses)
    suite.check(scenario, f"each of {len(results)} drums of {presses} presses at about 20 a "
                f"second is heard within {1000 * HEARD_WITHIN:.0f} ms where the output played "
                "on", not missed,
                f"{len(missed)} not heard, the first: " + ", ".join(
                    f"{d} at {p.at - into:.2f} s ({same_drum_gaps(results, p, d)})"
                    for p, d in missed[:10]) + trace)
    if delays:
        median = statistics.median(delays)
        print(f"  {len(delays)} drums heard, key-down to sound median {1000 * median:.1f} ms, "
              f"max {1000 * delays[-1]:.1f} ms{trace}", flush=True)
        suite.figures["soak"] = {"presses": run.storm.sent, "drums": len(results),
                                 "missed": len(missed), "lost_in_breaks": len(lost),
                                 "unrecorded": len(unrecorded), "recorder_lost_ms":
                                 1000 * lost_frames / RATE, "median_ms": 1000 * median}


def same_drum_gaps(results, press, drum):
    """How far the same drum's keys before and after this one were, for a drum not heard: two
    keys that reach the program together restart the drum once."""
    times = [result[0].at for result in results if result[1] == drum]
    before = [press.at - t for t in times if t < press.at]
    after = [t - press.at for t in times if t > press.at]
    return (f"the same drum {1000 * min(before):.0f} ms before" if before else "first of its drum") + \
        (f", {1000 * min(after):.0f} ms after" if after else "")


def output_trace_summary(output):
    """What the Linux output's trace says of the run: underflows, and the last word on its
    rewrites' landing; nothing for a program that prints none (Wine's)."""
    underflows = len(re.findall(r"audio: [0-9.]+ s: underflow", output))
    landed = re.findall(r"closest yet (-?[0-9.]+) ms, ([0-9]+) of ([0-9]+) late", output)
    if not underflows and not landed:
        return ""
    text = f"; the output: {underflows} underflows"
    if landed:
        closest, late, of = landed[-1]
        text += f", {late} of {of} rewrites late (the closest landed {closest} ms ahead)"
    return text


def check_escape(suite, scenario, run):
    after = ESCAPE_WITHIN + 0.5
    part = run.clock.slice(run.recording, run.escape_at - 1.0, run.escape_at + after)
    if not suite.check(scenario, f"the recording reaches {after:.1f} s past Escape",
                       part.time_of(len(part.frames)) >= run.escape_at + after - 0.01,
                       f"it ends {part.time_of(len(part.frames)) - run.escape_at:.2f} s after it"):
        return
    silent_from = silence_after(part, run.escape_at)
    took = None if silent_from is None else silent_from - run.escape_at
    suite.check(scenario, f"Escape is honoured within {ESCAPE_WITHIN:.0f} s: the sound stops",
                took is not None and took <= ESCAPE_WITHIN,
                f"sound until {took:.2f} s after Escape" if took is not None
                else "the sound did not stop")
    print(f"  Escape to silence {took if took is not None else float('nan'):.2f} s, to the end of "
          f"the process {run.exit_seconds:.2f} s", flush=True)
    suite.figures["escape"] = {"to_silence_s": took, "to_exit_s": run.exit_seconds}


def check_memory(suite, scenario, run):
    readings = [(t, kib / 1024) for t, kib in run.rss if kib is not None]
    if not suite.check(scenario, "the program's memory was read", readings):
        return
    first = statistics.median([mb for t, mb in readings if t <= 60.0] or [readings[0][1]])
    end = readings[-1][1]
    allowed = RSS_GROWTH_MB + getattr(suite.target, "freed_kept_mb", 0)
    suite.check(scenario, f"memory stays flat (RSS grows at most {allowed:.0f} MB)",
                end - first <= allowed,
                f"RSS {first:.1f} MB in the first minute, {end:.1f} MB at the end")
    print(f"  RSS: {first:.1f} MB in the first minute, {max(mb for _, mb in readings):.1f} MB at "
          f"most, {end:.1f} MB at the end ({len(readings)} readings)", flush=True)
    suite.figures["memory"] = {"rss_first_minute_mb": first, "rss_end_mb": end}


def measure_queue(suite, scenario, run):
    """The rate at which the loop works off keys sent faster than it takes them, from each pair
    of probes (50 and 150 presses): the 100 presses between them over the difference of their
    delays. The two pairs must agree; the figure is the loop's pass, one message each."""
    delays = queue_delays(suite, run.recording, run.clock, run.probes)
    low, high = QUEUE_PRESSES
    pairs = list(zip(delays[low], delays[high]))
    heard = [(a, b) for a, b in pairs if a is not None and b is not None and b > a]
    said = ", ".join("not heard" if a is None or b is None else f"{1000 * a:.0f} and {1000 * b:.0f} ms"
                     for a, b in pairs)
    rates = [(high - low) / (b - a) for a, b in heard]
    agree = len(rates) == len(pairs) and max(rates) <= (1 + RATES_AGREE) * min(rates)
    if not suite.check(scenario, f"the {len(pairs)} pairs of queue probes each hear their Z "
                       f"within {QUEUE_WITHIN:.0f} s and agree on the loop's rate within "
                       f"{100 * RATES_AGREE:.0f}%", agree,
                       f"a Z behind {low} and {high} presses sounded after {said}" +
                       (f": {', '.join(f'{r:.0f}' for r in rates)} presses a second" if rates
                        else "")):
        return
    rate = statistics.mean(rates)
    messages = MESSAGES_PER_PRESS * rate
    suite.figures["queue"] = {"presses_per_second": rate, "messages_per_second": messages,
                              "pass_ms": 1000 / messages, "delays": delays}
    print(f"  keys sent faster than the loop takes them: it took {messages:.0f} messages a "
          f"second, one a pass of {1000 / messages:.2f} ms ({rate:.0f} presses: key down, "
          f"character, key up); a Z behind {low} and {high} presses sounded after {said}",
          flush=True)


def silence_after(recording, t, window=0.01, dbfs=-70.0):
    """The first time after t from which the recording stays below dbfs to its end (in blocks of
    window seconds), or None when it does not."""
    step = int(window * RATE)
    frames = recording.frames
    loud = [a for a in range(max(0, recording.frame_at(t)), len(frames) - step + 1, step)
            if rms_dbfs(frames[a:a + step]) >= dbfs]
    if not loud:
        return t
    if loud[-1] + 2 * step >= len(frames):
        return None
    return recording.time_of(loud[-1] + step)


def print_figures(figures, load):
    """The soak's figures of every target side by side."""
    print(f"== soak figures (key-down: when xdotool was started; sound: when the drum's first "
          f"sample reached the sink); load {load:.1f}")
    print("   target     presses   drums heard       median   Escape to silence / exit   "
          "RSS first minute, end   the loop, keys queued")
    for name, f in figures.items():
        soak_f, escape = f.get("soak", {}), f.get("escape", {})
        memory, queue = f.get("memory", {}), f.get("queue", {})
        unheard = (soak_f["missed"] + soak_f["lost_in_breaks"] + soak_f["unrecorded"]
                   if soak_f else 0)
        heard = f"{soak_f['drums'] - unheard} of {soak_f['drums']}" if soak_f else "-"
        median = f"{soak_f['median_ms']:.1f} ms" if soak_f else "-"
        silence = escape.get("to_silence_s")
        stop = (f"{silence:.2f} s / {escape['to_exit_s']:.2f} s" if silence is not None else "-")
        rss = (f"{memory['rss_first_minute_mb']:.1f}, {memory['rss_end_mb']:.1f} MB" if memory
               else "-")
        rate = (f"{queue['messages_per_second']:.0f} messages/s, {queue['pass_ms']:.2f} ms a pass"
                if queue else "-")
        print(f"   {name:<9} {soak_f.get('presses', '-'):>8}   {heard:<15} {median:>9}   "
              f"{stop:<25}  {rss:<21} {rate}")
