"""The "Test 8pm" button plays bell-8.wav from the program's own folder, or shows "Failed!"."""

import time
import unittest

import harness
from harness import RING_SWITCH, Session

BUTTON = "Test 8pm"
CHIME = "bell-8.wav"
# Away from any hour's first three minutes, so that only the button can make a sound.
QUIET_TIME = "2026-12-15 14:20:00"


# ctest: timeout=120 cost=8
class TestButtonPlays(unittest.TestCase):
    bin_dir = harness.bin_dir_from_environment()

    def test_plays_the_8_pm_chime_to_the_end(self):
        cases = [
            ("from the build folder", {}, False),
            ("from a copy in a folder with blanks, started elsewhere",
             {"copy_to": "bells and program"}, False),
            ("with ringing switched off", {}, True),
        ]
        for title, placement, switch_off in cases:
            with self.subTest(title), Session(self.bin_dir, start=QUIET_TIME,
                                              **placement) as session:
                session.wait_for_activation()
                if switch_off:
                    session.toggle(RING_SWITCH)
                    self.assertFalse(session.is_checked(RING_SWITCH))
                chime = session.chime(CHIME)
                session.press(BUTTON)
                captured = session.wait_for_captures(1, size=len(chime.frames))
                self.assertEqual(len(captured), 1)
                self.assertIsNone(harness.describe_audio_match(captured[0], chime))
                self.assertIsNotNone(harness.parse_clock(session.clock_label()),
                                     session.clock_label())
                self.assertIn("enabled", session.find("push button", BUTTON)["states"],
                              "the button is enabled again after the chime")
                time.sleep(1)
                self.assertEqual(len(session.captures()), 1, "the chime is played once")
                session.assert_stops_cleanly(self)


# ctest: timeout=120 cost=13
class TestButtonFails(unittest.TestCase):
    bin_dir = harness.bin_dir_from_environment()

    def test_unopenable_chime_shows_failed_until_the_next_tick(self):
        cases = [
            ("bell-8.wav missing", {"omit_chimes": [CHIME]}),
            ("bell-8.wav not a sound file",
             {"replace_chimes": {CHIME: b"RIFF\x10\x00\x00\x00this is no wave"}}),
        ]
        for title, chimes in cases:
            with self.subTest(title), Session(self.bin_dir, start=QUIET_TIME,
                                              **chimes) as session:
                session.wait_for_activation()
                session.wait_between_ticks()
                session.press(BUTTON)
                harness.wait_until(lambda: session.clock_label() == "Failed!", 2,
                                   message='"Failed!" in the clock label')
                self.assertEqual(session.captures(), [], "nothing is played")
                self.assertIn("enabled", session.find("push button", BUTTON)["states"])
                restored = harness.wait_until(
                    lambda: harness.parse_clock(session.clock_label()),
                    harness.TICK_SECONDS / session.speed + 3,
                    message="the next tick to show the time again")
                self.assertLessEqual(harness.minutes_apart(restored, session.fake_now().time()),
                                     1)
                self.assertEqual(session.captures(), [])
                session.assert_stops_cleanly(self)


if __name__ == "__main__":
    unittest.main()
