"""The Debian package as a Linux user gets it: unpacked into a scratch root, its launcher started
from the PATH with a private home plays the full kit from the user's data folder, made on the
first start; a kit file missing there is made again and one already there is kept."""
import filecmp
import glob
import os
import shutil
import subprocess

from scenarios import full_kit
from session import AS_NOBODY, KIT_FILES, Failed

LAUNCHER = "testdirectsound"
KIT = "usr/share/testdirectsound/kit"
DESKTOP_ENTRY = "usr/share/applications/testdirectsound.desktop"
METAINFO = "usr/share/metainfo/example.c_seed_1f28b600.TestDirectSound.metainfo.xml"
ICON = "usr/share/icons/hicolor/scalable/apps"
PACKAGED_FILES = sorted([
    f"usr/bin/{LAUNCHER}",
    "usr/lib/testdirectsound/TestDirectSound",
    "usr/lib/testdirectsound/kitgen",
    DESKTOP_ENTRY,
    METAINFO,
    f"{ICON}/testdirectsound.svg",
    "usr/share/doc/testdirectsound/copyright",
    "usr/share/doc/testdirectsound/changelog.gz",
    "usr/share/man/man6/testdirectsound.6.gz",
] + [f"{KIT}/{name}" for name in KIT_FILES])
# Libraries the program links, each the package must depend on (found by dpkg-shlibdeps).
DEPENDED_ON = ("libc6", "libsdl2-2.0-0", "libpulse0", "libpipewire-0.3-0", "libx11-6")
# A data folder's path as hostile as a home can make it: spaces, a leading dash, shell syntax.
DATA_HOME = "data home -n $(touch pwned) 'x"
USER_SNARE = b"the user's own snare\n"


def files_under(root):
    return sorted(os.path.relpath(os.path.join(folder, name), root)
                  for folder, _, names in os.walk(root) for name in names)


def differing_from_kit(suite, folder):
    """The kit files in folder that are missing or differ from kitgen's."""
    return [name for name in KIT_FILES
            if not os.path.isfile(os.path.join(folder, name))
            or not filecmp.cmp(os.path.join(folder, name), os.path.join(suite.kit, name),
                               shallow=False)]


def check_desktop_entry(suite, scenario, root):
    """The menu's entry starts the launcher on the PATH and shows the packaged icon."""
    with open(os.path.join(root, DESKTOP_ENTRY)) as f:
        entry = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
    command = entry.get("Exec", "").split()
    suite.check(scenario, "the desktop entry starts the launcher",
                command == [LAUNCHER] and os.path.isfile(os.path.join(root, "usr/bin", LAUNCHER)),
                f"Exec={entry.get('Exec')}")
    icon = f"{ICON}/{entry.get('Icon')}.svg"
    suite.check(scenario, "the desktop entry's icon is the packaged one",
                os.path.isfile(os.path.join(root, icon)), f"Icon={entry.get('Icon')}; no {icon}")


