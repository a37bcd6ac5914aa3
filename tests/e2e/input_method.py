"""The desktop's input method as a Japanese user runs it: IBus with its Anthy engine on a display,
on a session bus and in a home folder of its own. Programs given env() type through it."""
import os
import shutil
import signal
import subprocess
import tempfile
import time


class InputMethod:
    def __init__(self, display, root):
        self.root = tempfile.mkdtemp(prefix="ibus-", dir=root)
        home = os.path.join(self.root, "home")
        os.mkdir(home)
        self.log = open(os.path.join(self.root, "ibus.log"), "w")
        self.bus = self.daemon = None
        address = self._start_bus()
        self.clients = {"HOME": home, "DBUS_SESSION_BUS_ADDRESS": address,
                        "GTK_IM_MODULE": "ibus", "QT_IM_MODULE": "ibus", "XMODIFIERS": "@im=ibus"}
        # Anthy's engine is a program of Debian's Python; no accessibility bus is wanted.
        self.env_of_daemon = dict(os.environ, **display.env(), **self.clients, NO_AT_BRIDGE="1",
                                  PATH="/usr/bin:/bin:" + os.environ.get("PATH", ""))
        self.daemon = subprocess.Popen(["ibus-daemon", "--xim", "--panel=disable"],
                                       env=self.env_of_daemon, stdout=self.log, stderr=self.log,
                                       start_new_session=True)
        deadline = time.monotonic() + 30
        while not self._engine_is("anthy"):
            if time.monotonic() > deadline or not address or self.daemon.poll() is not None:
                self.stop()
                raise RuntimeError(f"IBus with Anthy did not start; see {self.log.name}")
            time.sleep(0.2)

    def _start_bus(self):
        """A session bus of the input method's own; its address."""
        read_end, write_end = os.pipe()
        self.bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--print-address={write_end}"],
            pass_fds=(write_end,), stdout=self.log, stderr=self.log, start_new_session=True)
        os.close(write_end)
        with os.fdopen(read_end) as addresses:
            return addresses.readline().strip()

    def _engine_is(self, name):
        """Sets IBus's engine and asks it back (setting it reports failure either way)."""
        def ibus(*args):
            return subprocess.run(["ibus", *args], env=self.env_of_daemon, capture_output=True,
                                  text=True, timeout=20).stdout.strip()
        ibus("engine", name)
        return ibus("engine") == name

    def env(self):
        return self.clients

    def stop(self):
        """Ends the daemon, its engines and the bus with everything it started."""
        for process in (self.daemon, self.bus):
            if process is not None and process.poll() is None:
                os.killpg(process.pid, signal.SIGTERM)
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait()
        self.log.close()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()
        shutil.rmtree(self.root, ignore_errors=True)
