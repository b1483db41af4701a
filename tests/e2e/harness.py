"""Runs the real Chorvane binary in a sealed-off desktop session and drives it as a user would.

Every Session gets:
- a fresh temporary HOME whose .asoundrc routes ALSA's default device into the `file` plugin,
  which pipes each opened stream into its own numbered file under captures/. ALSA reads that
  file alone (ALSA_CONFIG_PATH), so the program sees no other device: no sound card, sound
  server or plugin of the machine is probed, let alone played to;
- temporary XDG_CONFIG_HOME, XDG_CONFIG_DIRS and XDG_RUNTIME_DIR (0700); the settings' lock
  folder is the user's own whatever the environment says (lock_file_of), and the session removes
  the lock file of its settings when it closes;
- its own Xvfb display, its own D-Bus session bus and its own accessibility bus;
- the program started with libfaketime at a chosen wall-clock time and speed.

Controls are found through AT-SPI by their text. pyatspi binds itself to the first bus it sees,
so all AT-SPI work runs in a helper process (this file started with --atspi-worker) that
carries the session's environment; the test process talks to it in JSON lines.
"""

import concurrent.futures
import datetime
import json
import os
import pwd
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

PYTHON = "/usr/bin/python3"
LIBFAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
AT_SPI_BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
PROGRAM_NAME = "chorvane"
MAIN_CAPTION = "Chorvane  v1.0"
RING_SWITCH = "Ring dem bells"
TICK_SECONDS = 50
CHIME_NAMES = [f"bell-{n}.wav" for n in range(1, 13)]

CAPTURE_SCRIPT = """#!/bin/sh
# Writes one opened ALSA stream into the next free numbered file of the captures folder.
dir='{captures}'
n=1
while ! (set -C; : > "$dir/$n.raw") 2>/dev/null; do
  n=$((n + 1))
done
exec cat >> "$dir/$n.raw"
"""

ASOUNDRC = """pcm.!default {{
  type file
  slave.pcm {{ type null }}
  file "|{script}"
  format "raw"
}}
"""


def bin_dir_from_environment():
    path = os.environ.get("CHORVANE_BIN_DIR")
    if not path:
        raise RuntimeError("CHORVANE_BIN_DIR must name the folder that holds chorvane and its chimes")
    return os.path.abspath(path)


CLOCK_PATTERN = re.compile(
    r"^(?:(?P<before>[ap]\.?m\.?) )?(?P<hour>\d{1,2})[:.](?P<minute>\d{2})"
    r"(?: (?P<after>[ap]\.?m\.?))?$", re.IGNORECASE)


def lock_folder():
    """The folder of the program's lock files, as the program makes it: ".cache/chorvane" in the
    home of the password database, never one from the environment."""
    return os.path.join(pwd.getpwuid(os.geteuid()).pw_dir, ".cache", "chorvane")


def lock_file_of(settings):
    """The lock file of a settings file: its canonical path in ASCII lower case, cut before
    ".ini", without ":", "\\", "/", "." and "~"."""
    name = "".join(c.lower() if "A" <= c <= "Z" else c for c in os.path.realpath(settings))
    if ".ini" in name:
        name = name[:name.index(".ini")]
    name = "".join(c for c in name if c not in ":\\/.~")
    return os.path.join(lock_folder(), name + ".lock")


def remove_lock_file_of(settings):
    """Removes what a run on these settings left in the user's lock folder."""
    try:
        os.remove(lock_file_of(settings))
    except OSError:
        pass


def parse_clock(text):
    """Reads a clock caption such as "9:58 am", "am 9:58" or "21:58"; None if it is no time."""
    match = CLOCK_PATTERN.match(text)
    if not match:
        return None
    hour, minute = int(match["hour"]), int(match["minute"])
    marker = (match["before"] or match["after"] or "").lower()
    if minute > 59 or hour > 23 or (marker and not 1 <= hour <= 12):
        return None
    if marker:
        hour = hour % 12 + (12 if marker.startswith("p") else 0)
    return datetime.time(hour, minute)


