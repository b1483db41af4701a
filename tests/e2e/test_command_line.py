"""The command line of the real binary: --help, --version and a refused option end at once without
a display or a file written; --test plays one chime without a window; --minimized starts
minimised and still rings; --device sends every chime to another device; and a fresh start
shows the whole window on a small or scaled screen."""

import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

import harness
from harness import MAIN_CAPTION, Session

OPTIONS = ["--minimized", "--device", "--test", "--help", "--version"]
# Away from any hour's first three minutes, so that only the test chime can make a sound.
QUIET_TIME = "2026-12-15 14:20:00"
TEN_AM_TICKED = b"[TfrmBells]\r\ncb10=TRUE\r\n"
MANUAL_PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "dist", "man",
                           "chorvane.1")


def tree(root):
    """Every file and folder below root, with its size and modification time."""
    entries = {}
    for folder, folders, files in os.walk(root):
        for name in folders + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            entries[os.path.relpath(path, root)] = (info.st_size, info.st_mtime_ns)
    return entries


def without_display(env):
    return {key: value for key, value in env.items()
            if key not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}


def run_program(session, argv, env, timeout):
    started = time.monotonic()
    result = subprocess.run([session.program_path, *argv], env=env, cwd=session.home,
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
    return (result.returncode, result.stdout.decode(errors="replace"),
            result.stderr.decode(errors="replace"), time.monotonic() - started)


def settings_folder(test, data):
    """A configuration folder of the test's own whose settings file holds data."""
    folder = tempfile.mkdtemp(prefix="chorvane-command-line-")
    test.addCleanup(shutil.rmtree, folder, True)
    with open(os.path.join(folder, "VELKIT.INI"), "wb") as f:
        f.write(data)
    return folder


# ctest: timeout=60 cost=3
class Answers(unittest.TestCase):
    """--help, --version and refusals: no display, no settings, no ringing copy."""
    bin_dir = harness.bin_dir_from_environment()

    def test_help_and_version_print_and_end_at_once_without_a_display(self):
        for argv, expected in ((["--help"], "Usage: chorvane [OPTION]..."),
                               (["--version"], "chorvane 1.0\n")):
            with self.subTest(argv=argv):
                session = Session(self.bin_dir)
                try:
                    env = without_display(session.prepare_offscreen())
                    before = tree(session.root)
                    status, out, err, took = run_program(session, argv, env, timeout=10)
                    self.assertEqual((status, err), (0, ""))
                    self.assertLess(took, 2.0, "seconds to answer")
                    self.assertTrue(out.startswith(expected), out)
                    if argv == ["--help"]:
                        explained = re.findall(r"^  (--[a-z]+)", out, re.MULTILINE)
                        self.assertEqual(sorted(explained), sorted(OPTIONS))
                        with open(MANUAL_PAGE) as f:
                            manual = f.read()
                        for option in OPTIONS:
                            self.assertRegex(manual, r"\n\.BI? " + re.escape(
                                option.replace("-", "\\-")), "in the manual page")
                    self.assertEqual(tree(session.root), before, "files written")
                    for settings in session.settings_files():
                        self.assertFalse(os.path.exists(harness.lock_file_of(settings)))
                finally:
                    session.close()

    def test_an_unknown_option_or_argument_prints_the_usage_and_exits_two(self):
        cases = [(["--foo"], "unknown option --foo"),
                 (["--test", "13"], "--test takes the number of a chime, from 1 to 12"),
                 (["bells"], 'unexpected argument "bells"')]
        for argv, reason in cases:
            for display in (False, True):
                with self.subTest(argv=argv, display=display):
                    session = Session(self.bin_dir)
                    try:
                        env = session.prepare_offscreen()
                        if not display:
                            env = without_display(env)
                        before = tree(session.root)
                        status, out, err, _ = run_program(session, argv, env, timeout=10)
                        self.assertEqual(status, 2, err)
                        self.assertEqual(out, "")
                        lines = err.splitlines()
                        self.assertTrue(lines[0].startswith(f"chorvane: {reason}"), err)
                        self.assertTrue(lines[1].startswith("Usage: chorvane "), err)
                        self.assertEqual(tree(session.root), before, "files written")
                    finally:
                        session.close()


# ctest: timeout=60 cost=2
class TestChime(unittest.TestCase):
    bin_dir = harness.bin_dir_from_environment()

    def test_test_plays_the_chime_whole_without_a_window(self):
        session = Session(self.bin_dir)
        try:
            env = without_display(session.prepare_offscreen())
            status, out, err, _ = run_program(session, ["--test", "8"], env, timeout=60)
            self.assertEqual((status, out, err), (0, "", ""))
            captured = session.captures()
            self.assertEqual(len(captured), 1)
            self.assertIsNone(harness.describe_audio_match(captured[0], session.chime("bell-8.wav")))
            for settings in session.settings_files():
                self.assertFalse(os.path.exists(settings), "settings made by --test")
        finally:
            session.close()

    def test_a_missing_chime_is_one_line_naming_it_and_status_one(self):
        session = Session(self.bin_dir, omit_chimes=["bell-9.wav"])
        try:
            env = without_display(session.prepare_offscreen())
            status, out, err, _ = run_program(session, ["--test", "9"], env, timeout=60)
            self.assertEqual((status, out), (1, ""))
            missing = os.path.join(session.program_dir, "bell-9.wav")
            self.assertRegex(err, r"^chorvane: cannot play " + re.escape(missing) + r": [^\n]+\n$")
            self.assertEqual(session.captures(), [])
        finally:
            session.close()


def window_geometry(session):
    """The main window's place and size on the X screen, in the screen's pixels."""
    output = subprocess.run(["xwininfo", "-name", MAIN_CAPTION], env=session.env,
                            capture_output=True, text=True, timeout=10, check=True).stdout
    value = {key: int(re.search(rf"{key}:\s+(-?\d+)", output).group(1))
             for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")}
    return (value["Absolute upper-left X"], value["Absolute upper-left Y"], value["Width"],
            value["Height"])


def window_properties(session):
    return subprocess.run(["xprop", "-name", MAIN_CAPTION], env=session.env,
                          capture_output=True, text=True, timeout=10, check=True).stdout


# ctest: timeout=120 cost=8
class Minimized(unittest.TestCase):
    bin_dir = harness.bin_dir_from_environment()

    def test_minimized_starts_minimised_and_the_ticked_hour_rings(self):
        with Session(self.bin_dir, start="2026-12-15 09:59:30", arguments=["--minimized"],
                     config_home=settings_folder(self, TEN_AM_TICKED)) as session:
            # The window's state for the window manager says minimised (Xvfb has no manager to
            # hide it).
            harness.wait_until(lambda: re.search(r"_NET_WM_STATE\(ATOM\) = .*_NET_WM_STATE_HIDDEN",
                                                 window_properties(session)),
                               15, message="the window's state hint")
            chime = session.chime("bell-10.wav")
            captured = session.wait_for_captures(1, size=len(chime.frames), timeout=30)
            self.assertIsNone(harness.describe_audio_match(captured[0], chime))
            session.assert_stops_cleanly(self)


# ctest: timeout=120 cost=12
class OutputDevice(unittest.TestCase):
    bin_dir = harness.bin_dir_from_environment()

    def test_device_sends_test_8pm_and_the_hourly_chime_there(self):
        session = Session(self.bin_dir, start="2026-12-15 09:59:00", arguments=["--device", "bells"],
                          config_home=settings_folder(self, TEN_AM_TICKED))
        second = os.path.join(session.root, "second")
        os.makedirs(second)
        script = os.path.join(session.root, "capture-second.sh")
        with open(script, "w") as f:
            f.write(harness.CAPTURE_SCRIPT.format(captures=second))
        os.chmod(script, 0o755)
        default_script = os.path.join(session.root, "capture.sh")
        session.alsa_config = (harness.ASOUNDRC.format(script=default_script)
                               + harness.ASOUNDRC.format(script=script).replace("!default",
                                                                                 "bells"))

        def heard_there():
            found = []
            for name in sorted(os.listdir(second), key=lambda n: int(n.split(".")[0])):
                with open(os.path.join(second, name), "rb") as f:
                    data = f.read()
                if data:
                    found.append(data)
            return found

        with session:
            session.wait_for_activation()
            test_chime = session.chime("bell-8.wav")
            session.press("Test 8pm")
            harness.wait_until(lambda: len(heard_there()) >= 1
                               and len(heard_there()[0]) >= len(test_chime.frames), 15,
                               message="Test 8pm on the chosen device")
            self.assertIsNone(harness.describe_audio_match(heard_there()[0], test_chime))
            hourly = session.chime("bell-10.wav")
            harness.wait_until(lambda: len(heard_there()) >= 2
                               and len(heard_there()[1]) >= len(hourly.frames), 30,
                               message="10 am on the chosen device")
            self.assertIsNone(harness.describe_audio_match(heard_there()[1], hourly))
            self.assertEqual(session.captures(), [], "played on the default device")
            session.assert_stops_cleanly(self)


# ctest: timeout=180 cost=12
class WindowOnScreen(unittest.TestCase):
    bin_dir = harness.bin_dir_from_environment()

    def test_a_fresh_start_shows_the_whole_window_on_the_screen(self):
        cases = [("1024x768", {}, None),
                 ("1280x1024", {"QT_SCALE_FACTOR": "2"}, None),
                 # Where the designed place fits, it is kept exactly.
                 ("1280x1024", {}, (748, 364))]
        for screen, environment, exact in cases:
            with self.subTest(screen=screen, environment=environment), \
                    Session(self.bin_dir, start=QUIET_TIME, screen=screen,
                            program_environment=environment) as session:
                session.wait_for_activation()
                width, height = (int(n) for n in screen.split("x"))
                left, top, window_width, window_height = window_geometry(session)
                self.assertGreaterEqual(left, 0)
                self.assertGreaterEqual(top, 0)
                self.assertLessEqual(left + window_width, width)
                self.assertLessEqual(top + window_height, height)
                if exact is not None:
                    self.assertEqual((left, top), exact)
                session.assert_stops_cleanly(self)


if __name__ == "__main__":
    unittest.main()
