"""One bell per hour: a ticked hour rings once however many copies run on one settings file and
however often the program starts again, and where nobody sees the window each hour leaves one line
saying what became of it.

The copies here run on Qt's offscreen platform as the user service does (one case adds a copy
with a window under Xvfb, as the autostart entry or the menu would start it), with the session's
HOME, configuration folder and captured sound device, and libfaketime's clock. Each case prints
its figure, the chimes captured, as a "note:" line on stderr.
"""

import datetime
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import harness
from harness import Session

SETTINGS = "VELKIT.INI"
RECORD = "VELKIT.RUNG"
DAY = "2026-12-15"


def moment(hour, minute, second):
    return datetime.datetime(2026, 12, 15, hour, minute, second)


class Copy:
    """One offscreen copy of the program that the test starts itself; its stderr goes to a file."""

    def __init__(self, session, name, start, speed, clock_file=None):
        self.session = session
        self.log_path = os.path.join(session.root, f"{name}.err")
        env = dict(session.env)
        for key in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY"):
            env.pop(key, None)
        env["QT_QPA_PLATFORM"] = "offscreen"
        # The session's own clock settings, for this copy's start and speed.
        kept = session.start_time, session.speed
        session.start_time, session.speed = start, speed
        try:
            env.update(session.fake_clock_environment())
        finally:
            session.start_time, session.speed = kept
        if clock_file is not None:
            # The clock comes from a file the test may rewrite to move it (libfaketime reads it
            # again on every call); the start is written there.
            set_clock(clock_file, start, speed)
            # Each rewrite then starts the clock afresh from what it says.
            env.pop("FAKETIME")
            env.pop("FAKETIME_DONT_RESET")
            env.update({"FAKETIME_TIMESTAMP_FILE": clock_file, "FAKETIME_NO_CACHE": "1"})
        self.started = time.monotonic()
        self.start, self.speed = start, speed
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen([session.program_path], env=env, cwd=session.home,
                                            start_new_session=True, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=log)
        self.pid = self.process.pid

    def fake_now(self):
        return self.start + datetime.timedelta(
            seconds=(time.monotonic() - self.started) * self.speed)

    def lines(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace").splitlines()

    def wait_for_line(self, pattern, timeout):
        """The first line of its log that matches pattern, waited for."""
        def found():
            if self.process.poll() is not None:
                raise AssertionError(f"copy ended with status {self.process.returncode}:\n"
                                     + "\n".join(self.lines()))
            return next((line for line in self.lines() if re.search(pattern, line)), None)
        return harness.wait_until(found, timeout, interval=0.05, message=f"a line {pattern!r}")

    def stop(self, test):
        """SIGTERM; asserts that it ends in order within 10 s."""
        os.kill(self.pid, signal.SIGTERM)
        try:
            status = self.process.wait(10)
        except subprocess.TimeoutExpired:
            status = None
        test.assertEqual(status, 0, "\n".join(self.lines()))

    def kill(self):
        os.kill(self.pid, signal.SIGKILL)
        self.process.wait(10)

    def end(self):
        if self.process.poll() is None:
            os.killpg(self.pid, signal.SIGKILL)
            self.process.wait(10)


def set_clock(clock_file, when, speed):
    """Moves the clock of the copies that read clock_file to when, at speed."""
    with open(clock_file + ".new", "w") as f:
        f.write(f"@{when:%Y-%m-%d %H:%M:%S} x{speed}\n")
    os.replace(clock_file + ".new", clock_file)


def offscreen_session(bin_dir, settings):
    """A session with the program's folders made and settings written, but nothing started."""
    session = Session(bin_dir)
    session.env = session.prepare_offscreen()
    with open(os.path.join(session.config_home, SETTINGS), "wb") as f:
        f.write(settings)
    return session


def note(text):
    print(f"note: {text}", file=sys.stderr, flush=True)


class OneBellPerHour(unittest.TestCase):
    bin_dir = harness.bin_dir_from_environment()

    def new_session(self, settings):
        session = offscreen_session(self.bin_dir, settings)
        self.addCleanup(session.close)
        return session

    def new_copy(self, session, name, start, speed=10, clock_file=None):
        copy = Copy(session, name, start, speed, clock_file)
        self.addCleanup(copy.end)
        return copy

    def assert_start_line(self, copy, ticked):
        copy.wait_for_line(r"started", 30)
        lines = copy.lines()
        self.assertTrue(lines[0].startswith("chorvane: started without a visible window; "
                                            "settings file "), lines[0])
        self.assertIn(f"; ticked hours: {ticked}; ", lines[0])
        self.assertIn("; output device default; chime files of ticked hours all readable",
                      lines[0])

    def hour_lines(self, copy, hour_name):
        return [line for line in copy.lines() if f" {hour_name} at {DAY} " in line]

    # ctest: timeout=180 cost=15
    def test_a_window_and_a_service_copy_on_one_settings_file_ring_the_hour_once(self):
        config = tempfile.mkdtemp(prefix="chorvane-once-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", config]))
        with open(os.path.join(config, SETTINGS), "wb") as f:
            f.write(b"[TfrmBells]\r\ncb10=TRUE\r\n")
        with Session(self.bin_dir, start="2026-12-15 10:00:05", speed=10,
                     config_home=config) as desktop:
            desktop.wait_for_activation()
            self.assertTrue(desktop.is_checked("10 am"))
            service = self.new_copy(desktop, "service", moment(10, 0, 5))
            self.assert_start_line(service, "10 am")
            # Both copies' first ticks (50 s after their starts) lie in 10 am's window.
            decided = service.wait_for_line(r" 10 am at ", 30)
            harness.wait_until(lambda: desktop.fake_now() > moment(10, 2, 0)
                               and service.fake_now() > moment(10, 2, 0), 30,
                               message="both clocks past 10:02")
            captured = desktop.captures()
            note(f"two copies, one ticked hour at its first minute: {len(captured)} chime(s) "
                 "captured")
            self.assertEqual(len(captured), 1)
            self.assertIsNone(harness.describe_audio_match(captured[0],
                                                           desktop.chime("bell-10.wav")))
            # The one that did not ring says who did; the desktop copy, seen, writes nothing.
            if decided.startswith("chorvane: skipped"):
                self.assertIn("already rung in this hour, at 10:00:", decided)
                self.assertIn(f"by process {desktop.program.pid} ", decided)
            else:
                self.assertTrue(decided.startswith("chorvane: rang 10 am at "), decided)
            self.assertEqual(len(self.hour_lines(service, "10 am")), 1, service.lines())
            service.stop(self)
            desktop.assert_stops_cleanly(self)
            self.assertEqual(desktop.program_output(), "")
        with open(os.path.join(config, SETTINGS), "rb") as f:
            data = f.read()
        self.assertEqual(data.count(b"cb10=TRUE\r\n"), 1, data)
        self.assertEqual(data.count(b"cbRing="), 1, data)

    # ctest: timeout=120 cost=10
    def test_a_program_killed_after_it_rang_and_started_again_in_the_window_stays_silent(self):
        session = self.new_session(b"[TfrmBells]\r\ncb10=TRUE\r\n")
        first = self.new_copy(session, "first", moment(9, 59, 50))
        first.wait_for_line(r"^chorvane: rang 10 am at ", 30)
        harness.wait_until(lambda: first.fake_now() > moment(10, 1, 0), 10, message="10:01")
        first.kill()
        # A slower clock gives the second start time to come up before the window closes.
        again = self.new_copy(session, "again", moment(10, 1, 30), speed=5)
        self.assert_start_line(again, "10 am")
        decided = again.wait_for_line(r" 10 am at ", 30)
        self.assertRegex(decided, r"^chorvane: skipped 10 am at 2026-12-15 10:0[0-2]:\d\d: already "
                                  rf"rung in this hour, at 10:00:\d\d by process {first.pid} ")
        harness.wait_until(lambda: again.fake_now() > moment(10, 3, 30), 30, message="10:03:30")
        again.stop(self)
        captured = session.captures()
        note(f"rang, SIGKILLed at 10:01, started again at 10:01:30: {len(captured)} chime(s) "
             "captured")
        self.assertEqual(len(captured), 1)

    # ctest: timeout=120 cost=10
    def test_a_copy_killed_right_after_claiming_leaves_the_next_hour_ringable(self):
        session = self.new_session(b"[TfrmBells]\r\ncb10=TRUE\r\ncb11=TRUE\r\n")
        record = os.path.join(session.config_home, RECORD)

        def claimed_hour(hour):
            try:
                with open(record) as f:
                    return [line for line in f if line.startswith(f"{DAY} {hour} ")]
            except FileNotFoundError:
                return []
        first = self.new_copy(session, "first", moment(9, 59, 50))
        harness.wait_until(lambda: claimed_hour(10), 30, interval=0.005, message="10 am claimed")
        first.kill()
        later = self.new_copy(session, "later", moment(10, 59, 40), speed=5)
        later.wait_for_line(r"^chorvane: rang 11 am at ", 40)
        later.stop(self)
        # The killed copy may have played all, part or none of 10 am's chime.
        eleven = session.chime("bell-11.wav")
        captured = session.captures()
        rang_eleven = [c for c in captured if harness.describe_audio_match(c, eleven) is None]
        note(f"a copy SIGKILLed right after claiming 10 am, the next copy at 11 am: "
             f"{len(rang_eleven)} chime(s) of 11 am captured ({len(captured)} in all)")
        self.assertEqual(len(rang_eleven), 1)
        self.assertEqual(len(claimed_hour(11)), 1)
        self.assertIn(f" {later.pid}\n", claimed_hour(11)[0])

    # ctest: timeout=120 cost=10
    def test_the_ring_log_says_what_became_of_each_hour(self):
        session = self.new_session(b"[TfrmBells]\r\ncb10=TRUE\r\ncb12=TRUE\r\n")
        clock = os.path.join(session.root, "clock")
        copy = self.new_copy(session, "log", moment(9, 59, 40), clock_file=clock)
        self.assert_start_line(copy, "10 am, noon")
        rang = copy.wait_for_line(r" 10 am at ", 30)
        # Forward: the next tick comes at once, then every 50 s of the new clock.
        set_clock(clock, moment(10, 59, 30), 10)
        skipped = copy.wait_for_line(r" 11 am at ", 30)
        set_clock(clock, moment(12, 4, 0), 10)
        late = copy.wait_for_line(r" noon at ", 30)
        copy.stop(self)

        program = os.path.join(session.program_dir, "")
        self.assertRegex(rang, rf"^chorvane: rang 10 am at 2026-12-15 10:0[0-2]:\d\d: "
                               rf"{re.escape(program)}bell-10\.wav$")
        self.assertRegex(skipped, r"^chorvane: skipped 11 am at 2026-12-15 11:0[0-2]:\d\d: the "
                                  r"hour is not ticked$")
        self.assertRegex(late, r"^chorvane: skipped noon at 2026-12-15 12:0\d:\d\d: the clock "
                               r"was past the hour's first three minutes when it was first "
                               r"looked at$")
        lines = copy.lines()
        self.assertEqual(len(lines), 4, lines)
        note(f"ring log offscreen, 10 am ticked, 11 am not: {len(session.captures())} chime(s) "
             "captured")
        self.assertEqual(len(session.captures()), 1)

    # ctest: timeout=300 cost=170
    def test_a_clock_set_back_into_a_rung_hour_does_not_ring_it_again(self):
        # The timer runs on the real monotonic clock, as a wall clock set back leaves it; the wall
        # clock runs at the real speed, so this case takes three ticks of 50 s.
        session = self.new_session(b"[TfrmBells]\r\ncb10=TRUE\r\n")
        clock = os.path.join(session.root, "clock")
        session.env["FAKETIME_DONT_FAKE_MONOTONIC"] = "1"
        copy = self.new_copy(session, "set-back", moment(10, 1, 45), speed=1, clock_file=clock)
        rang = copy.wait_for_line(r" 10 am at ", 80)
        rang_at = time.monotonic()
        self.assertTrue(rang.startswith("chorvane: rang 10 am at 2026-12-15 10:02:"), rang)
        # Half-way between the tick that clears the latch at 10:03:xx and the next one.
        time.sleep(75 - (time.monotonic() - rang_at))
        set_clock(clock, moment(10, 0, 20), 1)
        decided = copy.wait_for_line(r"10 am at 2026-12-15 10:0[01]", 60)
        copy.stop(self)
        self.assertRegex(decided, r"^chorvane: skipped 10 am at 2026-12-15 10:00:\d\d: already "
                                  r"rung in this hour, at 10:02:\d\d by this copy$")
        captured = session.captures()
        note(f"clock set back from 10:03 to 10:00:20: {len(captured)} chime(s) captured")
        self.assertEqual(len(captured), 1)


if __name__ == "__main__":
    unittest.main()