def check_package(suite, scenario, package, root):
    """What dpkg, lintian and AppStream's validator say of the package, and what it holds."""
    depends = subprocess.run(["dpkg-deb", "--field", package, "Depends"], check=True,
                             capture_output=True, text=True).stdout
    named = {d.split()[0] for d in depends.replace("|", ",").split(",") if d.strip()}
    missing = [d for d in DEPENDED_ON if d not in named]
    suite.check(scenario, f"it depends on {', '.join(DEPENDED_ON)}", not missing,
                f"Depends: {depends.strip()}")
    lintian = subprocess.run(["lintian", "--display-info", package], capture_output=True,
                             text=True, timeout=300)
    faults = [line for line in lintian.stdout.splitlines() if line.startswith(("E:", "W:"))]
    suite.check(scenario, "lintian reports no error and no warning",
                lintian.returncode == 0 and not faults,
                f"exit code {lintian.returncode}\n{lintian.stdout}{lintian.stderr}")
    # The programs are built with the distribution's hardening (-z now, _FORTIFY_SOURCE, ...).
    unhardened = [line for line in lintian.stdout.splitlines() if ": hardening-" in line]
    suite.check(scenario, "lintian finds every program hardened, even among its information",
                not unhardened, "\n".join(unhardened))
    subprocess.run(["dpkg-deb", "--extract", package, root], check=True)
    metainfo = subprocess.run(
        ["appstreamcli", "validate", "--no-net", os.path.join(root, METAINFO)],
        capture_output=True, text=True, timeout=60)
    suite.check(scenario, "its AppStream metainfo is valid", metainfo.returncode == 0,
                f"exit code {metainfo.returncode}\n{metainfo.stdout}{metainfo.stderr}")
    held = files_under(root)
    suite.check(scenario, "it holds the program, kitgen, the kit, the launcher, the desktop entry, "
                "the icon, the AppStream metainfo and Debian's documents", held == PACKAGED_FILES,
                f"expected {PACKAGED_FILES}\nit holds {held}")
    check_desktop_entry(suite, scenario, root)
    differing = differing_from_kit(suite, os.path.join(root, KIT))
    suite.check(scenario, "its kit is kitgen's", not differing,
                f"missing or different: {', '.join(differing)}")
    remade = os.path.join(os.path.dirname(root), "kit-from-packaged-kitgen")
    subprocess.run([os.path.join(root, "usr/lib/testdirectsound/kitgen"), remade], check=True,
                   stdout=subprocess.DEVNULL)
    differing = differing_from_kit(suite, remade)
    suite.check(scenario, "its kitgen makes the same kit", not differing,
                f"missing or different: {', '.join(differing)}")


def start_without_display(path, home, cwd, data_home=None):
    """Runs the launcher with no display, so the program ends at once; its exit code."""
    env = {"PATH": path, "HOME": home}
    if data_home is not None:
        env["XDG_DATA_HOME"] = data_home
    return subprocess.run([LAUNCHER], cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=60).returncode


def check_data_folder(suite, scenario, home, cwd, path):
    """Without XDG_DATA_HOME (and with a relative one, which counts as none) the kit goes to
    ~/.local/share/TestDirectSound: made on the first start; then a missing file is made again,
    a file the user changed is kept."""
    folder = os.path.join(home, ".local", "share", "TestDirectSound")
    code = start_without_display(path, home, cwd)
    suite.check(scenario, "without a display the launcher ends with the program's exit code 255",
                code == 255, f"exit code {code}")
    differing = differing_from_kit(suite, folder)
    suite.check(scenario, "without XDG_DATA_HOME the kit is made in ~/.local/share/TestDirectSound",
                not differing, f"missing or different: {', '.join(differing)}")
    suite.check(scenario, "the program ran in that folder (its DEBUG.TXT is there)",
                os.path.isfile(os.path.join(folder, "DEBUG.TXT")))

    with open(os.path.join(folder, "snare.wav"), "wb") as f:
        f.write(USER_SNARE)
    os.remove(os.path.join(folder, "bass.wav"))
    start_without_display(path, home, cwd, data_home="relative")
    with open(os.path.join(folder, "snare.wav"), "rb") as f:
        kept = f.read()
    suite.check(scenario, "a kit file already in the data folder is kept", kept == USER_SNARE,
                f"snare.wav holds {kept[:40]!r}")
    differing = differing_from_kit(suite, folder)
    suite.check(scenario, "a kit file missing there is made again", differing == ["snare.wav"],
                f"missing or different from kitgen's: {', '.join(differing)} (only snare.wav, "
                f"the user's, expected)")
    left = sorted(set(os.listdir(folder)) - set(KIT_FILES) - {"DEBUG.TXT"})
    suite.check(scenario, "nothing else is left in the data folder", not left, f"found {left}")
    made = sorted(os.listdir(cwd))
    suite.check(scenario, "a relative XDG_DATA_HOME is ignored", not made,
                f"made in the working folder: {made}")


