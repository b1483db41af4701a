"""The hourly ring: in the first three minutes of an hour, a ticked hour rings its chime once.

Every case runs the program from shortly before or inside an hour's ring window, ten times
faster than real time, until the window is over. The cases of a table run at the same time,
each in its own session.

How far the program's clock has run when its window is up depends on how fast it started (a
sanitizer, a loaded machine). A case whose start left too little time before the tick that
decides it is run again with a slower clock, which gives the start proportionally more time,
rather than judged on a tick that came too late.
"""

import datetime
import math
import typing
import unittest

import harness
from harness import RING_SWITCH, Session

WINDOW = datetime.timedelta(minutes=3)
# How long past a tick the program's clock must be before its chime counts as played or not.
AFTER_TICK = datetime.timedelta(seconds=10)
# Setting a case up must end this long before the first tick that can decide the hour.
SETUP_MARGIN = datetime.timedelta(seconds=5)
TWO_MINUTES_BEFORE = datetime.timedelta(minutes=-2)
FIRST_SPEED = 10


class StartedTooSlowly(Exception):
    """The session was set up too late for the tick that decides the case."""

    def __init__(self, message, share_used):
        super().__init__(message)
        self.share_used = share_used  # of the fake time the case allows for setting it up


class Case(typing.NamedTuple):
    title: str
    hour: datetime.datetime
    ticked: tuple
    expected: tuple
    start: datetime.timedelta = TWO_MINUTES_BEFORE
    switch_off: bool = False
    switch_again_after_ring: bool = False
    about_box_open: bool = False


def at(hour):
    return datetime.datetime(2026, 12, 15, hour, 0, 0)


def first_tick_from(activated_at, moment):
    """The first timer tick at or after `moment`, given the first activation's time."""
    tick = datetime.timedelta(seconds=harness.TICK_SECONDS)
    return activated_at + tick * max(1, math.ceil((moment - activated_at) / tick))


WHICH_HOURS_RING = [
    Case("a ticked 10 am rings bell-10", at(10), ("10 am",), ("bell-10.wav",)),
    Case("the neighbouring boxes do not ring 10 am", at(10), ("9 am", "11 am"), ()),
    Case("Noon rings bell-12", at(12), ("Noon",), ("bell-12.wav",)),
    Case("1 pm rings bell-1", at(13), ("1 pm",), ("bell-1.wav",)),
]

WINDOW_EDGES_AND_SWITCH = [
    Case("started at 10:01:30, the first tick still rings 10 am", at(10), ("10 am",),
         ("bell-10.wav",), start=datetime.timedelta(minutes=1, seconds=30)),
    Case("started at 10:02:30, the first tick comes after the window", at(10), ("10 am",), (),
         start=datetime.timedelta(minutes=2, seconds=30)),
    Case("with ringing switched off nothing rings", at(10), ("10 am",), (), switch_off=True),
    # The switch clears the latch, so the hour is decided again, but it has rung: once a day.
    Case("switching ringing off and on after the ring does not ring the hour again", at(10),
         ("10 am",), ("bell-10.wav",), switch_again_after_ring=True),
    Case("an open About box does not hold the ring back", at(10), ("10 am",),
         ("bell-10.wav",), about_box_open=True),
]


