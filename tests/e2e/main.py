"""The end-to-end suite: runs every scenario against each target named on the command line
(native: the Linux program; native-pulse: it kept to its PulseAudio output; asan: it built with
the sanitizers; valgrind: it under Valgrind; wine: the Windows .exe under Wine; floor: a bare SDL2
drum pad, key-to-sound only), prints every check and, at the end, the key-to-sound figures
of the targets side by side. With --soak N it runs only the soak, a storm of N key presses; with
--server pipewire it plays into a private PipeWire instead of a private PulseAudio; --rate says the
one rate its card or its graph plays at (48000 Hz, a desktop's, unless told).
Exit status 1 when a check failed."""
import argparse
import json
import os
import signal
import subprocess
import sys
import time

from desktop import DESKTOP_SCENARIOS
from hostile import HOSTILE_SCENARIOS
from package import PACKAGE_SCENARIOS
from scenarios import SCENARIOS
from session import SOURCE
from soak import print_figures as print_soak_figures, soak
from folders import claim_folder
from servers import DESKTOP_RATE, PipeWireServer, SoundServer, card_library, pipewire_recorder
from suite import Suite
from targets import Floor, Native, NativeOnPulse, Sanitized, Valgrind, Wine
from tone_purity import MEASURE_SCENARIOS
from wav_kinds import WAV_KIND_SCENARIOS
from wayland import Compositor

# What concerns the window and the desktop around it, run again on each kind of desktop.
WINDOW_SCENARIOS = ["full-kit", "close-request", "alt-f4", "no-display", "display-refused",
                    "display-lost", "input-method-on", "key-to-sound"]
# Each server with the suite's tool it needs, found in the e2e build folder.
SERVERS = {"pulseaudio": (SoundServer, card_library),
           "pipewire": (PipeWireServer, pipewire_recorder)}
# Each target with the option of the build folder it runs from.
TARGETS = {
    "native": ("native_build", lambda build, args: Native(build)),
    "native-pulse": ("native_build", lambda build, args: NativeOnPulse(build)),
    "asan": ("asan_build", lambda build, args: Sanitized(build, SOURCE)),
    "valgrind": ("native_build", lambda build, args: Valgrind(build, SOURCE)),
    "wine": ("win32_build", lambda build, args: Wine(build)),
    "floor": ("native_build", lambda build, args: Floor(build, args.server)),
}


class BusyLoops:
    """N processes that only spin, each its own, as a loaded machine has beside the program."""

    def __init__(self, count):
        self.count = count
        self.processes = []

    def __enter__(self):
        self.processes = [subprocess.Popen(["/bin/sh", "-c", "while :; do :; done"])
                          for _ in range(self.count)]
        return self

    def __exit__(self, *_):
        for process in self.processes:
            process.kill()
            process.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("targets", nargs="+", choices=list(TARGETS))
    parser.add_argument("--native-build", required=True,
                        help="the Linux build folder (program, kitgen and the suite's X tools)")
    parser.add_argument("--win32-build", help="the Windows build folder (for the wine target)")
    parser.add_argument("--asan-build", help="the sanitizers' build folder (for the asan target)")
    parser.add_argument("--soak", type=int, metavar="PRESSES",
                        help="run only the soak, with this many key presses")
    parser.add_argument("--only", help="comma-separated scenario names to run")
    parser.add_argument("--skip", help="comma-separated scenario names not to run")
    parser.add_argument("--display", choices=["x", "wayland", "xwayland"], default="x",
                        help="the desktop: Xvfb (x), or a headless sway with the program on its "
                        "Wayland socket alone (wayland) or on its Xwayland (xwayland); on sway only "
                        "the scenarios of the window run unless --only names others")
    parser.add_argument("--busy", type=int, default=0, metavar="N",
                        help="run N busy loops beside the program for the whole run")
    parser.add_argument("--server", choices=list(SERVERS), default="pulseaudio",
                        help="the private sound server (default pulseaudio)")
    parser.add_argument("--rate", type=int, choices=[44100, DESKTOP_RATE], default=DESKTOP_RATE,
                        help="the one rate the server's card (PulseAudio) or graph (PipeWire) plays "
                        f"at (default {DESKTOP_RATE}, a desktop's)")
    parser.add_argument("--budget", action="store_true",
                        help="key-to-sound also times each step of a press's way (on X only)")
    parser.add_argument("--unprivileged", action="store_true",
                        help="start the programs with a desktop user's rights: no capability, so "
                        "no real-time priority")
    args = parser.parse_args()
    # Ended by a signal (scripts/test.sh passes Ctrl-C on so), the run still stops its servers,
    # displays and programs on its way out.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    with BusyLoops(args.busy):
        return run(parser, args)


