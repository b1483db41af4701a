"""A chime played through a PulseAudio server reaches it as completely as aplay delivers it.

The other tests capture what the program writes to ALSA; that cannot show frames that are
written but never played. Here ALSA's default device goes to a PulseAudio server of the test's
own (sealed HOME and runtime folder, no hardware) through ALSA's pulse plugin, and what reaches
the server is recorded from the monitors of its null sinks. aplay plays the same chime to one
sink while the program plays it to another, at the same time, so both meet the same server
under the same load; the sinks run at 48 kHz as desktops do, so both streams take the same
resampling path and their recordings can be compared sample for sample.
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
SINK_RATE = 48000
SINK_CHANNELS = 2
REFERENCE_SINK = "reference"
PROGRAM_SINK = "program"
# How far the program's delivery may fall short of aplay's, at either end.
TOLERANCE_FRAMES = SINK_RATE * 2 // 1000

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


class PulseServer:
    """A PulseAudio server with two null sinks, started and ended by the test."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="chorvane-pulse-")
        self.home = os.path.join(self.root, "home")
        self.runtime_dir = os.path.join(self.root, "runtime")
        os.makedirs(self.home)
        os.mkdir(self.runtime_dir, 0o700)
        self.socket = os.path.join(self.runtime_dir, "native")
        self.script = os.path.join(self.root, "server.pa")
        with open(self.script, "w") as f:
            f.write(SERVER_SCRIPT.format(reference=REFERENCE_SINK, program=PROGRAM_SINK,
                                         rate=SINK_RATE, channels=SINK_CHANNELS,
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

    def record(self, sink):
        """Starts recording a sink's monitor; returns once frames are flowing into the file."""
        path = os.path.join(self.root, f"{sink}.raw")
        with open(path, "wb") as output:
            process = self._spawn(
                ["parec", "-d", f"{sink}.monitor", "--raw", "--format=s16le",
                 f"--rate={SINK_RATE}", f"--channels={SINK_CHANNELS}"],
                stdout=output, stderr=self._log)
        harness.wait_until(lambda: os.path.getsize(path) >= SINK_RATE // 10, 30,
                           message=f"the recording of {sink}.monitor")
        return Recording(process, path)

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
    def __init__(self, process, path):
        self.process = process
        self.path = path

    def stop(self):
        """Ends the recorder; returns the first channel's samples."""
        self.process.send_signal(signal.SIGINT)
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(5)
        with open(self.path, "rb") as f:
            data = f.read()
        samples = array.array("h")
        samples.frombytes(data[:len(data) - len(data) % (2 * SINK_CHANNELS)])
        if sys.byteorder != "little":
            samples.byteswap()
        return samples[::SINK_CHANNELS]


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


# Long enough to occur once in a chime, short enough to sit inside its first strike.
MATCH_FRAMES = SINK_RATE // 100


def compare_deliveries(reference, played):
    """Lines up what aplay and the program delivered; returns the findings as a dict.

    Both streams passed the same resampler from the same chime, so a complete delivery is the
    same sound sample for sample. Frames the program lost at the start make its sound begin
    later into aplay's (or, through the resampler, differ from it altogether), and frames lost
    at the end make it stop early; so each end of the program's sound is looked up in aplay's.
    A dropout in between (silence where the device ran dry) only lengthens the played sound.
    """
    reference_span = sound_span(reference)
    played_span = sound_span(played)
    findings = {"reference_span": reference_span, "played_span": played_span}
    if reference_span is None or played_span is None:
        return findings
    ref_sound = reference[reference_span[0]:reference_span[1] + 1]
    played_sound = played[played_span[0]:played_span[1] + 1]
    findings["reference_frames"] = len(ref_sound)
    findings["played_frames"] = len(played_sound)
    start = find_samples(ref_sound, played_sound[:MATCH_FRAMES])
    end = find_samples(ref_sound, played_sound[-MATCH_FRAMES:], last=True)
    findings["start_shortfall"] = start
    findings["end_shortfall"] = None if end is None else len(ref_sound) - (end + MATCH_FRAMES)
    if start is not None and end is not None:
        findings["dropout_frames"] = len(played_sound) - (end + MATCH_FRAMES - start)
    return findings


def clock_or_failure(session):
    """The clock label's text, or None while the window's labels cannot be read."""
    try:
        return session.clock_label()
    except AssertionError:
        return None


@unittest.skipIf(pulse_missing_reason(), pulse_missing_reason())
class PlaysThroughPulseAudio(unittest.TestCase):
    bin_dir = harness.bin_dir_from_environment()

    def test_the_whole_chime_reaches_the_server_as_with_aplay(self):
        chime_path = os.path.join(self.bin_dir, CHIME)
        with PulseServer() as server:
            reference_recording = server.record(REFERENCE_SINK)
            program_recording = server.record(PROGRAM_SINK)
            with Session(self.bin_dir, start=QUIET_TIME,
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
                # A chime still held by the server has reached it; give it time to play out.
                time.sleep(1)
                reference = reference_recording.stop()
                played = program_recording.stop()
                label = harness.wait_until(lambda: clock_or_failure(session), 15,
                                           message="the clock label")
                self.assertNotEqual(label, "Failed!", "the program could not play the chime")
                session.assert_stops_cleanly(self)

        findings = compare_deliveries(reference, played)
        print(f"delivered through PulseAudio: {findings}", file=sys.stderr)
        self.assertIsNotNone(findings["reference_span"], "aplay's sink heard nothing")
        self.assertIsNotNone(findings["played_span"], "the program's sink heard nothing")
        self.assertIsNotNone(findings["start_shortfall"],
                             "the start of the program's sound is not the chime's start as aplay "
                             f"delivered it: frames were lost before it; {findings}")
        self.assertLessEqual(findings["start_shortfall"], TOLERANCE_FRAMES,
                             f"frames missing at the start of the chime; {findings}")
        self.assertIsNotNone(findings["end_shortfall"],
                             f"the end of the program's sound is not in the chime; {findings}")
        self.assertLessEqual(findings["end_shortfall"], TOLERANCE_FRAMES,
                             f"frames missing at the end of the chime; {findings}")


if __name__ == "__main__":
    unittest.main()
