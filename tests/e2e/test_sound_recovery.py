"""Sound that recovers by itself, through a real PulseAudio server of the test's own: a server that
starts after the program, a ~/.asoundrc written while the program runs, and a termination request
in the middle of a long chime.

ALSA reads a configuration of the test's own (ALSA_CONFIG_PATH), never the machine's, so nothing
reaches a real sound card. Like Debian's 99-pulse.conf, the first two cases route the default
device to the sound server only through what is read when ALSA reads its configuration.
"""

import array
import os
import signal
import subprocess
import sys
import time
import unittest

import harness
from harness import Session
from test_pulse import (PROGRAM_SINK, PULSE_ASOUNDRC, REFERENCE_SINK, PulseServer, first_channel,
                        pulse_missing_reason, sound_span)

BUTTON = "Test 8pm"
CHIME = "bell-8.wav"
QUIET_TIME = "2026-12-15 14:20:00"
RATE = 8000
CHIME_FRAMES = 17000
# What must reach the sink of a chime of CHIME_FRAMES: nearly all of it.
HEARD_AT_LEAST = 15000
SETTINGS = "VELKIT.INI"

# The default device goes to the server only if it answers while ALSA reads this, as with
# Debian's 99-pulse.conf.
PULSE_IF_RUNNING = """hook_func.pulse_load_if_running {{
  lib "libasound_module_conf_pulse.so"
  func "conf_pulse_hook_load_if_running"
}}
@hooks [ {{ func pulse_load_if_running files [ "{routing}" ] errors false }} ]
"""
PULSE_DEFAULT = """pcm.!default {{ type pulse; device {sink} }}
ctl.!default {{ type pulse }}
"""
# The default device goes to the program's sink unless the user's ~/.asoundrc says otherwise, as
# alsa.conf lets it.
USER_FILE_AFTER = """@hooks [ { func load files [ "~/.asoundrc" ] errors false } ]
"""


def chime_bytes(frames, rate):
    """A 16-bit mono WAV whose every sample is non-zero, so that what reached a sink counts."""
    samples = array.array("h", (500 + (i * 37) % 20000 for i in range(frames)))
    if sys.byteorder != "little":
        samples.byteswap()
    data = samples.tobytes()
    header = (b"RIFF" + (36 + len(data)).to_bytes(4, "little") + b"WAVEfmt "
              + (16).to_bytes(4, "little") + (1).to_bytes(2, "little") + (1).to_bytes(2, "little")
              + rate.to_bytes(4, "little") + (2 * rate).to_bytes(4, "little")
              + (2).to_bytes(2, "little") + (16).to_bytes(2, "little")
              + b"data" + len(data).to_bytes(4, "little"))
    return header + data


def frames_heard(samples):
    span = sound_span(samples)
    return 0 if span is None else span[1] - span[0] + 1


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def warmed_up(session):
    """Whether the program's sound output warm-up has loaded ALSA (and so read its
    configuration, which it does at once)."""
    with open(f"/proc/{session.program.pid}/maps") as f:
        return "libasound" in f.read()


