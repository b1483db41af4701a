"""Every display and every end keeps the day: a Wayland compositor that goes away, an X server that
dies in the middle of a long chime, a display that names nothing, a settings file that could not
be read at start, and a service manager's watchdog while a chime plays.

Each case prints its figure (time to exit, the pings' largest gap) on stderr, as "note: ...".
"""

import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import harness
from harness import Session
from test_pulse import PROGRAM_SINK, PULSE_ASOUNDRC, REFERENCE_SINK, PulseServer, \
    pulse_missing_reason
from test_sound_recovery import chime_bytes
from test_unattended import StartWithoutAViewer, assert_one_no_display_line, \
    assert_the_ticks_are_saved_when_the_display_goes, communicate, sound_output_loaded

SETTINGS = "VELKIT.INI"
BUTTON = "Test 8pm"
CHIME = "bell-8.wav"
QUIET_TIME = "2026-12-15 14:20:00"
RATE = 8000
QT_PLUGINS = "/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms"


def note(text):
    print(f"note: {text}", file=sys.stderr)


def wayland_missing_reason():
    if shutil.which("weston") is None:
        return "weston is not installed (scripts/install-deps --tests installs it)"
    if not os.path.exists(os.path.join(QT_PLUGINS, "libqwayland-generic.so")):
        return "Qt's Wayland platform is not installed (qt6-wayland)"
    return None


class WestonSession(Session):
    """A Session whose display is a headless weston instead of Xvfb; the program runs on Qt's
    Wayland platform and is reached through AT-SPI as under X11."""

    DISPLAY_SERVER = "weston"
    SOCKET = "wayland-chorvane"

    def _start_display(self):
        self.env.pop("DISPLAY", None)
        weston = self._spawn_service(
            "weston", ["weston", "--backend=headless-backend.so", "--no-config",
                       f"--socket={self.SOCKET}", "--idle-time=0"], stdout=subprocess.DEVNULL)
        path = os.path.join(self.runtime_dir, self.SOCKET)

        def listening():
            if weston.poll() is not None:
                raise RuntimeError(f"weston ended with status {weston.returncode}; "
                                   f"see {self.logs_dir}")
            return os.path.exists(path)
        harness.wait_until(listening, 20, message="weston's socket")
        self.env["WAYLAND_DISPLAY"] = self.SOCKET
        return weston

    def _start_program(self, argv=None, platform=None):
        super()._start_program(argv, platform or {
            "QT_QPA_PLATFORM": "wayland",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
        })


def chime_session(bin_dir, server, seconds, program_environment=None):
    """A session whose "Test 8pm" chime lasts `seconds`, played in real time through the
    PulseAudio server's program sink."""
    return Session(bin_dir, start=QUIET_TIME, speed=1,
                   replace_chimes={CHIME: chime_bytes(seconds * RATE, RATE)},
                   alsa_config=PULSE_ASOUNDRC.format(program=PROGRAM_SINK,
                                                     reference=REFERENCE_SINK),
                   environment=server.client_environment,
                   # The play's wait runs on the monotonic clock with the kernel's timeouts;
                   # libfaketime would move the clock it reads away from them.
                   program_environment={"FAKETIME_DONT_FAKE_MONOTONIC": "1",
                                        **(program_environment or {})})


def settings_text(folder):
    with open(os.path.join(folder, SETTINGS), "rb") as f:
        return f.read()


# ctest: timeout=120 cost=8
class WaylandLost(unittest.TestCase):
    bin_dir = harness.bin_dir_from_environment()

    def test_the_ticks_of_the_run_are_saved_when_the_compositor_dies(self):
        reason = wayland_missing_reason()
        if reason:
            self.skipTest(reason)
        assert_the_ticks_are_saved_when_the_display_goes(self, WestonSession)


