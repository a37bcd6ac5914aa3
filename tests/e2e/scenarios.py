"""The scenarios: each starts the program once, drives it as a person would, and checks what it
showed, played, logged and returned."""
import filecmp
import os
import re
import shutil
import statistics
import struct
import subprocess
import time
import zipfile

from budget import KeyTimes, budget, print_budget, read_card_rewrites, read_stamps, x_events
from input_method import InputMethod
from listening import DRUM_OF_KEY, Heard, match_presses
from servers import Display, NoSoundServer
from sound_match import RATE, LoopRemover
from session import KIT_FILES, MESSAGE_BOX_TITLE, TITLE, Failed
from xwindows import X

STAMP = rb"\[\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3}\] "
START_MARKER = STAMP + rb"<< Log Clear >>\r\n"
QUIT_RECORD = STAMP + rb"WM_QUIT\r\n"
# "ウィンドウエラー" and a line end, in Shift-JIS.
WINDOW_ERROR_RECORD = STAMP + re.escape(bytes.fromhex("834583428393836883458347838981 5b0d0a"))
SILENT_DBFS = -70.0   # below this a stretch of recording counts as silence
MUSIC_MATCH = 0.9     # correlation with bgm.wav of a block of plain music
BLOCK_MS = 1000 * LoopRemover.BLOCK / RATE
CLEAN_ONSET = 0.75    # match of a drum's first 50 ms heard whole, without a break of the output


def check_log(suite, scenario, session, records, what):
    log = session.log()
    passed = log is not None and re.fullmatch(b"".join(records), log) is not None
    suite.check(scenario, f"DEBUG.TXT holds {what}", passed,
                f"expected {what}; DEBUG.TXT holds {log!r}" if log is not None
                else f"expected {what}; there is no DEBUG.TXT")


def check_exit(suite, scenario, session, expected, how):
    code = session.wait_exit()
    suite.check(scenario, f"{how} ends the program with exit code {expected}", code == expected,
                f"exit code {code}")


def check_presses(suite, scenario, heard, what, presses, expected, end):
    problems, found = match_presses(heard, presses, expected, end)
    suite.check(scenario, what, not problems, "\n".join(problems))
    return found


def check_music(suite, scenario, heard, start, end, what):
    scores = heard.music_blocks(start, end)
    matched = sum(score >= MUSIC_MATCH for score in scores)
    suite.check(scenario, what, scores and matched >= 0.5 * len(scores),
                f"{matched} of {len(scores)} blocks of {BLOCK_MS:.0f} ms from "
                f"{start - heard.recording.start:.1f} s to {end - heard.recording.start:.1f} s "
                f"match bgm.wav (at least half expected, correlation {MUSIC_MATCH} or more); "
                f"level {heard.level_dbfs(start, end):.1f} dBFS, "
                f"{heard.rest_dbfs(start, end):.1f} dBFS once bgm.wav is taken out")


def measure_breaks(suite, heard, start, end, figure="music breaks"):
    """Counts the breaks in the music (frames skipped, or silence inserted when the output ran
    dry, or silence in its place). A figure, not a check: on a busy machine any output breaks now
    and then."""
    breaks = heard.breaks_between(start, end)
    gaps, lost = heard.recording.losses_between(start, end)
    suite.figures[figure] = {"breaks": len(breaks), "seconds": end - start,
                             "recorder_gaps": gaps}
    listed = ", ".join(f"{1000 * b.frames / RATE:+.1f} ms{' in place' if b.in_place else ''} at "
                       f"{b.time - heard.recording.start:.2f} s" for b in breaks[:8])
    print(f"  music breaks (skipped: +, silence inserted: -): {len(breaks)} in {end - start:.1f} s"
          f"{': ' + listed if listed else ''}{' ...' if len(breaks) > 8 else ''}", flush=True)
    if lost:
        # The full kit's listener takes them for the sink's silence, and so for breaks above;
        # they are the recorder's: the sink played on there.
        print(f"  of them, frames the recorder lost: {gaps} gaps, {1000 * lost / RATE:.1f} ms",
              flush=True)


def check_silent(suite, scenario, heard, start, end, what):
    level = heard.level_dbfs(start, end)
    suite.check(scenario, what, level < SILENT_DBFS,
                f"level {level:.1f} dBFS from {start - heard.recording.start:.1f} s to "
                f"{end - heard.recording.start:.1f} s of the recording (silence is below "
                f"{SILENT_DBFS} dBFS)")


