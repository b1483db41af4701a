"""Left alone where nobody watches: a start-up failure or a missing display ends the program with
its reason on stderr, the display going away keeps the run's ticks, a chime that fails under the
offscreen platform leaves a line for the journal, and a service manager hears that the program
is ready and that its event loop runs."""

import os
import re
import resource
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import unittest

import harness
from harness import RING_SWITCH, Session

SETTINGS = "VELKIT.INI"


def communicate(process, timeout):
    """(exit status or None when still running after timeout, stdout, stderr) as text."""
    try:
        out, err = process.communicate(timeout=timeout)
        status = process.returncode
    except subprocess.TimeoutExpired:
        process.kill()
        out, err = process.communicate()
        status = None
    return status, (out or b"").decode(errors="replace"), (err or b"").decode(errors="replace")


def sound_output_loaded(pid):
    """Whether the program has come far enough to load ALSA: its window is up."""
    try:
        with open(f"/proc/{pid}/maps") as f:
            return "libasound" in f.read()
    except FileNotFoundError:
        return False


class StartWithoutAViewer(unittest.TestCase):
    bin_dir = harness.bin_dir_from_environment()

    def run_program(self, env, preexec_fn=None, timeout=5, arguments=()):
        session = Session(self.bin_dir)
        self.addCleanup(session.close)
        base = session.prepare_offscreen()
        base.update(env)
        base = {key: value for key, value in base.items() if value is not None}
        started = time.monotonic()
        process = subprocess.Popen([session.program_path, *arguments], env=base, cwd=session.home,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, preexec_fn=preexec_fn)
        status, out, err = communicate(process, timeout)
        print(f"note: ended after {time.monotonic() - started:.2f} s", file=sys.stderr)
        return status, out, err

    # ctest: timeout=60 cost=2
    def test_a_start_up_failure_offscreen_exits_one_at_once_with_its_reason(self):
        with open(os.path.join(self.bin_dir, harness.PROGRAM_NAME), "rb") as f:
            if b"__asan_init" in f.read():
                # Its checks open pipes of their own and report false faults without them; the
                # start-up's unit test makes the same failure there without starving them.
                self.skipTest("a sanitized program needs more than five descriptors")

        def few_descriptors():
            resource.setrlimit(resource.RLIMIT_NOFILE, (5, 5))
        status, out, err = self.run_program({}, preexec_fn=few_descriptors)
        self.assertEqual(status, 1, f"status (None: still running after 5 s)\n{err}")
        self.assertIn("chorvane: Cannot install the termination handlers: Too many open files",
                      err)

    # ctest: timeout=60 cost=1
    def test_no_display_says_so_in_one_line_and_exits_one(self):
        status, out, err = self.run_program(
            {"QT_QPA_PLATFORM": None, "DISPLAY": None, "WAYLAND_DISPLAY": None})
        assert_one_no_display_line(self, status, err)


def assert_one_no_display_line(test, status, err):
    """Status 1 and one line on stderr that says there is no display and how to start without."""
    test.assertEqual(status, 1, err)
    lines = err.splitlines()
    test.assertEqual(len(lines), 1, err)
    test.assertTrue(lines[0].startswith("chorvane: no display: "), lines[0])
    test.assertIn("QT_QPA_PLATFORM=offscreen", lines[0])
    test.assertIn("systemctl --user", lines[0])


def assert_the_ticks_are_saved_when_the_display_goes(test, session_class=Session):
    """Ticks two hours and unticks the switch in a session of session_class, ends its display
    server, and asserts that the program ends with a failure status and has saved the ticks.
    Returns the time from the display's end to the program's."""
    config = tempfile.mkdtemp(prefix="chorvane-display-lost-")
    test.addCleanup(lambda: subprocess.run(["rm", "-rf", config]))
    with session_class(test.bin_dir, config_home=config) as session:
        session.wait_for_activation()
        for box in ("9 am", "Noon", RING_SWITCH):
            session.toggle(box)
        harness.wait_until(lambda: not session.is_checked(RING_SWITCH), 5,
                           message="the switch off")
        status, took = session.end_display_and_wait()
        print(f"note: ended {took:.2f} s after its display ({session.DISPLAY_SERVER}) went away, "
              f"status {status}", file=sys.stderr)
        output = session.program_output()
    test.assertIsNotNone(status, "still running 10 s after its display went away")
    test.assertNotEqual(status, 0, output)
    test.assertGreater(status, 0, f"ended by signal {-status}\n{output}")
    with open(os.path.join(config, SETTINGS), "rb") as f:
        data = f.read()
    for line in (b"cb9=TRUE", b"cb12=TRUE", b"cbRing=FALSE", b"cb8=FALSE"):
        test.assertIn(line + b"\r\n", data)
    test.assertEqual(data.count(b"cb9="), 1, data)
    return took