@unittest.skipIf(pulse_missing_reason(), pulse_missing_reason())
class SoundRecovers(unittest.TestCase):
    bin_dir = harness.bin_dir_from_environment()

    def play_test_chime(self, session, server):
        """Presses Test 8pm and waits until the chime has been played; returns the clock label.

        The press returns before the button's click has run, so the end of the play is awaited at
        the server: the program's stream comes and goes, or the clock shows "Failed!"."""
        streams = server.watch_streams()
        try:
            press = session.do_action_in_background("push button", BUTTON)
            session.finish_background_action(press, timeout=60)
            harness.wait_until(lambda: streams.came() > 0
                               or self.clock_or_none(session) == "Failed!", 30,
                               message="the program's stream at the server")
            harness.wait_until(lambda: streams.went() >= streams.came(), 60,
                               message="the end of the program's stream")
        finally:
            streams.close()
        return harness.wait_until(lambda: self.clock_or_none(session), 15,
                                  message="the clock label")

    @staticmethod
    def clock_or_none(session):
        try:
            return session.clock_label()
        except AssertionError:
            return None

    # ctest: timeout=180 cost=15
    def test_a_sound_server_that_starts_after_the_program_is_found(self):
        server = PulseServer(RATE, 1)
        try:
            top = os.path.join(server.root, "alsa.conf")
            routing = os.path.join(server.root, "pulse-default.conf")
            write(top, PULSE_IF_RUNNING.format(routing=routing))
            write(routing, PULSE_DEFAULT.format(sink=PROGRAM_SINK))
            with Session(self.bin_dir, start=QUIET_TIME, speed=1, alsa_config="",
                         replace_chimes={CHIME: chime_bytes(CHIME_FRAMES, RATE)},
                         environment={**server.client_environment,
                                      "ALSA_CONFIG_PATH": top}) as session:
                session.wait_for_activation()
                harness.wait_until(lambda: warmed_up(session), 30,
                                   message="the sound output's warm-up")
                # The warm-up has read the configuration with no server to answer.
                time.sleep(max(1.0, 3.0 - (time.monotonic() - session._program_started)))
                server._start()
                recording = server.record(PROGRAM_SINK)
                label = self.play_test_chime(session, server)
                played = recording.stop(1)
                self.assertNotEqual(label, "Failed!", session.program_output()[-2000:])
                self.assertGreaterEqual(frames_heard(played), HEARD_AT_LEAST)
                session.assert_stops_cleanly(self)
        finally:
            server.close()

    # ctest: timeout=180 cost=15
    def test_a_users_asoundrc_written_while_the_program_runs_is_followed(self):
        with PulseServer(RATE, 1) as server:
            top = os.path.join(server.root, "alsa.conf")
            write(top, PULSE_DEFAULT.format(sink=PROGRAM_SINK) + USER_FILE_AFTER)
            with Session(self.bin_dir, start=QUIET_TIME, speed=1, alsa_config="",
                         replace_chimes={CHIME: chime_bytes(CHIME_FRAMES, RATE)},
                         environment={**server.client_environment,
                                      "ALSA_CONFIG_PATH": top}) as session:
                session.wait_for_activation()
                self.assertNotEqual(self.play_test_chime(session, server), "Failed!",
                                    session.program_output()[-2000:])
                write(session.asoundrc, PULSE_DEFAULT.format(sink=REFERENCE_SINK))
                recording = server.record(REFERENCE_SINK)
                label = self.play_test_chime(session, server)
                played = recording.stop(1)
                self.assertNotEqual(label, "Failed!", session.program_output()[-2000:])
                self.assertGreaterEqual(frames_heard(played), HEARD_AT_LEAST,
                                        "the chime did not reach the sink the edit names")
                session.assert_stops_cleanly(self)

    # ctest: timeout=180 cost=12
    def test_sigterm_during_a_long_chime_ends_in_order_at_once(self):
        with PulseServer(RATE, 1) as server:
            with Session(self.bin_dir, start=QUIET_TIME, speed=1,
                         replace_chimes={CHIME: chime_bytes(120 * RATE, RATE)},
                         alsa_config=PULSE_ASOUNDRC.format(program=PROGRAM_SINK,
                                                           reference=REFERENCE_SINK),
                         environment=server.client_environment,
                         # The play's watchdog waits on the monotonic clock with the kernel's
                         # timeouts; libfaketime would move the clock it reads away from them.
                         program_environment={"FAKETIME_DONT_FAKE_MONOTONIC": "1"}) as session:
                session.wait_for_activation()
                session.toggle("9 pm")
                harness.wait_until(lambda: session.is_checked("9 pm"), 5, message="9 pm ticked")
                recording = server.record(PROGRAM_SINK)
                session.do_action_in_background("push button", BUTTON)
                harness.wait_until(
                    lambda: frames_heard(first_channel(read(recording.path), 1)) > 0, 30,
                    message="the chime reaching the server")
                time.sleep(2)
                asked = time.monotonic()
                status = session.stop(signal.SIGTERM, timeout=10)
                took = time.monotonic() - asked
                print(f"SIGTERM 2 s into a 120 s chime: ended after {took:.2f} s",
                      file=sys.stderr)
                self.assertEqual(status, 0, session.program_output()[-2000:])
                self.assertLess(took, 3.0)
                entries = read(os.path.join(session.config_home, SETTINGS)).decode()
                self.assertIn("cb21=TRUE", entries, "the settings were not saved")


def read(path):
    with open(path, "rb") as f:
        return f.read()


if __name__ == "__main__":
    unittest.main()