class HourlyRing(unittest.TestCase):
    bin_dir = harness.bin_dir_from_environment()

    def run_cases(self, cases):
        for case, error in harness.run_concurrently(self.run_case, cases):
            with self.subTest(case.title):
                if error is not None:
                    raise error

    def run_case(self, case):
        speed = FIRST_SPEED
        while True:
            try:
                return self.run_case_at(case, speed)
            except StartedTooSlowly as slow:
                if speed == 1:
                    raise AssertionError(f"{slow} even with the clock at the real speed") from slow
                # Twice the time the last start needed, in the program's clock.
                speed = max(1, int(speed / (2 * slow.share_used)))
                print(f"{case.title}: {slow}; again with the clock {speed} times the real speed",
                      flush=True)

    def run_case_at(self, case, speed):
        start = case.hour + case.start
        with Session(self.bin_dir, start=f"{start:%Y-%m-%d %H:%M:%S}", speed=speed) as session:
            activated_at = session.wait_for_activation()
            shown = harness.parse_clock(session.clock_label())
            self.assertIsNotNone(shown, f"clock label {session.clock_label()!r}")
            # The label shows the time of the activation, which came after the start and before
            # the test saw it (on a loaded machine a while of the program's fast clock later).
            self.assertTrue(start.replace(second=0).time() <= shown <= activated_at.time(),
                            f"clock label {shown}, started at {start:%H:%M:%S}, activation seen"
                            f" at {activated_at:%H:%M:%S}")

            for box in case.ticked:
                session.toggle(box)
                self.assertTrue(session.is_checked(box), box)
            if case.switch_off:
                session.toggle(RING_SWITCH)
                self.assertFalse(session.is_checked(RING_SWITCH))
            about = box = None
            if case.about_box_open:
                about = session.do_action_in_background("push button", "About...")
                box = session.wait_for_message_box()
            # The tick that decides the hour must come after the setting up and, for a case
            # that starts early enough for a tick inside the window, inside it.
            tick = datetime.timedelta(seconds=harness.TICK_SECONDS)
            deciding_tick = first_tick_from(activated_at, case.hour)
            shares = [(session.fake_now() - start) / (deciding_tick - SETUP_MARGIN - start)]
            if start + tick < case.hour + WINDOW:
                shares.append((activated_at - start)
                              / (case.hour + WINDOW - SETUP_MARGIN - tick - start))
            if max(shares) >= 1:
                raise StartedTooSlowly(
                    f"activated at {activated_at:%H:%M:%S}, set up at {session.fake_now():%H:%M:%S}"
                    f" for the tick at {deciding_tick:%H:%M:%S}", max(shares))
            if start < case.hour:
                session.wait_for_fake_time(case.hour - datetime.timedelta(seconds=5))
                captured = session.captures()
                # Judged only when the reading surely came before the hour: the program's clock
                # starts a little after the estimate's, so it lags the estimate, never leads it.
                if session.fake_now() < case.hour:
                    self.assertEqual(len(captured), 0, "nothing rings before the full hour")

            if case.switch_again_after_ring:
                session.wait_for_captures(1, timeout=harness.TICK_SECONDS / session.speed + 5)
                session.toggle(RING_SWITCH)
                session.toggle(RING_SWITCH)
                self.assertTrue(session.is_checked(RING_SWITCH))
                self.assertLess(session.fake_now(), case.hour + WINDOW - 2 * datetime.timedelta(
                    seconds=harness.TICK_SECONDS), "too late in the window for another tick")

            # The first tick after the window must not ring either.
            session.wait_for_fake_time(first_tick_from(activated_at, case.hour + WINDOW)
                                       + AFTER_TICK)
            if about is not None:
                self.assertIn(box["name"], [w["name"] for w in session.windows()],
                              "the About box stayed open")
                session.press("OK", window=box["name"])
                session.finish_background_action(about)

            captured = session.captures()
            self.assertEqual(len(captured), len(case.expected),
                             f"{len(captured)} chime(s) played, expected {case.expected}")
            for data, name in zip(captured, case.expected):
                mismatch = harness.describe_audio_match(data, session.chime(name))
                self.assertIsNone(mismatch, f"played sound is not {name}: {mismatch}")
            self.assertIsNotNone(harness.parse_clock(session.clock_label()),
                                 f"clock label {session.clock_label()!r} after the window")
            session.assert_stops_cleanly(self)

    # ctest: timeout=240 cost=35
    def test_which_hours_ring(self):
        self.run_cases(WHICH_HOURS_RING)

    # ctest: timeout=240 cost=35
    def test_window_edges_and_ring_switch(self):
        self.run_cases(WINDOW_EDGES_AND_SWITCH)


if __name__ == "__main__":
    unittest.main()