def check_quiet(suite, scenario, session):
    output = session.output()
    suite.check(scenario, "nothing is printed on the terminal", not output,
                f"the program printed {output!r}")


def check_terminal_line(suite, scenario, session, pattern, what):
    """Our Linux layer's one line on standard error; Wine's lines are Wine's own."""
    if not suite.target.own_terminal_lines:
        return
    lines = session.output().splitlines()
    suite.check(scenario, f"one line on the terminal {what}",
                len(lines) == 1 and re.search(pattern, lines[0]),
                f"expected one line matching {pattern!r}; the program printed {lines!r}")


def start_and_focus(session):
    """Starts the program and gives its window the focus; the window."""
    session.start()
    window = session.wait_window()
    session.x.focus(window)
    return window


def key_times_on_x(suite, session, window):
    """On X, the X server's times of the window's key events, as they come (budget.KeyTimes): the
    typing tool's own time varies by milliseconds from press to press. Elsewhere None."""
    if not isinstance(session.x, X):
        return None
    return KeyTimes(os.path.join(suite.tools, "e2e_key_times"), window, session.x.env)


def full_kit(suite, scenario, session=None):
    """session: the Session to play the kit in, when not a fresh one of the scenario's name."""
    with session or suite.session(scenario) as s:
        window = start_and_focus(s)
        shell = getattr(s.display, "shell", None)
        if shell:
            suite.check(scenario, f"the window is the compositor's {shell} window",
                        s.x.shell(window) == shell, f"its shell is {s.x.shell(window)}")
        title = s.x.title(window)
        suite.check(scenario, "the window's title is the key legend", title == TITLE,
                    f"expected {TITLE!r}, got {title!r}")
        size = s.x.size(window)
        suite.check(scenario, "the client area is 640 x 480", size == (640, 480),
                    f"got {size[0]} x {size[1]}" if size else "no size")
        music_from = s.wait_sound()
        if music_from is None:
            raise Failed("nothing was heard after the start")
        time.sleep(1.6)
        png = os.path.join(s.folder, "window.png")
        white = s.x.snapshot_png(window, png)
        suite.check(scenario, f"the window is white (screenshot {png})",
                    white is not None and white > 0.99,
                    f"{100 * white:.1f} % of its pixels are white" if white is not None
                    else "the window could not be read")
        singles = [("x", s.press("x")), ("z", s.press("z")), ("c", s.press("c")),
                   ("v", s.press("v"))]
        held = [("x", s.press("x", hold=1.5, after=0.7))]
        again = [("x", s.press("x", hold=0.06, after=0.06)), ("x", s.press("x", hold=0.06))]
        together_at = s.press_together(["z", "x"])
        together = [("z", together_at), ("x", together_at)]
        time.sleep(max(0.0, music_from + suite.sounds.loop_seconds() + 1.5 - time.monotonic()))
        escape_at = s.x.key("key", "Escape")
        check_exit(suite, scenario, s, 0, "Escape")
        ended = time.monotonic()
        time.sleep(0.6)
        heard = Heard(suite.sounds, s.stop_recording())
        check_log(suite, scenario, s, [START_MARKER], "only the start marker")
        check_quiet(suite, scenario, s)

    check_music(suite, scenario, heard, music_from, singles[0][1],
                "the music plays: the recording matches bgm.wav")
    check_music(suite, scenario, heard, music_from + suite.sounds.loop_seconds() + 0.1,
                escape_at, "the music loops: it still plays after the end of bgm.wav")
    measure_breaks(suite, heard, music_from, escape_at)
    for (key, t), after in zip(singles, [p[1] for p in singles[1:]] + [held[0][1]]):
        check_presses(suite, scenario, heard, f"{key.upper()} plays the {DRUM_OF_KEY[key]}",
                      [(key, t)], [[DRUM_OF_KEY[key]]], after - 0.02)
    check_presses(suite, scenario, heard, "a held X plays the snare once", held, [["snare"]],
                  again[0][1] - 0.02)
    check_presses(suite, scenario, heard,
                  "X released and pressed again replays the snare from its start", again,
                  [["snare"], ["snare"]], together_at - 0.02)
    check_presses(suite, scenario, heard, "Z and X pressed together both sound", together,
                  [["bass"], ["snare"]], escape_at)
    strays = [e for e in heard.events if e.time < singles[0][1] - 0.02]
    suite.check(scenario, "no drum sounds before the first key", not strays,
                heard.describe(singles[0][1]))
    check_silent(suite, scenario, heard, ended + 0.3, ended + 0.6, "the sound stops at the end")


