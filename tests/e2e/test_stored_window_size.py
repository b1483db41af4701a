"""A stored window size on the real binary: one far larger than the screen is ignored, so the
program takes no more memory than at a normal start and still ends in order on SIGTERM."""

import os
import shutil
import signal
import tempfile
import time
import unittest

import harness
from harness import Session

SETTINGS = "VELKIT.INI"
DESIGNED = "364,748,214,314"  # top, left, height, width
# A start takes some MiB more or less from run to run; a stored size applied would take hundreds.
ALLOWANCE_KIB = 10 * 1024


def peak_resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise AssertionError(f"no VmHWM for process {pid}")


# ctest: timeout=180 cost=12
class StoredWindowSize(unittest.TestCase):
    bin_dir = harness.bin_dir_from_environment()

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="chorvane-window-size-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def run_with(self, window_pos):
        """Starts the program with WindowPos stored (None: no settings file), lets it settle,
        ends it with SIGTERM; returns its peak resident memory in KiB and the stored value after."""
        config = tempfile.mkdtemp(dir=self.folder)
        path = os.path.join(config, SETTINGS)
        if window_pos is not None:
            with open(path, "wb") as f:
                f.write(f"[TfrmBells]\r\nWindowPos={window_pos}\r\ncb8=TRUE\r\n".encode())
        with Session(self.bin_dir, config_home=config) as session:
            session.wait_for_activation()
            if window_pos is not None:
                self.assertTrue(session.is_checked("8 am"), "the rest of the file was not read")
            time.sleep(1)  # the window has been drawn
            peak = peak_resident_kib(session.program.pid)
            session.assert_stops_cleanly(self, signal.SIGTERM, timeout=5)
        with open(path, "rb") as f:
            stored = dict(line.split("=", 1) for line in f.read().decode().split("\r\n")
                          if "=" in line)
        return peak, stored["WindowPos"]

    def test_a_size_beyond_the_screen_costs_no_memory_and_the_window_keeps_its_design(self):
        normal, _ = self.run_with(None)
        for window_pos in ("10,10,20000,20000", "10,10,2147483647,2147483647"):
            with self.subTest(window_pos=window_pos):
                peak, after = self.run_with(window_pos)
                print(f"peak resident: normal start {normal} KiB, WindowPos={window_pos} "
                      f"{peak} KiB", flush=True)
                self.assertLess(peak - normal, ALLOWANCE_KIB)
                # Saved at the end from where the window opened: its designed place.
                self.assertEqual(after, DESIGNED)


if __name__ == "__main__":
    unittest.main()