# ctest: timeout=180 cost=15
class X11LostDuringAChime(unittest.TestCase):
    bin_dir = harness.bin_dir_from_environment()

    def test_the_x_server_dying_cuts_a_long_chime_and_the_ticks_are_saved(self):
        reason = pulse_missing_reason()
        if reason:
            self.skipTest(reason)
        with PulseServer(RATE, 1) as server:
            with chime_session(self.bin_dir, server, 120) as session:
                session.wait_for_activation()
                session.toggle("9 pm")
                harness.wait_until(lambda: session.is_checked("9 pm"), 5, message="9 pm ticked")
                streams = server.watch_streams()
                session.do_action_in_background("push button", BUTTON)
                harness.wait_until(lambda: streams.came() > 0, 30,
                                   message="the chime reaching the server")
                time.sleep(2)
                status, took = session.end_display_and_wait()
                output = session.program_output()
                streams.close()
                note(f"Xvfb killed 2 s into a 120 s chime: the program ended {took:.2f} s later, "
                     f"status {status}")
                self.assertIsNotNone(status, "still running 10 s after its display went away")
                self.assertGreater(status, 0, output)
                self.assertLess(took, 3.0, output)
                self.assertIn(b"cb21=TRUE\r\n", settings_text(session.config_home), output)


# ctest: timeout=120 cost=4
class DisplayNotOpened(unittest.TestCase):
    bin_dir = harness.bin_dir_from_environment()

    @staticmethod
    def free_display_number():
        for number in range(99, 200):
            if not os.path.exists(f"/tmp/.X11-unix/X{number}") and \
                    not os.path.exists(f"/tmp/.X{number}-lock"):
                return number
        raise RuntimeError("no free X display number")

    def test_a_display_that_cannot_be_opened_is_one_line_and_status_one(self):
        display = f":{self.free_display_number()}"
        cases = [
            ("DISPLAY names no server", {"QT_QPA_PLATFORM": None, "DISPLAY": display,
                                         "WAYLAND_DISPLAY": None}, ()),
            ("QT_QPA_PLATFORM=xcb without DISPLAY", {"QT_QPA_PLATFORM": "xcb", "DISPLAY": None,
                                                     "WAYLAND_DISPLAY": None}, ()),
            ("-platform xcb with a dead DISPLAY", {"QT_QPA_PLATFORM": None, "DISPLAY": display,
                                                   "WAYLAND_DISPLAY": None},
             ("-platform", "xcb")),
        ]
        if not wayland_missing_reason():
            cases += [
                ("a dead WAYLAND_DISPLAY", {"QT_QPA_PLATFORM": "wayland", "DISPLAY": None,
                                            "WAYLAND_DISPLAY": "wayland-chorvane-none"}, ()),
            ]
        for name, env, arguments in cases:
            with self.subTest(name):
                status, _, err = StartWithoutAViewer.run_program(self, env, timeout=15,
                                                                 arguments=arguments)
                note(f"{name}: status {status}: {err.strip()}")
                assert_one_no_display_line(self, status, err)
                # The toolkit's own reason, and none of its advice to reinstall.
                self.assertNotIn("Reinstalling", err)
                self.assertNotIn("the toolkit could not open it: ;", err)


