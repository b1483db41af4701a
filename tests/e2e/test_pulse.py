"""A chime played through a PulseAudio server reaches it as completely as aplay delivers it.

The other tests capture what the program writes to ALSA; that cannot show frames that are
written but never played. Here ALSA's default device goes to a PulseAudio server of the test's
own (sealed HOME and runtime folder, no hardware) through ALSA's pulse plugin, and what reaches
the server is recorded from the monitors of its null sinks. aplay plays the same chime to one
sink while the program plays it to another, at the same time, so both meet the same server
under the same load. The sinks run at the chime's own rate and channel count, so nothing is
resampled and each recording can be compared with the chime's frames sample for sample.
"""

import array
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import harness
from harness import Session

BUTTON = "Test 8pm"
CHIME = "bell-8.wav"
QUIET_TIME = "2026-12-15 14:20:00"
REFERENCE_SINK = "reference"
PROGRAM_SINK = "program"
# How far the program's delivery may fall short of aplay's at either end.
TOLERANCE_SECONDS = 0.002
# Recorded after a play has ended, so that the recording holds all of it.
RECORDED_AFTER_SECONDS = 1.0

SERVER_SCRIPT = """load-module module-null-sink sink_name={reference} rate={rate} channels={channels}
load-module module-null-sink sink_name={program} rate={rate} channels={channels}
load-module module-native-protocol-unix auth-anonymous=1 socket={socket}
set-default-sink {program}
"""

CLIENT_CONFIG = """autospawn = no
default-server = unix:{socket}
enable-shm = no
"""

# The program plays to ALSA's default device, aplay to the "reference" device.
PULSE_ASOUNDRC = """pcm.!default {{
  type pulse
  device {program}
}}
ctl.!default {{
  type pulse
}}
pcm.reference {{
  type pulse
  device {reference}
}}
"""


def pulse_missing_reason():
    for tool in ("pulseaudio", "parec", "pactl", "aplay"):
        if shutil.which(tool) is None:
            return f"{tool} is not installed (scripts/install-deps installs it)"
    if not any(os.path.exists(os.path.join(folder, "libasound_module_pcm_pulse.so"))
               for folder in ("/usr/lib/x86_64-linux-gnu/alsa-lib", "/usr/lib/alsa-lib",
                              "/usr/lib64/alsa-lib")):
        return "ALSA's pulse plugin is not installed (libasound2-plugins)"
    return None


class StreamEvents:
    """The server's playing streams (sink inputs) as they come and go, from `pactl subscribe`,
    which is subscribed by the time this returns."""

    def __init__(self, server):
        self.path = os.path.join(server.root, f"events-{time.monotonic_ns()}.txt")
        with open(self.path, "wb") as output:
            # Line-buffered, so that each event is in the file once it happened.
            self._process = server._spawn(["stdbuf", "-oL", "pactl", "subscribe"],
                                          stdout=output, stderr=server._log)
        # A sink that comes and goes makes an event, which shows the subscription is active.
        def subscribed():
            loaded = subprocess.run(["pactl", "load-module", "module-null-sink",
                                     "sink_name=chorvane_watch_probe"], env=server.env,
                                    capture_output=True, text=True, timeout=20)
            if loaded.returncode == 0:
                subprocess.run(["pactl", "unload-module", loaded.stdout.strip()],
                               env=server.env, capture_output=True, timeout=20)
            return "on sink #" in self._text()
        harness.wait_until(subscribed, 30, interval=0.5, message="the server's event subscription")

    def _text(self):
        with open(self.path, "rb") as f:
            return f.read().decode(errors="replace")

    def came(self):
        return self._text().count("'new' on sink-input")

    def went(self):
        return self._text().count("'remove' on sink-input")

    def close(self):
        if self._process.poll() is None:
            self._process.terminate()
            self._process.wait(5)