def closing(how, close):
    """The program ends through its close path: exit code 0, a WM_QUIT record, the sound stops.
    close(suite, scenario, session, window) asks it to."""
    def scenario_function(suite, scenario):
        with suite.session(scenario) as s:
            window = start_and_focus(s)
            if s.wait_sound() is None:
                raise Failed("nothing was heard after the start")
            time.sleep(0.5)
            close(suite, scenario, s, window)
            check_exit(suite, scenario, s, 0, how)
            ended = time.monotonic()
            time.sleep(0.6)
            heard = Heard(suite.sounds, s.stop_recording())
            check_log(suite, scenario, s, [START_MARKER, QUIT_RECORD],
                      "the start marker and a WM_QUIT record")
            check_quiet(suite, scenario, s)
        check_silent(suite, scenario, heard, ended + 0.3, ended + 0.6, "the sound stops at the end")
    return scenario_function


def send_close_request(suite, scenario, session, window):
    suite.check(scenario, "the close request is sent", session.x.close(window) == 0)


def press_alt_f4(suite, scenario, session, window):
    session.x.key("key", "alt+F4")


def drum_round(suite, scenario, session, expected):
    """Presses X, Z, C and V once each; checks them against expected (key -> drums)."""
    presses = [(key, session.press(key, after=0.7)) for key in "xzcv"]
    escape_at = session.x.key("key", "Escape")
    check_exit(suite, scenario, session, 0, "Escape")
    time.sleep(0.3)
    heard = Heard(suite.sounds, session.stop_recording())
    ends = [t for _, t in presses[1:]] + [escape_at]
    for (key, t), end in zip(presses, ends):
        wanted = expected[key]
        what = (f"{key.upper()} plays the {wanted[0]}" if wanted
                else f"{key.upper()} is silent")
        check_presses(suite, scenario, heard, what, [(key, t)], [wanted], end - 0.02)
    return heard, presses


def missing_music(suite, scenario):
    files = [f for f in KIT_FILES if f != "bgm.wav"]
    with suite.session(scenario, files=files) as s:
        start_and_focus(s)
        shown = time.monotonic()
        time.sleep(suite.settle)
        heard, presses = drum_round(suite, scenario, s, {k: [d] for k, d in DRUM_OF_KEY.items()})
    check_silent(suite, scenario, heard, shown, presses[0][1], "no music plays before the keys")
    level = heard.level_between_drums_dbfs(shown, presses[-1][1] + 0.7)
    suite.check(scenario, "nothing but the drums plays", level < SILENT_DBFS,
                f"level {level:.1f} dBFS between the drums (silence is below {SILENT_DBFS} dBFS)")


def broken_snare(suite, scenario):
    with open(os.path.join(suite.kit, "snare.wav"), "rb") as f:
        cut = f.read(40)   # the RIFF header and part of the format chunk, no data chunk
    with suite.session(scenario, replace={"snare.wav": cut}) as s:
        start_and_focus(s)
        music_from = s.wait_sound()
        if music_from is None:
            raise Failed("nothing was heard after the start")
        time.sleep(1.6)
        expected = {k: [d] for k, d in DRUM_OF_KEY.items()}
        expected["x"] = []
        heard, presses = drum_round(suite, scenario, s, expected)
    check_music(suite, scenario, heard, music_from, presses[0][1], "the music plays")
    # Once bgm.wav is taken out, what is left in the 350 ms after X stays well below what a snare
    # of this kit leaves there (-22 dBFS); breaks of the output leave a little of the music.
    x_at = presses[0][1]
    level = heard.rest_dbfs(x_at, x_at + 0.35)
    baseline = heard.rest_dbfs(music_from, x_at)
    limit = max(-27.0, baseline + 10.0)
    suite.check(scenario, "after X only the music is heard", level < limit,
                f"{level:.1f} dBFS left in the 350 ms after X once bgm.wav is taken out; "
                f"{baseline:.1f} dBFS left of the music alone before the keys (expected below "
                f"{limit:.1f} dBFS)")