# ctest: timeout=120 cost=6
class DisplayLost(unittest.TestCase):
    bin_dir = harness.bin_dir_from_environment()

    def test_the_ticks_of_the_run_are_saved_when_the_x_server_dies(self):
        assert_the_ticks_are_saved_when_the_display_goes(self)


# ctest: timeout=120 cost=5
class QuietWithADisplay(unittest.TestCase):
    bin_dir = harness.bin_dir_from_environment()

    def test_a_start_and_end_with_a_display_print_nothing(self):
        with Session(self.bin_dir) as session:
            session.wait_for_activation()
            session.assert_stops_cleanly(self)
            self.assertEqual(session.program_output(), "")


# ctest: timeout=120 cost=12
class JournalLines(unittest.TestCase):
    bin_dir = harness.bin_dir_from_environment()

    def test_a_missing_chime_at_a_ticked_hour_leaves_one_line_naming_the_file(self):
        session = Session(self.bin_dir, start="2026-12-15 10:00:05", speed=10,
                          omit_chimes=["bell-10.wav"])
        self.addCleanup(session.close)
        env = session.prepare_offscreen()
        env.update(session.fake_clock_environment())
        with open(os.path.join(session.config_home, SETTINGS), "wb") as f:
            f.write(b"[TfrmBells]\r\ncb10=TRUE\r\n")
        process = subprocess.Popen([session.program_path], env=env, cwd=session.home,
                                   start_new_session=True, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # The first tick comes 50 program seconds after the start: 10:00:55, inside 10 am's window.
        missing = os.path.join(session.program_dir, "bell-10.wav")
        time.sleep(8)
        os.killpg(process.pid, signal.SIGTERM)
        status, out, err = communicate(process, 10)
        self.assertEqual(status, 0, err)
        lines = err.splitlines()
        self.assertTrue(lines and lines[0].startswith("chorvane: started"), err)
        # The start line names it first, as a ticked hour's chime that is missing.
        self.assertIn(f"missing or unreadable: {missing} (", lines[0])
        failures = [line for line in lines[1:] if missing in line]
        self.assertEqual(len(failures), 1, err)
        self.assertRegex(failures[0], r"^chorvane: failed 10 am at 2026-12-15 10:0[0-2]:\d\d: "
                                      rf"cannot play {re.escape(missing)}: .")
        self.assertEqual(len(lines), 2, err)

    def test_a_settings_file_that_cannot_be_written_leaves_one_line(self):
        session = Session(self.bin_dir)
        self.addCleanup(session.close)
        env = session.prepare_offscreen()
        settings = os.path.join(session.config_home, SETTINGS)
        with open(settings, "wb") as f:
            f.write(b"[TfrmBells]\r\ncb8=TRUE\r\n")
        os.chmod(settings, 0o444)
        process = subprocess.Popen([session.program_path], env=env, cwd=session.home,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        harness.wait_until(lambda: sound_output_loaded(process.pid), 30,
                           message="the program's window")
        process.send_signal(signal.SIGTERM)
        status, out, err = communicate(process, 10)
        self.assertEqual(status, 0, err)
        failures = [line for line in err.splitlines() if "settings file" in line
                    and "could not" in line]
        self.assertEqual(len(failures), 1, err)
        self.assertIn(settings, failures[0])


# ctest: timeout=60 cost=6
class ServiceManager(unittest.TestCase):
    bin_dir = harness.bin_dir_from_environment()

    def test_ready_after_the_window_then_watchdog_pings_within_half_the_interval(self):
        watchdog_usec = 2_000_000
        session = Session(self.bin_dir)
        self.addCleanup(session.close)
        env = session.prepare_offscreen()
        address = os.path.join(session.root, "notify.sock")
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.addCleanup(listener.close)
        listener.bind(address)
        listener.settimeout(15)
        env.update({"NOTIFY_SOCKET": address, "WATCHDOG_USEC": str(watchdog_usec)})
        process = subprocess.Popen([session.program_path], env=env, cwd=session.home,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        messages = []
        while len(messages) < 8:
            messages.append((time.monotonic(), listener.recv(4096).decode()))
        process.send_signal(signal.SIGTERM)
        status, _, err = communicate(process, 10)
        self.assertEqual(status, 0, err)
        self.assertEqual(messages[0][1], "READY=1")
        self.assertEqual({text for _, text in messages[1:]}, {"WATCHDOG=1"})
        gaps = [b - a for (a, _), (b, _) in zip(messages[1:], messages[2:])]
        print(f"note: watchdog pings every {statistics.median(gaps) * 1000:.0f} ms (median), "
              f"longest {max(gaps) * 1000:.0f} ms, for WATCHDOG_USEC={watchdog_usec}",
              file=sys.stderr)
        self.assertLessEqual(max(gaps), watchdog_usec / 2e6)


if __name__ == "__main__":
    unittest.main()