# ctest: timeout=60 cost=3
class ReadFailure(unittest.TestCase):
    bin_dir = harness.bin_dir_from_environment()

    def test_a_run_that_could_not_read_its_settings_leaves_them_at_its_end(self):
        session = Session(self.bin_dir)
        self.addCleanup(session.close)
        env = session.prepare_offscreen()
        settings = os.path.join(session.config_home, SETTINGS)
        os.mkdir(settings)
        process = subprocess.Popen([session.program_path], env=env, cwd=session.home,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        harness.wait_until(lambda: sound_output_loaded(process.pid), 30,
                           message="the program's window")
        os.rmdir(settings)
        kept = b"[TfrmBells]\r\ncb8=TRUE\r\ncb20=TRUE\r\n"
        with open(settings, "wb") as f:
            f.write(kept)
        process.send_signal(signal.SIGTERM)
        status, out, err = communicate(process, 10)
        self.assertEqual(status, 0, err)
        with open(settings, "rb") as f:
            self.assertEqual(f.read(), kept, err)
        lines = err.splitlines()
        read = [line for line in lines if "could not be read:" in line]
        left = [line for line in lines if "left as it is" in line]
        self.assertEqual(len(read), 1, err)
        self.assertEqual(len(left), 1, err)
        self.assertIn(settings, left[0])
        note(f"read failure: {read[0]} / {left[0]}")


def stream_lifetimes(streams, at_least, timeout):
    """Watches the server's playing streams until one that lived at least `at_least` seconds has
    gone; returns when it came and went (time.monotonic(), as polled every tenth of a second)."""
    came, went = {}, {}
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        now = time.monotonic()
        for line in streams._text().splitlines():
            if "on sink-input #" not in line:
                continue
            stream = line.rsplit("#", 1)[1]
            if "'new'" in line:
                came.setdefault(stream, now)
            elif "'remove'" in line and stream in came:
                went.setdefault(stream, now)
        for stream, end in went.items():
            if end - came[stream] >= at_least:
                return came[stream], end
        time.sleep(0.1)
    raise TimeoutError(f"no stream of {at_least} s within {timeout} s: {came} {went}")


# ctest: timeout=180 cost=35
class WatchdogDuringAChime(unittest.TestCase):
    bin_dir = harness.bin_dir_from_environment()

    def test_pings_go_on_while_a_long_chime_plays(self):
        reason = pulse_missing_reason()
        if reason:
            self.skipTest(reason)
        watchdog_usec = 2_000_000
        chime_seconds = 20
        root = tempfile.mkdtemp(prefix="chorvane-notify-")
        self.addCleanup(lambda: shutil.rmtree(root, ignore_errors=True))
        address = os.path.join(root, "notify.sock")
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.addCleanup(listener.close)
        listener.bind(address)
        listener.settimeout(0.2)
        messages = []
        listening = threading.Event()
        listening.set()

        def listen():
            while listening.is_set():
                try:
                    text = listener.recv(4096).decode()
                except socket.timeout:
                    continue
                except OSError:
                    return
                messages.append((time.monotonic(), text))
        thread = threading.Thread(target=listen, daemon=True)
        thread.start()
        with PulseServer(RATE, 1) as server:
            with chime_session(self.bin_dir, server, chime_seconds,
                               {"NOTIFY_SOCKET": address,
                                "WATCHDOG_USEC": str(watchdog_usec)}) as session:
                session.wait_for_activation()
                streams = server.watch_streams()
                session.do_action_in_background("push button", BUTTON)
                # The sound output's first open may come with a short stream of its own: the
                # chime is the stream that lives longest.
                pressed, played = stream_lifetimes(streams, chime_seconds - 2, chime_seconds + 30)
                streams.close()
                time.sleep(1)
                status = session.stop(signal.SIGTERM, timeout=10)
                output = session.program_output()
        listening.clear()
        thread.join(5)
        self.assertEqual(status, 0, output)
        self.assertGreater(played - pressed, chime_seconds - 2, "the chime was not played whole")
        self.assertTrue(messages and messages[0][1] == "READY=1", messages[:3])
        pings = [when for when, text in messages if text == "WATCHDOG=1"]
        during = [when for when in pings if pressed - 1 <= when <= played + 1]
        gaps = [b - a for a, b in zip(during, during[1:])]
        self.assertTrue(gaps, f"pings: {pings}")
        note(f"watchdog pings while a {chime_seconds} s chime played: {len(during)}, largest gap "
             f"{max(gaps) * 1000:.0f} ms, for WATCHDOG_USEC={watchdog_usec}")
        # The pings span the whole chime, with no gap longer than half the watchdog's interval.
        self.assertLessEqual(during[0], pressed + 1.0)
        self.assertGreaterEqual(during[-1], played - 1.0)
        self.assertLessEqual(max(gaps), watchdog_usec / 2e6)


if __name__ == "__main__":
    unittest.main()