def low_depth(depth):
    def scenario_function(suite, scenario):
        display = suite.extra_display(depth)
        reported = suite.target.reported_depth(depth)
        if reported >= 16:
            suite.note(scenario, f"{suite.target.name} reports a {depth}-bit X screen as "
                       f"{reported} bits per pixel, so the program cannot see the low depth there: "
                       "checked instead that it starts and ends normally")
            normal_start(suite, scenario, display)
            return
        with suite.session(scenario, display=display) as s:
            s.start()
            box = s.x.wait_window(f"^{MESSAGE_BOX_TITLE}$", suite.start_timeout, s.running)
            shown = ", ".join(sorted(set(s.x.titles()))) or "none"
            if not suite.check(scenario, f"the message box {MESSAGE_BOX_TITLE!r} shows",
                               box is not None, f"none within {suite.start_timeout} s; windows "
                               f"with titles: {shown}; exit code {s.process.poll()} (None: "
                               "still running)"):
                return
            suite.check(scenario, "the program's own window does not show",
                        not s.x.windows(r"^TestDirectSound"))
            time.sleep(0.5)
            suite.check(scenario, "the program waits for the message box",
                        s.running(), f"it ended with {s.process.returncode}")
            s.x.focus(box)
            s.x.key("key", "Return")
            check_exit(suite, scenario, s, 255, "a key on the message box (exit code -1)")
            ended = time.monotonic()
            heard = Heard(suite.sounds, s.stop_recording())
            check_log(suite, scenario, s, [START_MARKER, WINDOW_ERROR_RECORD],
                      "the start marker and the Shift-JIS window error record")
        check_silent(suite, scenario, heard, s.started, ended, "nothing plays")
    return scenario_function


def normal_start(suite, scenario, display):
    with suite.session(scenario, display=display) as s:
        start_and_focus(s)
        suite.check(scenario, "no message box shows", not s.x.windows(f"^{MESSAGE_BOX_TITLE}$"))
        suite.check(scenario, "the music plays", s.wait_sound() is not None)
        s.x.key("key", "Escape")
        check_exit(suite, scenario, s, 0, "Escape")
        check_log(suite, scenario, s, [START_MARKER], "only the start marker")


def no_display(suite, scenario):
    """Started where there is no display (over SSH, from cron): no invisible run."""
    with suite.session(scenario) as s:
        s.start(unset=("DISPLAY", "WAYLAND_DISPLAY"))
        check_exit(suite, scenario, s, 255, "no display (exit code -1)")
        check_log(suite, scenario, s, [START_MARKER, WINDOW_ERROR_RECORD],
                  "the start marker and the Shift-JIS window error record")
        check_terminal_line(suite, scenario, s, r"\bDISPLAY\b", "that names DISPLAY")


def write_cookie(path):
    """An X authority file holding one cookie for any display, which no client is given."""
    def counted(data):
        return struct.pack(">H", len(data)) + data
    with open(path, "wb") as out:
        out.write(struct.pack(">H", 0xFFFF) + counted(b"") + counted(b"")
                  + counted(b"MIT-MAGIC-COOKIE-1") + counted(os.urandom(16)))
    return path


def display_refused(suite, scenario):
    """DISPLAY names an X server that refuses the program (as another user's does). Alone, the
    program ends as without a display and says so once; beside a Wayland compositor, a program
    that speaks Wayland shows its window there."""
    refusing = Display(auth=write_cookie(os.path.join(suite.runtime, "refusing.auth")))
    suite.extra_displays.append(refusing)
    with suite.session(scenario, env={"DISPLAY": refusing.name}) as s:
        if "WAYLAND_DISPLAY" in s.display.env() and suite.target.speaks_wayland:
            window = start_and_focus(s)
            suite.check(scenario, "the window shows on the Wayland compositor",
                        s.x.shell(window) == "xdg_shell", f"its shell is {s.x.shell(window)}")
            s.x.key("key", "Escape")
            check_exit(suite, scenario, s, 0, "Escape")
            return
        s.start(unset=("WAYLAND_DISPLAY",))
        check_exit(suite, scenario, s, 255, "a refused display (exit code -1)")
        check_log(suite, scenario, s, [START_MARKER, WINDOW_ERROR_RECORD],
                  "the start marker and the Shift-JIS window error record")
        if not suite.target.own_terminal_lines:
            return
        lines = [line for line in s.output().splitlines() if line]
        ours = [line for line in lines if line.startswith("TestDirectSound: ")]
        suite.check(scenario, "one line of ours on the terminal that names DISPLAY, and Xlib's "
                    "reason at most once", len(ours) == 1 and "DISPLAY=" in ours[0]
                    and len(lines) == len(set(lines)) <= 2, f"the program printed {lines!r}")


