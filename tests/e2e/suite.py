"""Runs the end-to-end scenarios against one target and keeps the results: each check is named,
passes or fails with what was expected and what was seen or heard."""
import os
import tempfile
import traceback

from listening import Kit
from servers import Display, ServerGaveNoSound
from session import Failed, Session
from xwindows import X


class Suite:
    def __init__(self, target, kit_folder, tools, sound_server, display_kind=None):
        """sound_server: makes the private sound server in a folder (SoundServer, ...);
        display_kind(depth, fonts): a display of the run (Xvfb unless told)."""
        self.target = target
        self.server_class = sound_server
        self.make_display = display_kind or (lambda depth, fonts: Display(depth, fonts=fonts))
        self.kit = kit_folder
        self.tools = tools
        self.start_timeout = target.start_timeout
        self.settle = target.settle
        self.sounds = Kit(kit_folder)
        self.results = []   # (scenario, check, passed, detail)
        self.notes = []     # (scenario, text): where the platform differs, said by name
        self.figures = {}
        self.budget = False   # key-to-sound also draws up its latency budget (budget.py)
        self.unprivileged = False   # the program runs with a desktop user's rights (session.py)
        os.makedirs(target.artifacts, exist_ok=True)
        self.runtime = tempfile.mkdtemp(prefix="e2e-", dir=target.artifacts)
        self.sound_server = None
        self.display = None
        self.extra_displays = []

    def __enter__(self):
        self.sound_server = self.server_class(self.runtime)
        self.display = self.make_display(24, True)
        self.target.prepare()
        return self

    def __exit__(self, *_):
        for display in [self.display] + self.extra_displays:
            if display is not None:
                display.stop()
        if self.sound_server is not None:
            self.sound_server.stop()

    def extra_display(self, depth=24, fonts=True):
        """A display of the scenario's own, stopped at the end of the run at the latest."""
        display = self.make_display(depth, fonts)
        self.extra_displays.append(display)
        return display

    def x_for(self, display):
        """What a person does with a window on that display (a compositor has its own ways)."""
        if hasattr(display, "window_tools"):
            return display.window_tools(self.tools)
        return X(display, self.tools)

    def session(self, name, display=None, sound=None, **kit):
        if sound is None and not self.sound_server.answers():
            self.restart_sound(name)
        return Session(self, name, display or self.display, sound or self.sound_server, **kit)

    def restart_sound(self, scenario, what="stopped answering"):
        """The suite's own sound server failed (what: how): its log is kept, a fresh one takes
        over, and the run says so."""
        name = self.sound_server.name
        log = os.path.join(self.target.artifacts, f"{name.lower()}-before-{scenario}.log")
        self.sound_server.keep_log(log)
        ended = self.sound_server.process.poll()
        self.sound_server.stop()
        self.sound_server = self.server_class(self.runtime)
        state = "still running" if ended is None else f"exit status {ended}"
        self.note(scenario, f"the suite's {name} {what} ({state}) and was started "
                  f"afresh; its log: {log}")

    def check(self, scenario, check, passed, detail=""):
        self.results.append((scenario, check, bool(passed), detail))
        mark = "PASS" if passed else "FAIL"
        print(f"  {mark} {self.target.name} {scenario}: {check}", flush=True)
        if not passed and detail:
            for line in str(detail).splitlines():
                print(f"       {line}", flush=True)
        return passed

    def note(self, scenario, text):
        self.notes.append((scenario, text))
        print(f"  NOTE {self.target.name} {scenario}: {text}", flush=True)

    def run(self, scenario, function):
        print(f"-- {self.target.name} {scenario.replace('-', ' ')}", flush=True)
        checked = len(self.results)
        try:
            try:
                function(self, scenario)
            except ServerGaveNoSound as stuck:
                # The suite's own server failed, not the program: once more on a fresh one.
                del self.results[checked:]
                self.restart_sound(scenario, f"gave no sound ({stuck}); the scenario runs again")
                function(self, scenario)
        except Failed as failure:
            self.check(scenario, "runs to the end", False, str(failure))
        except Exception:  # a fault in the suite itself: report it as a failure and go on
            self.check(scenario, "runs to the end", False, traceback.format_exc())

    def failures(self):
        return [r for r in self.results if not r[2]]