def run(parser, args):
    for name in args.targets:
        option = TARGETS[name][0]
        if getattr(args, option) is None:
            parser.error(f"{name} needs --{option.replace('_', '-')}")
    native_build = os.path.abspath(args.native_build)
    # The kit, the sessions' folders and the Wine prefix are this run's own for as long as it
    # holds them (folders.py).
    kit, kit_held = claim_folder(os.path.join(native_build, "e2e", "kit"))
    subprocess.run([os.path.join(native_build, "tools", "kitgen", "kitgen"), kit], check=True,
                   stdout=subprocess.DEVNULL)
    tools = os.path.join(native_build, "tests", "e2e")
    server_class, tool_of = SERVERS[args.server]
    server_tool = tool_of(tools)
    everyday = (SCENARIOS + DESKTOP_SCENARIOS + HOSTILE_SCENARIOS + WAV_KIND_SCENARIOS +
                PACKAGE_SCENARIOS)
    only = args.only.split(",") if args.only else None
    skipped = args.skip.split(",") if args.skip else []
    names = {s[0] for s in everyday + MEASURE_SCENARIOS}
    for option, given in (("--only", only or ()), ("--skip", skipped)):
        unknown = [name for name in given if name not in names]
        if unknown:
            parser.error(f"{option} names no scenario: {', '.join(unknown)}")
    if only is None and args.display != "x":
        only = WINDOW_SCENARIOS
    chosen = [s for s in everyday if only is None or s[0] in only]
    chosen += [s for s in MEASURE_SCENARIOS if only is not None and s[0] in only]
    chosen = [s for s in chosen if s[0] not in skipped]
    if args.soak:
        chosen = [("soak", soak(args.soak))]

    figures, failed = {}, 0
    for name in args.targets:
        option, make = TARGETS[name]
        target = make(os.path.abspath(getattr(args, option)), args)
        if not os.path.exists(target.program):
            print(f"FAIL {name}: {target.program} does not exist")
            failed += 1
            continue
        kinds = [str(kind) for kind, default in ((args.server, "pulseaudio"), (args.display, "x"),
                                                 (args.rate, DESKTOP_RATE)) if kind != default]
        target.artifacts, held = claim_folder("-".join([target.artifacts] + kinds))
        display_kind = None
        if args.display != "x":
            display_kind = lambda depth, fonts: Compositor(
                tools, target.artifacts, xwayland=args.display == "xwayland")
        with held:
            begun = time.monotonic()
            with Suite(target, kit, tools,
                       lambda root: server_class(root, server_tool, args.rate),
                       display_kind) as suite:
                suite.budget = args.budget and args.display == "x"
                suite.unprivileged = args.unprivileged
                for scenario, function in chosen:
                    if target.scenarios is None or scenario in target.scenarios:
                        suite.run(scenario, function)
            failures = suite.failures()
            failed += len(failures)
            desktop = "" if args.display == "x" else f" on {args.display}"
            print(f"== {name}{desktop}: {len(suite.results) - len(failures)} checks passed, "
                  f"{len(failures)} failed, in {time.monotonic() - begun:.0f} s", flush=True)
            if not suite.results:
                print(f"FAIL {name}: no check ran; none of the scenarios chosen applies to it")
                failed += 1
            for scenario, note in suite.notes:
                print(f"   note, {scenario}: {note}")
            figures[name] = suite.figures
            with open(os.path.join(target.artifacts, "figures.json"), "w") as out:
                json.dump(suite.figures, out, indent=1)

    if not any(figures.values()):
        return 1 if failed else 0
    if args.soak:
        print_soak_figures(figures, os.getloadavg()[0])
        return 1 if failed else 0
    typist = ("the X server made the key event" if args.display == "x"
              else "the virtual keyboard was told")
    heard = "passed the card's pointer" if args.server == "pulseaudio" else "reached the sink"
    print(f"== figures on {server_class.name} at {args.rate} Hz (key-down: when {typist}; sound: "
          f"when the drum's first sample {heard}); {args.busy} busy loops beside"
          f"{', the programs unprivileged' if args.unprivileged else ''}, load "
          f"{os.getloadavg()[0]:.1f}")
    print("   target       presses   key-to-sound median   95th percentile   min..max       "
          "music breaks   breaks while timed")
    for name, f in figures.items():
        lat = f.get("latency")
        timing = (f"{lat['presses']:>7}   {lat['median_ms']:>16.1f} ms   {lat['p95_ms']:>12.1f} ms"
                  f"   {lat['min_ms']:.0f}..{lat['max_ms']:.0f} ms" if lat else
                  f"{'-':>7}   {'-':>19}   {'-':>15}   {'-':<12}")
        music, timed = (f"{b['breaks']} in {b['seconds']:.0f} s" if b else "-"
                        for b in (f.get("music breaks"), f.get("breaks while timed")))
        print(f"   {name:<12} {timing}   {music:<14} {timed}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