def unshowable_message_box(suite, scenario):
    """An 8-bit display on which the message box cannot be drawn (no fonts): its text goes to the
    terminal and the program ends as after the box."""
    if not suite.target.own_terminal_lines:
        suite.note(scenario, f"{suite.target.name} draws its message box with fonts of its own, "
                   "so the box shows there as in depth-8: not checked again")
        return
    with suite.session(scenario, display=suite.extra_display(8, fonts=False)) as s:
        s.start()
        check_exit(suite, scenario, s, 255, "a message box that cannot be shown (exit code -1)")
        check_log(suite, scenario, s, [START_MARKER, WINDOW_ERROR_RECORD],
                  "the start marker and the Shift-JIS window error record")
        check_terminal_line(suite, scenario, s, f"{MESSAGE_BOX_TITLE}.*16Bit以上の解像度にしてください",
                            "with the message box's caption and text")


def display_lost(suite, scenario):
    """The X server ends while the program plays."""
    display = suite.extra_display()
    with suite.session(scenario, display=display) as s:
        start_and_focus(s)
        if s.wait_sound() is None:
            raise Failed("nothing was heard after the start")
        time.sleep(0.5)
        display.stop()
        lost_at = time.monotonic()
        code = s.wait_exit()
        took = time.monotonic() - lost_at
        suite.check(scenario, "the program ends at once (within 2 s)", took < 2.0, f"{took:.1f} s")
        if suite.target.own_terminal_lines:
            suite.check(scenario, "it ends with exit code -1", code == 255, f"exit code {code}")
        else:
            suite.note(scenario, f"{suite.target.name} ends with an exit code of its own ({code}) "
                       "and prints its X11 driver's lines; Windows has no display that can go away")
        check_terminal_line(suite, scenario, s,
                            getattr(display, "lost_line", r"lost the connection to the X server"),
                            "that says the display went away")
        check_log(suite, scenario, s, [START_MARKER], "only the start marker")
        ended = time.monotonic()
        time.sleep(0.6)
        heard = Heard(suite.sounds, s.stop_recording())
    check_silent(suite, scenario, heard, ended + 0.3, ended + 0.6, "the sound stops at the end")