# The launcher's failures: (what, how it is run, its one line on standard error). Each ends with
# exit status 1 before the program starts; "as nobody" runs it as a user who may not write there.
LAUNCHER_FAILURES = [
    ("no absolute HOME", lambda base: ({"HOME": "relative"}, False),
     "no folder for the sound kit: neither XDG_DATA_HOME nor HOME is an absolute path"),
    ("XDG_DATA_HOME under a file", lambda base: ({"XDG_DATA_HOME": f"{base}/a-file/data"}, False),
     "could not make the folder {base}/a-file/data/TestDirectSound: Not a directory"),
    ("a data home the user may not write",
     lambda base: ({"XDG_DATA_HOME": f"{base}/root-owned"}, True),
     "could not make the folder {base}/root-owned/TestDirectSound: Permission denied"),
    ("a data folder the user may not write",
     lambda base: ({"XDG_DATA_HOME": f"{base}/root-owned-folder"}, True),
     "could not copy bass.wav into {base}/root-owned-folder/TestDirectSound: Permission denied"),
]


def check_launcher_failures(suite, scenario, base, path):
    """Each of the launcher's failures ends it with exit status 1 and one line of its own."""
    base = os.path.join(base, "failures")
    os.makedirs(os.path.join(base, "root-owned-folder", "TestDirectSound"))
    os.makedirs(os.path.join(base, "root-owned"))
    open(os.path.join(base, "a-file"), "w").close()
    for folder, _, _ in os.walk(base):
        os.chmod(folder, 0o755)
    for what, setting, line in LAUNCHER_FAILURES:
        env, as_nobody = setting(base)
        if as_nobody and os.geteuid() != 0:
            suite.note(scenario, f"the launcher's failure with {what} is tried as root only")
            continue
        env = {"PATH": path, "HOME": base, **env}
        ran = subprocess.run((AS_NOBODY if as_nobody else []) + [LAUNCHER], cwd=base, env=env,
                             capture_output=True, text=True, timeout=60)
        expected = f"{LAUNCHER}: {line.format(base=base)}\n"
        suite.check(scenario, f"with {what} the launcher ends with exit status 1 and its one line",
                    ran.returncode == 1 and ran.stderr == expected and not ran.stdout,
                    f"exit status {ran.returncode}; expected {expected!r} on standard error, got "
                    f"{ran.stderr!r}; standard output {ran.stdout!r}")


def installed_package(suite, scenario):
    if suite.target.package is None:
        suite.note(scenario, f"the package holds the Linux program; {suite.target.name} has none")
        return
    found = glob.glob(suite.target.package)
    if len(found) != 1:
        raise Failed(f"expected one package {suite.target.package} (the native build's package "
                     f"target), found {found}")
    base = os.path.join(suite.target.artifacts, scenario)
    shutil.rmtree(base, ignore_errors=True)
    root, home, cwd = (os.path.join(base, name) for name in ("root", "home", "cwd"))
    for folder in (home, cwd):
        os.makedirs(folder)
    check_package(suite, scenario, found[0], root)

    path = f"{os.path.join(root, 'usr', 'bin')}:{os.environ['PATH']}"
    data_home = os.path.join(base, DATA_HOME)
    session = suite.session(os.path.join(scenario, DATA_HOME, "TestDirectSound"), files=(),
                            command=[LAUNCHER],
                            env={"PATH": path, "HOME": home, "XDG_DATA_HOME": data_home})
    full_kit(suite, scenario, session)
    differing = differing_from_kit(suite, session.folder)
    suite.check(scenario, "the launcher made the kit in $XDG_DATA_HOME/TestDirectSound",
                not differing, f"missing or different: {', '.join(differing)}")
    stray = [p for p in files_under(base) if os.path.basename(p) == "pwned"]
    suite.check(scenario, "the data folder's path is taken as it is, never run", not stray,
                f"made: {stray}")
    check_data_folder(suite, scenario, home, cwd, path)
    check_launcher_failures(suite, scenario, base, path)


PACKAGE_SCENARIOS = [("installed-package", installed_package)]