class PulseServer:
    """A PulseAudio server with two null sinks, started and ended by the test."""

    def __init__(self, rate, channels):
        self.rate = rate
        self.channels = channels
        self.root = tempfile.mkdtemp(prefix="chorvane-pulse-")
        self.home = os.path.join(self.root, "home")
        self.runtime_dir = os.path.join(self.root, "runtime")
        os.makedirs(self.home)
        os.mkdir(self.runtime_dir, 0o700)
        self.socket = os.path.join(self.runtime_dir, "native")
        self.script = os.path.join(self.root, "server.pa")
        with open(self.script, "w") as f:
            f.write(SERVER_SCRIPT.format(reference=REFERENCE_SINK, program=PROGRAM_SINK,
                                         rate=rate, channels=channels,
                                         socket=self.socket))
        client_config = os.path.join(self.root, "client.conf")
        with open(client_config, "w") as f:
            f.write(CLIENT_CONFIG.format(socket=self.socket))
        # What every client needs to find this server and no other.
        self.client_environment = {"PULSE_SERVER": f"unix:{self.socket}",
                                   "PULSE_CLIENTCONFIG": client_config}
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
                    "HOME": self.home, "XDG_RUNTIME_DIR": self.runtime_dir,
                    "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
                    **self.client_environment}
        self.log_path = os.path.join(self.root, "pulseaudio.log")
        self._log = open(self.log_path, "wb")
        self._processes = []
        self.server = None

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def _spawn(self, argv, **kwargs):
        process = subprocess.Popen(argv, env=self.env, cwd=self.root, start_new_session=True,
                                   stdin=subprocess.DEVNULL, **kwargs)
        self._processes.append(process)
        return process

    def _start(self):
        # --system=no keeps a server started as root in this private folder; shared memory is
        # off because a sandbox may not pass memfd blocks between processes.
        self.server = self._spawn(
            ["pulseaudio", "-n", "--daemonize=no", "--system=no", "--exit-idle-time=-1",
             "--use-pid-file=no", "--disable-shm=yes", "--log-target=stderr",
             "-F", self.script], stdout=subprocess.DEVNULL, stderr=self._log)

        def answers():
            if self.server.poll() is not None:
                raise RuntimeError(f"pulseaudio ended with status {self.server.returncode}:\n"
                                   f"{self.log()}")
            return subprocess.run(["pactl", "info"], env=self.env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, timeout=20).returncode == 0
        harness.wait_until(answers, 30, interval=0.2, message="the PulseAudio server")

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")[-3000:]

    def watch_streams(self):
        """Starts noting every playing stream that comes and goes at the server; a poll of the
        server's streams can miss a short one between two looks on a busy machine."""
        return StreamEvents(self)

    def record(self, sink):
        """Starts recording a sink's monitor; returns once frames are flowing into the file."""
        path = os.path.join(self.root, f"{sink}.raw")
        with open(path, "wb") as output:
            # A short fragment keeps the recording close behind the server.
            process = self._spawn(
                ["parec", "-d", f"{sink}.monitor", "--raw", "--format=s16le",
                 f"--rate={self.rate}", f"--channels={self.channels}", "--latency-msec=20"],
                stdout=output, stderr=self._log)
        recording = Recording(process, path, self.rate * self.channels * 2)
        harness.wait_until(lambda: recording.recorded_seconds() >= 0.1, 30,
                           message=f"the recording of {sink}.monitor")
        return recording

    def close(self):
        for process in reversed(self._processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait(5)
        self._log.close()
        if os.environ.get("CHORVANE_E2E_KEEP"):
            print(f"kept {self.root}", file=sys.stderr)
        else:
            shutil.rmtree(self.root, ignore_errors=True)


class Recording:
    def __init__(self, process, path, bytes_per_second):
        self.process = process
        self.path = path
        self.bytes_per_second = bytes_per_second

    def recorded_seconds(self):
        return os.path.getsize(self.path) / self.bytes_per_second

    def stop(self, channels):
        """Ends the recorder once it has recorded RECORDED_AFTER_SECONDS more, so that all
        that was played before this call is in; returns the first channel's samples."""
        enough = self.recorded_seconds() + RECORDED_AFTER_SECONDS
        harness.wait_until(lambda: self.recorded_seconds() >= enough, 30,
                           message=f"{RECORDED_AFTER_SECONDS} s more of {self.path}")
        self.process.send_signal(signal.SIGINT)
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(5)
        with open(self.path, "rb") as f:
            data = f.read()
        return first_channel(data, channels)


def first_channel(data, channels):
    """The first channel's samples of interleaved 16-bit little-endian frames."""
    samples = array.array("h")
    samples.frombytes(data[:len(data) - len(data) % (2 * channels)])
    if sys.byteorder != "little":
        samples.byteswap()
    return samples[::channels]


def sound_span(samples):
    """(first, last) index of a non-zero sample, or None for silence."""
    first = next((i for i, x in enumerate(samples) if x), None)
    if first is None:
        return None
    last = len(samples) - 1 - next(i for i, x in enumerate(reversed(samples)) if x)
    return first, last


def find_samples(haystack, needle, last=False):
    """Index of needle within haystack (sample arrays), the first or last one; None if absent."""
    blob, probe = haystack.tobytes(), needle.tobytes()
    search = blob.rfind if last else blob.find
    position = search(probe)
    # Only a match on a sample boundary counts.
    while position >= 0 and position % haystack.itemsize:
        position = blob.rfind(probe, 0, position + len(probe) - 1) if last else blob.find(
            probe, position + 1)
    return position // haystack.itemsize if position >= 0 else None


def describe_delivery(chime_sound, samples, rate):
    """Where a recording's sound lies within the chime's sound (both from their first to last
    non-zero sample); returns a dict of frames missing at each end and of silence inserted.

    Frames lost at the start make the recorded sound begin later into the chime, frames lost at
    the end make it stop early; a dropout in between (the device ran dry) only lengthens it.
    Silence lost before the chime's first sound cannot be seen.
    """
    span = sound_span(samples)
    if span is None:
        return {"heard": False}
    sound = samples[span[0]:span[1] + 1]
    # Long enough to occur once in a chime, short enough to sit inside its first strike.
    window = rate // 100
    start = find_samples(chime_sound, sound[:window])
    end = find_samples(chime_sound, sound[-window:], last=True)
    result = {"heard": True, "frames": len(sound), "missing_at_start": start,
              "missing_at_end": None if end is None else len(chime_sound) - (end + window)}
    if start is not None and end is not None:
        result["silence_inserted"] = len(sound) - (end + window - start)
    return result


def clock_or_failure(session):
    """The clock label's text, or None while the window's labels cannot be read."""
    try:
        return session.clock_label()
    except AssertionError:
        return None


# ctest: timeout=180 cost=25
@unittest.skipIf(pulse_missing_reason(), pulse_missing_reason())
class PlaysThroughPulseAudio(unittest.TestCase):
    bin_dir = harness.bin_dir_from_environment()

    def test_the_whole_chime_reaches_the_server_as_with_aplay(self):
        chime_path = os.path.join(self.bin_dir, CHIME)
        chime = harness.WaveData(chime_path)
        self.assertEqual((chime.format_tag, chime.bits), (1, 16), "the chime is 16-bit PCM")
        with PulseServer(chime.rate, chime.channels) as server:
            reference_recording = server.record(REFERENCE_SINK)
            program_recording = server.record(PROGRAM_SINK)
            # The program's clock runs at the real speed: the sound server plays in real time.
            with Session(self.bin_dir, start=QUIET_TIME, speed=1,
                         alsa_config=PULSE_ASOUNDRC.format(program=PROGRAM_SINK,
                                                           reference=REFERENCE_SINK),
                         environment=server.client_environment) as session:
                session.wait_for_activation()
                press = session.do_action_in_background("push button", BUTTON)
                aplay = subprocess.run(["aplay", "-q", "-D", "reference", chime_path],
                                       env=session.env, stdin=subprocess.DEVNULL,
                                       capture_output=True, timeout=90)
                self.assertEqual(aplay.returncode, 0, aplay.stderr.decode(errors="replace"))
                session.finish_background_action(press, timeout=90)
                reference = reference_recording.stop(chime.channels)
                played = program_recording.stop(chime.channels)
                label = harness.wait_until(lambda: clock_or_failure(session), 15,
                                           message="the clock label")
                self.assertNotEqual(label, "Failed!", "the program could not play the chime")
                session.assert_stops_cleanly(self)

        chime_samples = first_channel(chime.frames, chime.channels)
        chime_span = sound_span(chime_samples)
        self.assertIsNotNone(chime_span, "the chime is silent")
        chime_sound = chime_samples[chime_span[0]:chime_span[1] + 1]
        by_aplay = describe_delivery(chime_sound, reference, chime.rate)
        by_program = describe_delivery(chime_sound, played, chime.rate)
        print(f"delivered through PulseAudio, in frames of {chime.rate} Hz: chime {len(chime_sound)},"
              f" aplay {by_aplay}, program {by_program}", file=sys.stderr)
        tolerance = round(TOLERANCE_SECONDS * chime.rate)
        ends = {"missing_at_start": "begin", "missing_at_end": "end"}
        for who, delivery in (("aplay", by_aplay), ("the program", by_program)):
            self.assertTrue(delivery["heard"], f"the server heard nothing from {who}")
            for key, verb in ends.items():
                self.assertIsNotNone(delivery[key], f"{who}'s sound does not {verb} like any "
                                                    f"part of the chime: {delivery}")
        for key in ends:
            self.assertLessEqual(by_program[key], by_aplay[key] + tolerance,
                                 f"frames {key.replace('_', ' ')} of the chime: "
                                 f"program {by_program}, aplay {by_aplay}")


if __name__ == "__main__":
    unittest.main()