def input_method_on(suite, scenario):
    """A Japanese input method switched on, as on a Japanese desktop: the drum keys and Escape
    still reach the program, not the input method's composition."""
    if not suite.target.input_method_closed_at_start:
        suite.note(scenario, f"under {suite.target.name} an input method switched on before the "
                   "program starts keeps Escape too (the program did not end when tried): the "
                   "program switches it off only when its open status changes; not checked")
        return
    with getattr(suite.display, "input_method", InputMethod)(suite.display, suite.runtime) as ime:
        title = "e2e input method"
        env = dict(os.environ, **suite.display.env(), **ime.env())
        for name in getattr(suite.display, "unset_variables", ()):
            env.pop(name, None)
        other = subprocess.Popen([os.path.join(suite.tools, "e2e_input_method_window"), title],
                                 env=env,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        x = suite.x_for(suite.display)
        window = x.wait_window(f"^{title}$", 10)
        if window is not None:
            # The user switches the input method on (Hankaku/Zenkaku) and types z in it, once
            # its engine has had the time to start. Zenkaku_Hankaku is not in Xvfb's keyboard
            # map: xdotool maps it for the one call, with time between press and release.
            x.focus(window)
            time.sleep(1)
            x.key("key", getattr(ime, "on_key", "Zenkaku_Hankaku"), delay_ms=50)
            time.sleep(0.3)
            x.key("key", "z", delay_ms=50)
        composed, _ = other.communicate(timeout=20)
        if not suite.check(scenario, "the input method is on: z is composed in another window",
                           other.returncode == 0, f"that window saw {composed!r}"):
            return
        files = [f for f in KIT_FILES if f != "bgm.wav"]
        with suite.session(scenario, files=files, env=ime.env()) as s:
            start_and_focus(s)
            time.sleep(suite.settle)
            drum_round(suite, scenario, s, {k: [d] for k, d in DRUM_OF_KEY.items()})


def no_sound_server(suite, scenario):
    with suite.session(scenario, sound=NoSoundServer(suite.runtime)) as s:
        s.start()
        check_exit(suite, scenario, s, 255, "a missing sound server (exit code -1)")
        check_log(suite, scenario, s, [START_MARKER], "only the start marker")
        check_terminal_line(suite, scenario, s,
                            r"^TestDirectSound: no sound output: PipeWire \(.+\), PulseAudio \(.+\), ALSA \(.+\)",
                            "that names the sound outputs tried")


def server_restart(suite, scenario):
    """The sound server stops while the program plays and starts again on the same socket, as a
    desktop restarting PulseAudio or PipeWire does: the music and the drums come back."""
    with suite.session(scenario) as s:
        start_and_focus(s)
        if s.wait_sound() is None:
            raise Failed("nothing was heard after the start")
        time.sleep(1.0)
        s.sound.restart(pause=1.5)
        suite.check(scenario, "the program runs on while the server is away", s.running(),
                    f"it ended with exit code {s.process.returncode}")
        s.record_anew("recording-before-restart.wav")
        back = s.wait_sound(timeout=10)
        if back is None and not suite.target.recovers_from_server_restart:
            suite.note(scenario, f"{suite.target.name}'s own DirectSound stays mute once the sound "
                       "server has restarted; checked instead that the program still ends")
            s.x.key("key", "Escape")
            check_exit(suite, scenario, s, 0, "Escape")
            return
        if back is None:
            raise Failed("nothing was heard within 10 s of the server's return")
        time.sleep(1.0)
        x_at = s.press("x", after=0.8)
        escape_at = s.x.key("key", "Escape")
        check_exit(suite, scenario, s, 0, "Escape")
        heard = Heard(suite.sounds, s.stop_recording())
    check_music(suite, scenario, heard, back, x_at, "the music plays again after the server's return")
    check_presses(suite, scenario, heard, "X plays the snare after the server's return",
                  [("x", x_at)], [["snare"]], escape_at - 0.02)


def key_to_sound(presses_wanted):
    def scenario_function(suite, scenario):
        keys = "xzcv"
        # With --budget, our layer's stamps of each step too (budget.py).
        stamps_path = os.path.join(suite.target.artifacts, scenario, "stamps.txt")
        with suite.session(scenario, env={"TDS_STAMPS": stamps_path} if suite.budget else None) as s:
            # On X, each press is timed from the X server's key event; elsewhere from the moment
            # the typing tool was told.
            key_times = key_times_on_x(suite, s, start_and_focus(s))
            if s.wait_sound() is None:
                raise Failed("nothing was heard after the start")
            time.sleep(1.6)
            presses = []
            for i in range(presses_wanted):
                key = keys[i % len(keys)]
                # Irregular gaps, so that presses fall on every phase of the program's loop and
                # of the sound output's periods.
                presses.append((key, s.press(key, hold=0.05, after=0.17 + 0.013 * (i % 7))))
            time.sleep(0.6)   # the last drum is heard before the program ends
            escape_at = s.x.key("key", "Escape")
            check_exit(suite, scenario, s, 0, "Escape")
            heard = Heard(suite.sounds, s.stop_recording())
            card_log = getattr(s.sound, "capture", None)
        # The breaks while the keys were timed: what the latency figures cost the music.
        measure_breaks(suite, heard, presses[0][1], escape_at, "breaks while timed")
        found = check_presses(suite, scenario, heard, f"each of {len(presses)} presses sounds",
                              presses, [[DRUM_OF_KEY[k]] for k, _ in presses], escape_at)
        # Only whole, clean onsets are timed: a break of the output within a drum's first 50 ms
        # moves the best match off its true start.
        heard_at = [t + found[i][0].delay if found[i] and found[i][0].score >= CLEAN_ONSET
                    else None for i, (_, t) in enumerate(presses)]
        if key_times is not None:
            key_down = x_events(presses, key_times.stop())
            suite.check(scenario, "the X server passed each press on to the window",
                        None not in key_down,
                        f"{key_down.count(None)} of {len(presses)} presses had no key event")
            from_what = "the X server's key event"
        else:
            key_down, from_what = [t for _, t in presses], "the typing tool was told"
        latencies = sorted(1000 * (h - k) for h, k in zip(heard_at, key_down)
                           if h is not None and k is not None)
        if not suite.check(scenario, "at least 50 presses timed on clean onsets",
                           len(latencies) >= 50, f"{len(latencies)} of {len(presses)}"):
            return
        median = statistics.median(latencies)
        p95 = latencies[min(len(latencies) - 1, int(round(0.95 * (len(latencies) - 1))))]
        suite.figures["latency"] = {"presses": len(latencies), "median_ms": median,
                                    "p95_ms": p95, "min_ms": latencies[0],
                                    "max_ms": latencies[-1], "from": from_what}
        print(f"  {from_what} to the drum's first sample, {len(latencies)} clean onsets of "
              f"{len(presses)} presses: median "
              f"{median:.1f} ms, 95th percentile {p95:.1f} ms (min {latencies[0]:.1f}, max "
              f"{latencies[-1]:.1f})", flush=True)
        if suite.budget and key_times is not None:
            stamps = read_stamps(stamps_path) if os.path.exists(stamps_path) else None
            card = None
            if card_log:
                kept = os.path.join(suite.target.artifacts, scenario, "card-rewrites.txt")
                shutil.copy(card_log + ".rewrites", kept)
                card = read_card_rewrites(kept)
            suite.figures["budget"] = budget(presses, key_down, heard_at, stamps, card)
            print_budget(suite.target.name, suite.figures["budget"])
    return scenario_function


DOWNLOAD_FOLDER = "TestDirectSound-win32"
DOWNLOAD_FILES = ("TestDirectSound.exe", "kitgen.exe", "ReadMe.txt", "LICENSE.txt") + KIT_FILES


def windows_download(suite, scenario):
    """The zip a Windows user downloads: unpacked into a fresh folder, the program started there
    plays its own kit."""
    if suite.target.download is None:
        suite.note(scenario, f"the download is the Windows program's; {suite.target.name} has none")
        return
    if not os.path.exists(suite.target.download):
        raise Failed(f"{suite.target.download} does not exist (the win32 preset's package target)")
    with suite.session(scenario, files=()) as s:
        with zipfile.ZipFile(suite.target.download) as download:
            names = sorted(download.namelist())
            download.extractall(s.folder)
        expected = sorted(f"{DOWNLOAD_FOLDER}/{name}" for name in DOWNLOAD_FILES)
        suite.check(scenario, f"the zip holds {', '.join(DOWNLOAD_FILES)} in one folder",
                    names == expected, f"expected {expected}, it holds {names}")
        s.folder = os.path.join(s.folder, DOWNLOAD_FOLDER)
        built = {"TestDirectSound.exe": suite.target.program, "kitgen.exe": suite.target.kitgen}
        built.update({f: os.path.join(suite.kit, f) for f in KIT_FILES})
        differing = [f for f, path in built.items()
                     if not os.path.exists(os.path.join(s.folder, f))
                     or not filecmp.cmp(os.path.join(s.folder, f), path, shallow=False)]
        suite.check(scenario, "its programs are the ones built and its kit is kitgen's",
                    not differing, f"missing or different: {', '.join(differing)}")
        start_and_focus(s)
        music_from = s.wait_sound()
        if music_from is None:
            raise Failed("nothing was heard after the start")
        time.sleep(1.6)
        heard, presses = drum_round(suite, scenario, s, {k: [d] for k, d in DRUM_OF_KEY.items()})
        check_log(suite, scenario, s, [START_MARKER], "only the start marker")
    check_music(suite, scenario, heard, music_from, presses[0][1], "the music plays")


SCENARIOS = [
    ("full-kit", full_kit),
    ("close-request", closing("the window manager's close request", send_close_request)),
    ("alt-f4", closing("Alt+F4", press_alt_f4)),
    ("without-bgm", missing_music),
    ("broken-snare", broken_snare),
    ("depth-8", low_depth(8)),
    ("depth-15", low_depth(15)),
    ("no-sound-server", no_sound_server),
    ("input-method-on", input_method_on),
    ("no-display", no_display),
    ("display-refused", display_refused),
    ("depth-8-no-fonts", unshowable_message_box),
    ("display-lost", display_lost),
    ("server-restart", server_restart),
    ("key-to-sound", key_to_sound(80)),
    ("windows-download", windows_download),
]