def minutes_apart(a, b):
    """Distance between two times of day in minutes, across midnight."""
    difference = abs((a.hour * 60 + a.minute) - (b.hour * 60 + b.minute))
    return min(difference, 24 * 60 - difference)


def run_concurrently(function, cases):
    """Runs function(case) for every case at once; returns [(case, exception or None)]."""
    def outcome(case):
        try:
            function(case)
            return None
        except BaseException as error:
            return error
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(cases)) as pool:
        return list(zip(cases, pool.map(outcome, cases)))


def wait_until(predicate, timeout, interval=0.1, message="condition"):
    """Polls predicate until it returns a true value, which is returned; fails after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TimeoutError(f"timed out after {timeout:.1f} s waiting for {message}")
        time.sleep(interval)


class WaveData:
    """The format and PCM frames of a RIFF WAVE file."""

    def __init__(self, path):
        with open(path, "rb") as f:
            blob = f.read()
        if blob[0:4] != b"RIFF" or blob[8:12] != b"WAVE":
            raise ValueError(f"{path} is not a RIFF WAVE file")
        self.format_tag = None
        self.frames = None
        pos = 12
        while pos + 8 <= len(blob):
            chunk_id = blob[pos:pos + 4]
            size = struct.unpack_from("<I", blob, pos + 4)[0]
            body = blob[pos + 8:pos + 8 + size]
            if chunk_id == b"fmt ":
                (self.format_tag, self.channels, self.rate, _, self.block_align,
                 self.bits) = struct.unpack_from("<HHIIHH", body)
            elif chunk_id == b"data":
                self.frames = body
            pos += 8 + size + (size & 1)
        if self.format_tag is None or self.frames is None:
            raise ValueError(f"{path} lacks a fmt or data chunk")


def describe_audio_match(captured, wave):
    """Returns None when the captured stream is exactly the WAVE file's frames, else a reason.

    The frames must be 16-bit PCM, as the chimes are; a capture in 32-bit float is accepted
    when every sample converts to the same 16-bit value, and that is reported on stderr.
    """
    if wave.format_tag != 1 or wave.bits != 16:
        return f"the chime itself is not 16-bit PCM (format {wave.format_tag}, {wave.bits} bits)"
    if captured == wave.frames:
        return None
    if len(captured) == 2 * len(wave.frames):
        count = len(wave.frames) // 2
        expected = struct.unpack(f"<{count}h", wave.frames)
        floats = struct.unpack(f"<{count}f", captured)
        converted = [max(-32768, min(32767, round(x * 32768.0))) for x in floats]
        if list(expected) == converted:
            print("note: the program played the chime as 32-bit float; it matches after conversion",
                  file=sys.stderr)
            return None
        return "captured twice the expected size but the float samples differ from the chime"
    first_difference = next(
        (i for i, (a, b) in enumerate(zip(captured, wave.frames)) if a != b),
        min(len(captured), len(wave.frames)))
    return (f"captured {len(captured)} bytes, chime has {len(wave.frames)} bytes of frames; "
            f"first difference at byte {first_difference}")


class Session:
    """One run of the program in its own display, buses, HOME and fake clock."""

    # The program that _start_display runs, which end_display ends.
    DISPLAY_SERVER = "Xvfb"

    def __init__(self, bin_dir, start="2026-12-15 09:58:00", speed=10, omit_chimes=(),
                 replace_chimes=None, copy_to=None, program_name=PROGRAM_NAME,
                 alsa_config=None, environment=None, config_home=None, beside_program=None,
                 program_environment=None, arguments=(), screen="1280x1024"):
        """start and speed set the program's clock; omit_chimes, replace_chimes (name to
        bytes), copy_to (a folder name, blanks allowed) and program_name run a copy of the
        binary under that name from a temporary folder with that set of chimes beside it.
        alsa_config replaces the captured default device with another ALSA configuration
        (captures() then stays empty); environment adds variables for every process.
        config_home names an existing folder to use as the per-user configuration folder, so
        that settings outlive the session; beside_program (name to bytes) puts files beside a
        copy of the binary; program_environment adds variables for the program alone.
        arguments follow the program's name on its command line; screen is the display's size."""
        self.bin_dir = bin_dir
        self.start_time = datetime.datetime.strptime(start, "%Y-%m-%d %H:%M:%S")
        self.speed = speed
        self.omit_chimes = tuple(omit_chimes)
        self.replace_chimes = dict(replace_chimes or {})
        self.copy_to = copy_to
        self.program_name = program_name
        self.alsa_config = alsa_config
        self.extra_environment = dict(environment or {})
        self.shared_config_home = config_home
        self.beside_program = dict(beside_program or {})
        self.program_environment = dict(program_environment or {})
        self.arguments = list(arguments)
        self.screen = screen
        self.program = None
        self.exit_status = None
        self._services = []
        self._workers = []
        self._worker = None
        self._log_files = []
        self.root = tempfile.mkdtemp(prefix="chorvane-e2e-")

    # --- setting up ---------------------------------------------------------------------

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def start(self):
        self._make_folders()
        self._install_program()
        self.env = self._base_environment()
        self._start_display()
        self._start_session_bus()
        self._start_accessibility_bus()
        self._start_program([self.program_path, *self.arguments])
        self._worker = self._start_worker()
        self.wait_for_window()

    def _make_folders(self):
        self.home = os.path.join(self.root, "home")
        self.captures_dir = os.path.join(self.root, "captures")
        self.runtime_dir = os.path.join(self.root, "runtime")
        self.config_home = self.shared_config_home or os.path.join(self.home, ".config")
        self.config_dirs = os.path.join(self.root, "xdg")
        self.logs_dir = os.path.join(self.root, "logs")
        for path in (self.home, self.captures_dir, self.config_dirs, self.logs_dir):
            os.makedirs(path)
        os.makedirs(self.config_home, exist_ok=True)
        os.mkdir(self.runtime_dir, 0o700)
        script = os.path.join(self.root, "capture.sh")
        with open(script, "w") as f:
            f.write(CAPTURE_SCRIPT.format(captures=self.captures_dir))
        os.chmod(script, 0o755)
        self.asoundrc = os.path.join(self.home, ".asoundrc")
        with open(self.asoundrc, "w") as f:
            f.write(self.alsa_config if self.alsa_config is not None
                    else ASOUNDRC.format(script=script))

    def _install_program(self):
        """Uses the built binary in place, or a copy with a chosen set of chimes beside it."""
        if (self.copy_to is None and not self.omit_chimes and not self.replace_chimes
                and self.program_name == PROGRAM_NAME and not self.beside_program):
            self.program_dir = self.bin_dir
        else:
            self.program_dir = os.path.join(self.root, self.copy_to or "app")
            os.makedirs(self.program_dir)
            shutil.copy2(os.path.join(self.bin_dir, PROGRAM_NAME),
                         os.path.join(self.program_dir, self.program_name))
            for name in CHIME_NAMES:
                if name in self.replace_chimes:
                    with open(os.path.join(self.program_dir, name), "wb") as f:
                        f.write(self.replace_chimes[name])
                elif name not in self.omit_chimes:
                    shutil.copy2(os.path.join(self.bin_dir, name), self.program_dir)
            for name, data in self.beside_program.items():
                with open(os.path.join(self.program_dir, name), "wb") as f:
                    f.write(data)
        self.program_path = os.path.join(self.program_dir, self.program_name)
        if not os.access(self.program_path, os.X_OK):
            raise FileNotFoundError(f"no program at {self.program_path}")

    def chime(self, name):
        return WaveData(os.path.join(self.bin_dir, name))

    def _base_environment(self):
        keep = ("PATH", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS")
        env = {key: os.environ[key] for key in keep if key in os.environ}
        env.update({
            "LANG": "C.UTF-8",
            "TZ": "UTC",
            "HOME": self.home,
            "XDG_CONFIG_HOME": self.config_home,
            "XDG_CONFIG_DIRS": self.config_dirs,
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "TMPDIR": self.root,
            "GSETTINGS_BACKEND": "memory",
            "ALSA_CONFIG_PATH": self.asoundrc,
        })
        env.update(self.extra_environment)
        return env

    def _log(self, name):
        f = open(os.path.join(self.logs_dir, name), "wb")
        self._log_files.append(f)
        return f

    def _spawn_service(self, name, argv, **kwargs):
        process = subprocess.Popen(argv, env=self.env, cwd=self.root, start_new_session=True,
                                   stdin=subprocess.DEVNULL, stderr=self._log(name + ".log"),
                                   **kwargs)
        self._services.append(process)
        return process

    def _read_line(self, stream, what, timeout=10):
        """Reads one line from a service's pipe with a deadline."""
        result = {}
        reader = threading.Thread(target=lambda: result.setdefault("line", stream.readline()),
                                  daemon=True)
        reader.start()
        reader.join(timeout)
        line = result.get("line", b"").strip()
        if not line:
            raise RuntimeError(f"{what} did not report in time; see {self.logs_dir}")
        return line.decode()

    def _start_display(self):
        read_end, write_end = os.pipe()
        xvfb = self._spawn_service(
            "xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{self.screen}x24",
                     "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end, "rb") as reader:
            number = self._read_line(reader, "Xvfb")
        self.env["DISPLAY"] = f":{number}"
        return xvfb

    def _start_session_bus(self):
        bus = self._spawn_service(
            "dbus-session", ["dbus-daemon", "--session", "--nofork", "--nosyslog",
                             "--print-address=1"], stdout=subprocess.PIPE)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self._read_line(bus.stdout, "the session bus")

    def _start_accessibility_bus(self):
        """Starts the accessibility bus ourselves, so that it lives and dies with the session."""
        self._spawn_service("at-spi-bus-launcher",
                            [AT_SPI_BUS_LAUNCHER, "--launch-immediately"],
                            stdout=subprocess.DEVNULL)
        probe = ["dbus-send", "--session", "--print-reply", "--reply-timeout=2000",
                 "--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"]
        wait_until(lambda: subprocess.run(probe, env=self.env, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL).returncode == 0,
                   timeout=20, interval=0.2, message="the accessibility bus")

    def _start_program(self, argv=None, platform=None):
        env = dict(self.env)
        env.update(platform or {
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
        })
        env.update({
            "LD_PRELOAD": LIBFAKETIME,
            "FAKETIME": f"@{self.start_time:%Y-%m-%d %H:%M:%S} x{self.speed}",
            "FAKETIME_DONT_RESET": "1",
            **self.program_environment,
            # A sanitized binary must tolerate libfaketime loaded ahead of its runtime.
            "ASAN_OPTIONS": ":".join(filter(None, [env.get("ASAN_OPTIONS"),
                                                   "verify_asan_link_order=0"])),
        })
        self._program_log = os.path.join(self.logs_dir, "program.log")
        self.program = subprocess.Popen(argv or [self.program_path], env=env, cwd=self.home,
                                        start_new_session=True, stdin=subprocess.DEVNULL,
                                        stdout=self._log("program.out"),
                                        stderr=self._log("program.log"))
        self._program_started = time.monotonic()

    def start_offscreen(self, argv, environment=None):
        """Starts an installed program as its menu entry or its service would: argv[0] is a
        path or a name looked up on the PATH of `environment`, which is added to the session's
        for the program alone. It runs on Qt's offscreen platform with the session's HOME, XDG
        folders, captured sound device and fake clock, and no display or buses."""
        self._make_folders()
        self.env = self._base_environment()
        self.env.update(environment or {})
        self._start_program(argv, platform={"QT_QPA_PLATFORM": "offscreen"})

    def prepare_offscreen(self):
        """Makes the session's folders and program (with its chosen chimes) for a run that the
        test starts itself on Qt's offscreen platform, with no display or buses; returns that
        run's environment, without the fake clock."""
        self._make_folders()
        self._install_program()
        return dict(self._base_environment(), QT_QPA_PLATFORM="offscreen")

    def fake_clock_environment(self):
        """The variables that start a program at the session's fake time and speed."""
        return {"LD_PRELOAD": LIBFAKETIME,
                "FAKETIME": f"@{self.start_time:%Y-%m-%d %H:%M:%S} x{self.speed}",
                "FAKETIME_DONT_RESET": "1",
                "ASAN_OPTIONS": ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                                       "verify_asan_link_order=0"]))}

    def end_display(self):
        """Ends the session's display server at once, as a crash or a lost connection would."""
        for service in self._services:
            if service.args[0] == self.DISPLAY_SERVER:
                os.killpg(service.pid, signal.SIGKILL)
                service.wait(5)

    def end_display_and_wait(self, timeout=10):
        """Ends the display server and waits for the program; returns its exit status (None if
        it still runs after timeout) and the seconds it took to end."""
        self.end_display()
        lost = time.monotonic()
        try:
            status = self.program.wait(timeout)
        except subprocess.TimeoutExpired:
            status = None
        return status, time.monotonic() - lost

    def program_output(self):
        with open(self._program_log, "rb") as f:
            return f.read().decode(errors="replace")

    # --- the fake clock -----------------------------------------------------------------

    def fake_now(self):
        """The program's wall clock, estimated from the real time since it was started."""
        elapsed = time.monotonic() - self._program_started
        return self.start_time + datetime.timedelta(seconds=elapsed * self.speed)

    def wait_for_fake_time(self, when):
        """Sleeps until the program's clock has passed `when` (a datetime)."""
        remaining = (when - self.fake_now()).total_seconds() / self.speed
        if remaining > 0:
            time.sleep(remaining)

    # --- accessibility ------------------------------------------------------------------

    def _start_worker(self):
        worker = subprocess.Popen([PYTHON, os.path.abspath(__file__), "--atspi-worker"],
                                  env=self.env, cwd=self.root, start_new_session=True,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=self._log(f"atspi-worker-{len(self._workers)}.log"))
        self._workers.append(worker)
        return worker

    def _ask(self, worker, request, timeout=30):
        worker.stdin.write((json.dumps(request) + "\n").encode())
        worker.stdin.flush()
        answer = json.loads(self._read_line(worker.stdout, "the AT-SPI helper", timeout))
        if not answer["ok"]:
            raise RuntimeError(f"AT-SPI request {request} failed: {answer['error']}")
        return answer["result"]

    def nodes(self):
        """Every accessible object of the program: dicts with role, name, states, path, window."""
        self._check_running()
        return self._ask(self._worker, {"op": "tree", "pid": self.program.pid})

    def find(self, role, name, window=None):
        """The first node with this role and name (and top-level window caption), or None."""
        for node in self.nodes():
            if node["role"] == role and node["name"] == name and (
                    window is None or node["window"] == window):
                return node
        return None

    def windows(self):
        """The program's top-level windows that are showing, as nodes."""
        return [n for n in self.nodes() if len(n["path"]) == 1 and "showing" in n["states"]]

    def wait_for_window(self, caption=None, timeout=30):
        def found():
            return [w for w in self.windows() if caption is None or w["name"] == caption]
        return wait_until(found, timeout, interval=0.2,
                          message=f"the window {caption or ''} on the accessibility bus")[0]

    def wait_for_message_box(self, timeout=15):
        """The first showing top-level window other than the main window, as a node."""
        return wait_until(lambda: [w for w in self.windows() if w["name"] != MAIN_CAPTION],
                          timeout, message="a message box")[0]

    def labels(self, window=None):
        return [n["name"] for n in self.nodes()
                if n["role"] == "label" and (window is None or n["window"] == window)]

    def do_action(self, role, name, window=None):
        """Presses a button or toggles a check box; returns when the program has handled it."""
        self._check_running()
        self._ask(self._worker, {"op": "action", "pid": self.program.pid, "role": role,
                                 "name": name, "window": window})

    def do_action_in_background(self, role, name, window=None):
        """Presses a control whose handler does not return soon (it opens a modal box).

        The press runs in its own helper process, which stays blocked until the handler
        returns; call finish_background_action to wait for it.
        """
        self._check_running()
        worker = self._start_worker()
        request = {"op": "action", "pid": self.program.pid, "role": role, "name": name,
                   "window": window}
        worker.stdin.write((json.dumps(request) + "\n").encode())
        worker.stdin.flush()
        return worker

    def finish_background_action(self, worker, timeout=15):
        answer = json.loads(self._read_line(worker.stdout, "the background press", timeout))
        if not answer["ok"]:
            raise RuntimeError(f"background press failed: {answer['error']}")
        return answer["result"]

    def press(self, name, window=None):
        self.do_action("push button", name, window)

    def toggle(self, name):
        self.do_action("check box", name)

    def is_checked(self, name):
        node = self.find("check box", name)
        if node is None:
            raise LookupError(f"no check box {name!r}")
        return "checked" in node["states"]

    def clock_label(self):
        """The caption of the main window's one label, the clock."""
        labels = self.labels(window=MAIN_CAPTION)
        if len(labels) != 1:
            raise AssertionError(f"expected one label in the main window, found {labels!r}")
        return labels[0]

    def wait_for_activation(self, timeout=30):
        """Waits for the first activation (ring switch checked, clock showing a time).

        Returns the program's clock at that moment, from which its timer ticks every
        TICK_SECONDS; the estimate is late by at most one poll.
        """
        wait_until(lambda: self.find("check box", RING_SWITCH, MAIN_CAPTION) is not None
                   and self.is_checked(RING_SWITCH)
                   and parse_clock(self.clock_label()) is not None,
                   timeout, interval=0.05, message="the window's first activation")
        self.activated_at = self.fake_now()
        return self.activated_at

    def wait_between_ticks(self):
        """Sleeps until the program's clock is half a tick period away from its next tick."""
        since = (self.fake_now() - self.activated_at).total_seconds() % TICK_SECONDS
        wait = (TICK_SECONDS / 2 - since) % TICK_SECONDS
        time.sleep(wait / self.speed)

    # --- sound --------------------------------------------------------------------------

    def captures(self):
        """The non-empty captured streams in the order they were opened (empty ones are probes)."""
        names = sorted((n for n in os.listdir(self.captures_dir) if n.endswith(".raw")),
                       key=lambda n: int(n.split(".")[0]))
        result = []
        for name in names:
            with open(os.path.join(self.captures_dir, name), "rb") as f:
                data = f.read()
            if data:
                result.append(data)
        return result

    def wait_for_captures(self, count, size=None, timeout=15):
        """Waits until `count` streams were captured, the last reaching `size` bytes if given."""
        def ready():
            found = self.captures()
            return len(found) >= count and (size is None or len(found[count - 1]) >= size)
        wait_until(ready, timeout, message=f"{count} captured stream(s)")
        return self.captures()

    # --- ending -------------------------------------------------------------------------

    def _check_running(self):
        if self.program.poll() is not None:
            raise RuntimeError(f"the program ended with status {self.program.returncode}:\n"
                               f"{self.program_output()}")

    def stop(self, signum=signal.SIGTERM, timeout=5):
        """Sends a signal to the program; returns its exit status, or None if it did not end."""
        os.kill(self.program.pid, signum)
        try:
            self.exit_status = self.program.wait(timeout)
        except subprocess.TimeoutExpired:
            return None
        return self.exit_status

    def close_as_user(self, timeout=10):
        """Closes the main window as its close button would; returns the exit status, or None
        if the program did not end."""
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "xclose.py")
        subprocess.run([PYTHON, script, MAIN_CAPTION], env=self.env, check=True, timeout=10)
        try:
            self.exit_status = self.program.wait(timeout)
        except subprocess.TimeoutExpired:
            return None
        return self.exit_status

    def run_offscreen_past_warm_up(self, signum=signal.SIGTERM, settle=2, timeout=10):
        """Runs the program on Qt's offscreen platform, with no display or buses, until its
        sound output's warm-up has loaded ALSA's library and `settle` seconds more, then sends the
        signal. Returns (exit status or None, standard output, standard error) as text."""
        self._make_folders()
        self._install_program()
        env = dict(self._base_environment(), QT_QPA_PLATFORM="offscreen")
        self.program = subprocess.Popen([self.program_path], env=env, cwd=self.home,
                                        start_new_session=True, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        maps = f"/proc/{self.program.pid}/maps"

        def warm_up_began():
            with open(maps) as f:
                return "libasound" in f.read()
        wait_until(warm_up_began, 30, message="the sound output's warm-up")
        time.sleep(settle)
        os.kill(self.program.pid, signum)
        try:
            out, err = self.program.communicate(timeout=timeout)
            status = self.program.returncode
        except subprocess.TimeoutExpired:
            _end_group(self.program)
            out, err = self.program.communicate()
            status = None
        return status, out.decode(errors="replace"), err.decode(errors="replace")

    def assert_stops_cleanly(self, test, signum=signal.SIGTERM, timeout=5):
        """Asserts that the signal ends the program within timeout seconds with status 0."""
        status = self.stop(signum, timeout)
        name = signal.Signals(signum).name
        test.assertIsNotNone(status, f"still running {timeout} s after {name}")
        test.assertEqual(status, 0, f"status after {name}; the program's last output:\n"
                                    f"{self.program_output()[-3000:]}")

    def settings_files(self):
        """The settings files the program may have used: beside a copy of it, and in its
        configuration folder."""
        files = []
        if getattr(self, "program_dir", self.bin_dir) != self.bin_dir:
            files.append(os.path.join(self.program_dir, "VELKIT.INI"))
        config = self.program_environment.get("XDG_CONFIG_HOME",
                                              getattr(self, "config_home", None))
        if config:
            files.append(os.path.join(config, "VELKIT.INI"))
        return files

    def close(self):
        for worker in self._workers:
            _end_group(worker)
        if self.program is not None:
            _end_group(self.program)
        for service in reversed(self._services):
            _end_group(service)
        for f in self._log_files:
            f.close()
        for settings in self.settings_files():
            remove_lock_file_of(settings)
        if os.environ.get("CHORVANE_E2E_KEEP"):
            print(f"kept {self.root}", file=sys.stderr)
        else:
            shutil.rmtree(self.root, ignore_errors=True)


def _end_group(process):
    """Ends a process we started in its own session, with everything it started itself."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            process.wait(3)
        except subprocess.TimeoutExpired:
            pass
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass
    if process.poll() is None:
        process.wait(3)
    for stream in (process.stdin, process.stdout):
        if stream is not None:
            stream.close()


# --- the AT-SPI helper process ----------------------------------------------------------

def _atspi_worker():
    import pyatspi
    from gi.repository import GLib

    def applications(pid):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.get_process_id() == pid:
                app.clear_cache()
                yield app

    def walk(pid):
        """Yields (node, description) for every object below the program's applications.

        Objects that vanish while being read (a message box that just closed) are skipped.
        """
        for app in applications(pid):
            stack = [(app, [], None)]
            while stack:
                node, path, window = stack.pop()
                try:
                    if path:
                        states = node.getState().getStates()
                        yield node, {"role": node.getRoleName(), "name": node.name,
                                     "path": path, "window": window,
                                     "states": [pyatspi.stateToString(s) for s in states]}
                    children = [(i, node.getChildAtIndex(i)) for i in range(node.childCount)]
                except GLib.Error:
                    continue
                for i, child in reversed(children):
                    if child is None:
                        continue
                    try:
                        child_window = window if path else child.name
                    except GLib.Error:
                        continue
                    stack.append((child, path + [i], child_window))

    def handle(request):
        if request["op"] == "tree":
            return [description for _, description in walk(request["pid"])]
        if request["op"] == "action":
            for node, description in walk(request["pid"]):
                if (description["role"] == request["role"]
                        and description["name"] == request["name"]
                        and request.get("window") in (None, description["window"])):
                    node.queryAction().doAction(0)
                    return True
            raise LookupError(f"no {request['role']} named {request['name']!r}")
        raise ValueError(f"unknown request {request['op']!r}")

    for line in sys.stdin:
        request = json.loads(line)
        try:
            answer = {"ok": True, "result": handle(request)}
        except Exception as error:  # reported to the test process, which fails the test
            answer = {"ok": False, "error": f"{type(error).__name__}: {error}"}
        sys.stdout.write(json.dumps(answer) + "\n")
        sys.stdout.flush()


if __name__ == "__main__" and sys.argv[1:] == ["--atspi-worker"]:
    _atspi_worker()
