"""The main window after start, its two text boxes, ending the program by a signal, and a start
that prints nothing."""

import signal
import unittest

import harness
from harness import MAIN_CAPTION, RING_SWITCH, Session

HOUR_BOXES = ["6 am", "7 am", "8 am", "9 am", "10 am", "11 am", "Noon", "1 pm", "2 pm", "3 pm",
              "4 pm", "5 pm", "6 pm", "7 pm", "8 pm", "9 pm"]
BUTTONS = ["Test 8pm", "Setup...", "About..."]

SETUP_FIXED_LINES = {
    0: "GENERAL SETUP",
    1: "",
    2: "* Laptop POWER and SECURITY cables connected, POWER mode to stay on!",
    3: "",
    5: "",
    6: "* Speaker lead from green connector on laptop to AUX IN on PA",
    7: "* AUX input volume at 3pm",
    8: "* BASS dial at 1.5 ticks past midday",
    9: "* MID dial at midday",
    10: "* TREBLE dial at 1 tick before midday",
    11: "* MASTER VOLUME just past 3pm",
    12: "* WHITE light-style switch ON (down)",
    13: "* TOP three location switches ON (down), others only if known-good",
    14: "* DISABLE TURBONOTE ALARM SOUNDS",
    15: "",
}


def check_setup_text(test, lines):
    test.assertEqual(len(lines), 17, lines)
    for index, line in SETUP_FIXED_LINES.items():
        test.assertEqual(lines[index], line, f"line {index + 1}")
    test.assertRegex(lines[4], r"^\S+-SPECIFIC SETUP$")
    test.assertTrue(lines[16].startswith("NB: "), lines[16])
    test.assertTrue(lines[16].endswith("Probably."), lines[16])


def check_about_text(test, lines):
    test.assertEqual(len(lines), 7, lines)
    test.assertEqual(lines[0], "Chorvane 1.0")
    test.assertRegex(lines[1], r"^Concept: .+ of the .+")
    test.assertRegex(lines[2], r"^Development: .+")
    test.assertRegex(lines[3], r"^Bell sound adaptation: .+")
    test.assertEqual(lines[4], "")
    test.assertRegex(lines[5], r"^Adapted from the chimes of the church bell in the North Italian "
                               r"town of .+, $")
    test.assertRegex(lines[6], r"^as sampled at \S+")


# ctest: timeout=120 cost=5
class MainWindow(unittest.TestCase):
    bin_dir = harness.bin_dir_from_environment()

    def test_window_after_first_activation(self):
        with Session(self.bin_dir, start="2026-12-15 14:20:00") as session:
            session.wait_for_activation()
            window = session.wait_for_window(MAIN_CAPTION)
            self.assertEqual(window["name"], MAIN_CAPTION)
            nodes = [n for n in session.nodes() if n["window"] == MAIN_CAPTION]
            boxes = {n["name"]: "checked" in n["states"] for n in nodes
                     if n["role"] == "check box"}
            self.assertEqual(sorted(boxes), sorted(HOUR_BOXES + [RING_SWITCH]))
            self.assertTrue(boxes[RING_SWITCH], "ringing is switched on at the first activation")
            self.assertEqual([b for b in HOUR_BOXES if boxes[b]], [],
                             "no hour is ticked when nothing was saved")
            buttons = [n["name"] for n in nodes if n["role"] == "push button"]
            self.assertEqual(sorted(buttons), sorted(BUTTONS))
            shown = harness.parse_clock(session.clock_label())
            self.assertIsNotNone(shown, session.clock_label())
            self.assertLessEqual(harness.minutes_apart(shown, session.fake_now().time()), 1,
                                 f"clock shows {shown}, program's clock is {session.fake_now()}")
            session.assert_stops_cleanly(self)

    def test_message_boxes_show_their_text_until_ok(self):
        # The boxes carry the application title: the executable's name up to its first full
        # stop, its first character as it is and the rest in lower case.
        cases = [("Setup...", "chorvane", "chorvane", check_setup_text),
                 ("About...", "ChorVANE.test.bin", "Chorvane", check_about_text)]
        for button, program_name, title, check_text in cases:
            with self.subTest(button=button, program=program_name), \
                    Session(self.bin_dir, start="2026-12-15 14:20:00",
                            program_name=program_name) as session:
                session.wait_for_activation()
                press = session.do_action_in_background("push button", button)
                box = session.wait_for_message_box()
                self.assertEqual(box["name"], title, "the box carries the application title")
                texts = [label for label in session.labels(window=box["name"]) if label]
                self.assertEqual(len(texts), 1, texts)
                check_text(self, texts[0].splitlines())
                self.assertIsNone(press.poll(), "the button's handler waits for the box")
                session.press("OK", window=box["name"])
                session.finish_background_action(press)
                harness.wait_until(lambda: [w["name"] for w in session.windows()]
                                   == [MAIN_CAPTION], 10, message="the box to close")
                session.assert_stops_cleanly(self)


# ctest: timeout=120 cost=5
class Signals(unittest.TestCase):
    bin_dir = harness.bin_dir_from_environment()

    def test_signal_closes_the_window_and_ends_with_status_zero(self):
        for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=signum.name), \
                    Session(self.bin_dir, start="2026-12-15 14:20:00") as session:
                session.wait_for_activation()
                session.assert_stops_cleanly(self, signum, timeout=5)


# ctest: timeout=60 cost=4
class QuietStart(unittest.TestCase):
    bin_dir = harness.bin_dir_from_environment()

    def test_start_warm_up_and_signal_print_only_the_start_line(self):
        # The warm-up loads the sound libraries and reads the sound configuration.
        session = Session(self.bin_dir)
        try:
            status, out, err = session.run_offscreen_past_warm_up()
        finally:
            session.close()
        self.assertEqual(status, 0, err)
        self.assertEqual(out, "")
        # Offscreen, nobody sees the window: one line for the journal says it started.
        self.assertRegex(err, r"^chorvane: started without a visible window; settings file "
                              r"\S+/VELKIT\.INI; ticked hours: none; [^\n]*\n$")


if __name__ == "__main__":
    unittest.main()
