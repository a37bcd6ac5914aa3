"""The latency budget of key-to-sound: where each press's time went, step by step, on the one
clock the card's capture and the X server keep (CLOCK_MONOTONIC). The steps come from the typing
tool's start, the X server's time of the key event (e2e_key_times), the stamps our layer writes
when TDS_STAMPS names a file (platform/linux/stamps/Stamps.h), the card's log of what the server
wrote over what it had written before (tests/tools/card), and the drum's first sample heard."""
import bisect
import statistics
import subprocess

VIRTUAL_KEY = {key: ord(key.upper()) for key in "zxcv"}


def read_stamps(path):
    """[(seconds, step, value)] in the order they were taken."""
    stamps = []
    with open(path) as lines:
        for line in lines:
            if line.startswith("#"):
                continue
            ns, step, value = line.split()
            stamps.append((int(ns) / 1e9, step, int(value)))
    return stamps


def read_card_rewrites(path):
    """[(seconds the server wrote it, seconds its first frame passed the pointer)]."""
    rewrites = []
    with open(path) as lines:
        for line in lines:
            ns, plays_ns, _ = line.split()
            rewrites.append((int(ns) / 1e9, int(plays_ns) / 1e9))
    return rewrites


class KeyTimes:
    """The X server's time of every key press the window gets, from e2e_key_times, as it runs."""

    def __init__(self, tool, window, env):
        self.process = subprocess.Popen([tool, str(window)], env=env, stdout=subprocess.PIPE,
                                        text=True)
        self.process.stdout.readline()   # "ready": the window's presses are selected

    def stop(self):
        """[(keysym, event seconds)]"""
        self.process.terminate()
        out, _ = self.process.communicate(timeout=5)
        presses = []
        for line in out.splitlines():
            keysym, event_ns, _ = line.split()
            presses.append((keysym, int(event_ns) / 1e9))
        return presses


class _Steps:
    """The stamps of each step, in time order, found by time."""

    def __init__(self, stamps):
        self.times, self.values = {}, {}
        for t, step, value in sorted(stamps):
            self.times.setdefault(step, []).append(t)
            self.values.setdefault(step, []).append(value)

    def first(self, step, after, before, value=None):
        """(time, value) of the first stamp of step at or after `after` and before `before`."""
        times, values = self.times.get(step, []), self.values.get(step, [])
        for i in range(bisect.bisect_left(times, after), len(times)):
            if times[i] >= before:
                return None
            if value is None or values[i] == value:
                return times[i], values[i]
        return None

    def last(self, step, after, before):
        """The time of the last stamp of step from `after` to `before`."""
        times = self.times.get(step, [])
        i = bisect.bisect_right(times, before) - 1
        return times[i] if i >= 0 and times[i] >= after else None


def x_events(presses, key_events):
    """The X server's time of each press's key event (None where the window got none): the first
    of its key from the typing tool's start to the next press."""
    found = []
    for i, (key, sent) in enumerate(presses):
        until = presses[i + 1][1] if i + 1 < len(presses) else float("inf")
        # The server's time is the middle of its millisecond: up to half of one early.
        found.append(next((t for k, t in key_events if k == key and sent - 0.0005 <= t < until),
                          None))
    return found


def taken_times(presses, x_times, stamps):
    """When the program took each press's key from its queue, by our layer's stamps: the first
    key-taken stamp of its key from its X event on, before the next press (None where none)."""
    steps = _Steps(stamps)
    found = []
    for i, ((key, _), x_event) in enumerate(zip(presses, x_times)):
        until = presses[i + 1][1] if i + 1 < len(presses) else float("inf")
        # The X server's time is the middle of its millisecond.
        taken = (steps.first("key-taken", x_event - 0.0005, until, VIRTUAL_KEY[key])
                 if x_event is not None else None)
        found.append(taken[0] if taken else None)
    return found


