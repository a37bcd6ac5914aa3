"""The end-to-end suite: runs every scenario against each target named on the command line
(native: the Linux program; native-pulse: it kept to its PulseAudio output; asan: it built with
the sanitizers; valgrind: it under Valgrind; wine: the Windows .exe under Wine; floor: a bare SDL2
drum pad, key-to-sound only), prints every check and, at the end, the key-to-sound figures
of the targets side by side. With --soak N it runs only the soak, a storm of N key presses; with
--server pipewire it plays into a private PipeWire instead of a private PulseAudio.
Exit status 1 when a check failed."""
import argparse
import json
import os
import subprocess
import sys
import time

from hostile import HOSTILE_SCENARIOS
from package import PACKAGE_SCENARIOS
from scenarios import SCENARIOS
from session import SOURCE
from soak import print_figures as print_soak_figures, soak
from servers import PipeWireServer, SoundServer, card_library
from suite import Suite
from targets import Floor, Native, NativeOnPulse, Sanitized, Valgrind, Wine
from tone_purity import MEASURE_SCENARIOS
from wav_kinds import WAV_KIND_SCENARIOS
from wayland import Compositor

# What concerns the window and the desktop around it, run again on each kind of desktop.
WINDOW_SCENARIOS = ["full-kit", "close-request", "alt-f4", "no-display", "display-refused",
                    "display-lost", "input-method-on", "key-to-sound"]
SERVERS = {"pulseaudio": SoundServer, "pipewire": PipeWireServer}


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
    parser.add_argument("targets", nargs="+",
                        choices=["native", "native-pulse", "asan", "valgrind", "wine", "floor"])
    parser.add_argument("--native-build", required=True,
                        help="the Linux build folder (program, kitgen and the suite's X tools)")
    parser.add_argument("--win32-build", help="the Windows build folder (for the wine target)")
    parser.add_argument("--asan-build", help="the sanitizers' build folder (for the asan target)")
    parser.add_argument("--soak", type=int, metavar="PRESSES",
                        help="run only the soak, with this many key presses")
    parser.add_argument("--only", help="comma-separated scenario names to run")
    parser.add_argument("--display", choices=["x", "wayland", "xwayland"], default="x",
                        help="the desktop: Xvfb (x), or a headless sway with the program on its "
                        "Wayland socket alone (wayland) or on its Xwayland (xwayland); on sway only "
                        "the scenarios of the window run unless --only names others")
    parser.add_argument("--busy", type=int, default=0, metavar="N",
                        help="run N busy loops beside the program for the whole run")
    parser.add_argument("--server", choices=list(SERVERS), default="pulseaudio",
                        help="the private sound server (default pulseaudio)")
    args = parser.parse_args()
    with BusyLoops(args.busy):
        return run(parser, args)


def run(parser, args):
    native_build = os.path.abspath(args.native_build)
    kit = os.path.join(native_build, "e2e", "kit")
    subprocess.run([os.path.join(native_build, "tools", "kitgen", "kitgen"), kit], check=True,
                   stdout=subprocess.DEVNULL)
    tools = os.path.join(native_build, "tests", "e2e")
    server = (lambda root: SoundServer(root, card_library(tools))) if args.server == "pulseaudio" \
        else (lambda root: PipeWireServer(root, os.path.join(tools, "e2e_pipewire_recorder")))
    only = args.only.split(",") if args.only else None
    if only is None and args.display != "x":
        only = WINDOW_SCENARIOS
    chosen = [s for s in SCENARIOS + HOSTILE_SCENARIOS + WAV_KIND_SCENARIOS + PACKAGE_SCENARIOS
              if only is None or s[0] in only]
    chosen += [s for s in MEASURE_SCENARIOS if only is not None and s[0] in only]
    if args.soak:
        chosen = [("soak", soak(args.soak))]

    figures, failed = {}, 0
    for name in args.targets:
        if name == "native":
            target = Native(native_build)
        elif name == "native-pulse":
            target = NativeOnPulse(native_build)
        elif name == "asan":
            target = Sanitized(os.path.abspath(args.asan_build or parser.error(
                "asan needs --asan-build")), SOURCE)
        elif name == "valgrind":
            target = Valgrind(native_build, SOURCE)
        elif name == "floor":
            target = Floor(native_build, args.server)
        else:
            target = Wine(os.path.abspath(args.win32_build or parser.error(
                "wine needs --win32-build")))
        if args.server != "pulseaudio":
            target.artifacts += f"-{args.server}"
        if not os.path.exists(target.program):
            print(f"FAIL {name}: {target.program} does not exist")
            failed += 1
            continue
        display_kind = None
        if args.display != "x":
            target.artifacts += f"-{args.display}"
            os.makedirs(target.artifacts, exist_ok=True)
            display_kind = (lambda artifacts: lambda depth, fonts: Compositor(
                tools, artifacts, xwayland=args.display == "xwayland"))(target.artifacts)
        begun = time.monotonic()
        with Suite(target, kit, tools, server, display_kind) as suite:
            for scenario, function in chosen:
                if target.scenarios is None or scenario in target.scenarios:
                    suite.run(scenario, function)
        failures = suite.failures()
        failed += len(failures)
        print(f"== {name}{'' if args.display == 'x' else ' on ' + args.display}: {len(suite.results) - len(failures)} checks passed, {len(failures)} "
              f"failed, in {time.monotonic() - begun:.0f} s", flush=True)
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
    typist = "xdotool was started" if args.display == "x" else "the virtual keyboard was told"
    heard = "passed the card's pointer" if args.server == "pulseaudio" else "reached the sink"
    print(f"== figures on {SERVERS[args.server].name} (key-down: when {typist}; sound: when the "
          f"drum's first sample {heard}); {args.busy} busy loops beside, load "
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
