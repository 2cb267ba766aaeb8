"""The program itself under a real X server (Xvfb) with a window manager (openbox), driven with
xdotool as a user drives it: the pattern typed into its box, Ctrl+O, the file's name typed into
the Open dialog and Return. The program, asked by REGEX_FILTER_TRACE, notes on the monotonic
clock when it receives that Return and when the view has painted the lines (app/OpenTrace.h); the
time between the two is what the user waits. Each open runs in a program of its own, as bench_open
does, which is killed once it has painted."""
import os
import subprocess
import tempfile
import time

TITLE = "Regular Expressions"

# The marks of the trace, in the order an open passes them.
START = "key Return"
END = "view flushed"


class Display:
    """An X server with a window manager, for the life of a `with` block."""

    def __enter__(self):
        self.work = tempfile.mkdtemp(prefix="bench-window-")
        self.background = []
        read_end, write_end = os.pipe()
        self.background.append(subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-dpi", "96",
             "-nolisten", "tcp"], pass_fds=[write_end], stderr=subprocess.DEVNULL))
        os.close(write_end)
        with os.fdopen(read_end) as display:
            number = display.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.env = dict(os.environ, DISPLAY=f":{number}", XDG_CONFIG_HOME=f"{self.work}/config",
                        XDG_CACHE_HOME=f"{self.work}/cache", XDG_RUNTIME_DIR=self.work)
        self.env.pop("QT_QPA_PLATFORM", None)
        self.background.append(subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                                stdout=subprocess.DEVNULL,
                                                stderr=subprocess.DEVNULL))
        self.wait_for("openbox", lambda: b"window id" in self.output(
            "xprop", "-root", "_NET_SUPPORTING_WM_CHECK"))
        return self

    def __exit__(self, *_):
        for process in reversed(self.background):
            process.terminate()
            process.wait()
        subprocess.run(["rm", "-rf", self.work], check=False)

    def output(self, *command):
        return subprocess.run(command, env=self.env, capture_output=True).stdout

    def run(self, *command):
        subprocess.run(command, env=self.env, check=True, capture_output=True)

    @staticmethod
    def wait_for(what, ready, seconds=30):
        deadline = time.monotonic() + seconds
        while not ready():
            if time.monotonic() > deadline:
                raise RuntimeError(f"timed out waiting for {what}")
            time.sleep(0.05)

    def windows(self, name):
        return self.output("xdotool", "search", "--onlyvisible", "--name", name).split()

    def active(self):
        return self.output("xdotool", "getactivewindow").strip()

    def open_file(self, program, path, pattern, env, opens=1, tries=3):
        """open_once, tried again where driving the window failed: on a loaded machine a key
        typed before the window that should take it is ready goes astray (the driver waits in
        steps of fixed length, as tests/e2e/app.sh does). Only a whole open that went as a user's
        would is timed."""
        for tried in range(1, tries + 1):
            try:
                return self.open_once(program, path, pattern, env, opens)
            except RuntimeError as failure:
                if tried == tries:
                    raise
                print(f"(driving the window failed: {failure}; tried again)", flush=True)

    def open_once(self, program, path, pattern, env, opens):
        """Opens `path` with `pattern` in a new program, `opens` times one after the other, as a
        user opens one file after another; returns the trace's marks of the last open, each a
        pair of (seconds, what)."""
        # Typed whole: a second dialog starts in the folder of the file before.
        path = os.path.abspath(path)
        trace = os.path.join(self.work, "trace")
        if os.path.exists(trace):
            os.remove(trace)
        app = subprocess.Popen([program], env=dict(self.env, **env, REGEX_FILTER_TRACE=trace),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.wait_for("the main window", lambda: len(self.windows(f"^{TITLE}$")) == 1)
            main = self.windows(f"^{TITLE}$")[0]
            self.run("xdotool", "windowactivate", "--sync", main)
            self.wait_for("the main window to be active", lambda: self.active() == main)
            time.sleep(0.3)  # Qt gives the pattern box the focus once the window is active
            self.run("xdotool", "type", "--delay", "5", pattern)
            for opened in range(opens):
                if opened:
                    # A user looks at the lines a moment before opening the next file.
                    time.sleep(1)
                    self.wait_for("the main window to be active again",
                                  lambda: self.active() == main)
                self.run("xdotool", "key", "ctrl+o")
                self.wait_for("the Open dialog", lambda: self.windows("^Open( |$)"))
                dialog = self.windows("^Open( |$)")[0]
                self.wait_for("the Open dialog to be active", lambda: self.active() == dialog)
                time.sleep(0.3)  # Qt puts the focus into the name box once the dialog is active
                # Over the name it starts at, which a second open finds there.
                self.run("xdotool", "key", "ctrl+a")
                self.run("xdotool", "type", "--delay", "5", path)
                # The dialog completes the name as it is typed: its list settles first.
                time.sleep(0.5)
                self.run("xdotool", "key", "Return")
                # On a loaded machine the name box's completion may come up late and take the
                # Return for itself; the user presses it again, and that Return is timed.
                for _ in range(5):
                    try:
                        self.wait_for("the Open dialog to close",
                                      lambda: not self.windows("^Open( |$)"), 2)
                        break
                    except RuntimeError:
                        self.run("xdotool", "key", "Return")
                self.wait_for("the lines to be painted",
                              lambda: read_marks(trace).count(END) > opened, 30)
            marks = read_trace(trace)
            last = max(i for i, (_, what) in enumerate(marks) if what == START)
            marks = marks[last:]
        finally:
            # What the program does after the paint is not timed: it ends at once.
            app.terminate()
            try:
                app.wait(30)
            except subprocess.TimeoutExpired:
                app.kill()
                app.wait()
        return marks


def read_marks(path):
    try:
        with open(path) as file:
            return [line.split(" ", 1)[1].strip() for line in file]
    except FileNotFoundError:
        return []


def read_trace(path):
    with open(path) as file:
        return [(float(seconds), what.strip())
                for seconds, what in (line.split(" ", 1) for line in file)]


def waited(marks):
    """Seconds from the Return that confirmed the dialog until the lines were on the display."""
    return end(marks) - at(marks, START)


def end(marks):
    """When the lines were on the display: the view repaints itself as it is filled, and is sent
    to the display before the fill returns; a paint that came only after the fill was sent by the
    next turn of the event loop."""
    filled = next(seconds for seconds, mark in marks if mark.startswith("view filled "))
    painted = at(marks, "view painted")
    return filled if painted <= filled else at(marks, END)


def parts(marks):
    """The wait split at the trace's marks: the dialog's end, the start of the load's work, the
    load, and the showing of the lines."""
    moments = [at(marks, what) for what in (START, "dialog closed", "load begins", "load ends")]
    moments.append(end(marks))
    return [later - earlier for earlier, later in zip(moments, moments[1:])]


def at(marks, what):
    return next(seconds for seconds, mark in marks if mark == what)


def shown(marks):
    """The lines the view was filled with, as the trace tells them."""
    return next(int(mark.split()[2]) for _, mark in marks if mark.startswith("view filled "))