def press_steps(press, x_event, heard_at, stamps, card):
    """The times of one press's steps, in order: {step: seconds}; a step not seen ends the list.
    stamps: a _Steps, None for a program without them (the floor)."""
    key, sent = press
    steps = {"sent": sent}
    if x_event is None:
        return steps
    steps["X event"] = x_event
    if heard_at is None:
        return steps
    if stamps is None:
        steps["heard"] = heard_at
        return steps
    # The X server's time is the middle of its millisecond: the layer may read it up to half a
    # millisecond before that.
    at = x_event - 0.0005
    for step, name, value in (("key-event", "our layer", VIRTUAL_KEY[key]),
                              ("key-taken", "the program", VIRTUAL_KEY[key]),
                              ("play", "Play", None)):
        found = stamps.first(step, at, heard_at, value)
        if found is None:
            return steps
        at = steps[name] = found[0]
    if card is not None:
        # The rewrite that carried the Play: the first whose calls were taken after it. The thread
        # may have been woken before the Play, by the Stop that restarting a drum begins with.
        rewound = stamps.first("rewound", at, heard_at)
        if rewound is None:
            return steps
        woken = stamps.last("woken", steps["the program"], rewound[0])
        steps["woken"] = max(at, woken) if woken is not None else rewound[0]
        at = steps["rewound"] = rewound[0]
        steps["margin"] = rewound[1] / 1e6
        for step in ("rendered", "written"):
            found = stamps.first(step, at, heard_at)
            if found is None:
                return steps
            at = steps[step] = found[0]
        took = next(((t, plays) for t, plays in card if at <= t < heard_at), None)
        # A rewind starts no later than what the sink keeps (up to 1.45 ms) past the frame
        # playing when it came: one that starts later was another write's (the sink had not yet
        # rendered this one's first frame, and took it without a rewind).
        if took is None or took[1] - heard_at > took[0] - steps["rewound"] + 0.0015:
            return steps
        steps["the card"], steps["card ahead"] = took[0], took[1] - took[0]
        # The server rewrote from a frame after the drum's first: the rewrite came too late for
        # the sink, and the drum's start played as it stood (a tenth of a millisecond for the
        # onset's precision).
        steps["late on the card"] = took[1] > heard_at + 0.0001
        steps["cut"] = max(0.0, took[1] - heard_at)
    else:
        # PipeWire: the first turn of the stream in a cycle after the Play, and its render. A cycle
        # begun before the Play whose turn came after it took the Play at once.
        turn = stamps.first("cycle", at, heard_at)
        if turn is None:
            return steps
        steps["cycle start"], steps["our turn"] = max(at, turn[1] / 1e9), turn[0]
        rendered = stamps.first("rendered", turn[0], heard_at)
        if rendered is None:
            return steps
        steps["rendered"] = rendered[0]
    steps["heard"] = heard_at
    return steps


# The parts of the budget: (name, from step, to step), each step's time less the one before.
PULSE_PARTS = [
    ("typing: xdotool's start to the X server's event", "sent", "X event"),
    ("the X server to our layer (the loop's wait)", "X event", "our layer"),
    ("our layer's queue to the program", "our layer", "the program"),
    ("the program to Play", "the program", "Play"),
    ("Play to the output's thread", "Play", "woken"),
    ("its thread to the rewind of the calls", "woken", "rewound"),
    ("rendering the rewrite", "rewound", "rendered"),
    ("writing it to the server", "rendered", "written"),
    ("the server to the card", "written", "the card"),
    ("the card's pointer to the drum's first frame", "the card", "heard"),
]
PIPEWIRE_PARTS = PULSE_PARTS[:4] + [
    ("Play to the graph's next cycle (the quantum)", "Play", "cycle start"),
    ("the cycle's start to our turn", "cycle start", "our turn"),
    ("our render", "our turn", "rendered"),
    ("our block to the sink (the graph)", "rendered", "heard"),
]
FLOOR_PARTS = PULSE_PARTS[:1] + [("the X event to the drum's first frame", "X event", "heard")]
TOTALS = [("key-to-sound (xdotool's start to the drum)", "sent", "heard"),
          ("from the X server's event", "X event", "heard")]
MARGINS = [("the rewrite's margin ahead of the playing frame, as the program decided", "margin"),
           ("ahead of the card's pointer when the server wrote it", "card ahead")]


def _median_p95(values):
    values = sorted(values)
    return (statistics.median(values),
            values[min(len(values) - 1, int(round(0.95 * (len(values) - 1))))])


def budget(presses, x_times, heard_at, stamps, card):
    """The budget of the presses heard whole: {"presses": n, "rows": [(name, n, median ms, p95
    ms)]}. x_times: x_events' times of the presses; heard_at: the time of each press's drum, None
    where it was not timed. stamps: None for a program without them (the floor). card: the card's
    rewrites, None on PipeWire."""
    rows = []
    stamps = _Steps(stamps) if stamps is not None else None
    all_steps = [press_steps(press, x, heard, stamps, card)
                 for press, x, heard in zip(presses, x_times, heard_at)]
    parts = FLOOR_PARTS if stamps is None else PIPEWIRE_PARTS if card is None else PULSE_PARTS
    for name, a, b in parts + TOTALS:
        values = [1000 * (s[b] - s[a]) for s in all_steps if a in s and b in s]
        if values:
            rows.append((name, len(values), *_median_p95(values)))
    for name, step in MARGINS:
        values = [1000 * s[step] for s in all_steps if step in s]
        if values:
            rows.append((name, len(values), *_median_p95(values)))
    carried = [s for s in all_steps if "late on the card" in s]
    late = [s["cut"] for s in carried if s["late on the card"]]
    return {"presses": sum(1 for h in heard_at if h is not None), "rows": rows,
            "late_on_card": [len(late), len(carried), 1000 * max(late, default=0)]
            if carried else None}


def print_budget(name, table):
    print(f"  the budget of {name}'s {table['presses']} timed presses (median / 95th percentile):")
    for part, n, median, p95 in table["rows"]:
        print(f"    {part:<72} {median:6.2f} / {p95:6.2f} ms   ({n})")
    if table["late_on_card"]:
        late, of, cut = table["late_on_card"]
        print(f"    rewrites that reached the card after the drum's first frame: {late} of {of}"
              f"{f', the most cut from a drum {cut:.2f} ms' if late else ''}")
