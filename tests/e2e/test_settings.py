"""The settings file on the real binary: what survives a restart however the program ends, the
file's layout, a file edited by hand (CR-only line ends and a byte order mark too), which file is
used, a read-only file, a file in a folder that does not exist yet, and two copies sharing one
file and its lock whatever their environments."""

import fcntl
import os
import re
import shutil
import signal
import stat
import tempfile
import threading
import unittest

import harness
from harness import RING_SWITCH, Session

SETTINGS = "VELKIT.INI"
KEYS = ["WindowPos", "cbRing", "cb8", "cb9", "cb7", "cb6", "cb12", "cb13", "cb11", "cb10", "cb14",
        "cb16", "cb15", "cb17", "cb18", "cb19", "cb20", "cb21"]

EXAMPLE = (b"[TfrmBells]\r\nWindowPos=364,748,214,314\r\ncbRing=TRUE\r\ncb8=TRUE\r\ncb9=FALSE\r\n"
           b"cb7=FALSE\r\ncb6=FALSE\r\ncb12=TRUE\r\ncb13=TRUE\r\ncb11=FALSE\r\ncb10=FALSE\r\n"
           b"cb14=FALSE\r\ncb16=FALSE\r\ncb15=FALSE\r\ncb17=FALSE\r\ncb18=TRUE\r\ncb19=FALSE\r\n"
           b"cb20=FALSE\r\ncb21=FALSE\r\n")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def section_entries(data, section="TfrmBells"):
    """The (key, value) pairs of a section, as the program's reader sees them."""
    entries, inside = [], False
    for line in data.decode().split("\r\n"):
        header = re.fullmatch(r"\s*\[(.*)\]\s*", line)
        if header:
            inside = header[1].strip().lower() == section.lower()
        elif inside and "=" in line:
            key, value = line.split("=", 1)
            entries.append((key.strip(), value.strip()))
    return entries


def lines_of(data, with_ends=False):
    """The lines of a file, ended by CR LF, LF or CR as the program reads them."""
    lines = re.findall(rb"[^\r\n]*(?:\r\n|\r|\n)|[^\r\n]+$", data)
    return lines if with_ends else [re.sub(rb"[\r\n]+$", b"", line) for line in lines]


def without_own_entries(data):
    """The file's bytes less the lines of the program's own keys in its section: what it must
    keep as it was."""
    kept, inside = [], False
    own = {key.lower().encode() for key in KEYS}
    for line in lines_of(data, with_ends=True):
        content = line.rstrip(b"\r\n").removeprefix(b"\xef\xbb\xbf").strip()
        if content.startswith(b"[") and b"]" in content:
            inside = content[1:content.index(b"]")].strip().lower() == b"tfrmbells"
        elif inside and b"=" in content and content.split(b"=", 1)[0].strip().lower() in own:
            continue
        kept.append(line)
    return b"".join(kept)


class Settings(unittest.TestCase):
    bin_dir = harness.bin_dir_from_environment()

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="chorvane-settings-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.config = os.path.join(self.folder, "config")
        os.makedirs(self.config)
        self.file = os.path.join(self.config, SETTINGS)
        self.assertFalse(os.path.exists(os.path.join(self.bin_dir, SETTINGS)),
                         "a settings file beside the built program would be used instead")

    def end(self, session, how):
        if how == "closed":
            status = session.close_as_user()
        else:
            status = session.stop(signal.SIGTERM)
        self.assertEqual(status, 0, session.program_output()[-2000:])

    # ctest: timeout=180 cost=12
    def test_ticked_hours_and_the_switch_survive_a_restart(self):
        for how in ("closed", "SIGTERM"):
            with self.subTest(how):
                if os.path.exists(self.file):
                    os.remove(self.file)
                with Session(self.bin_dir, config_home=self.config) as session:
                    session.wait_for_activation()
                    for box in ("8 am", "Noon", "9 pm", RING_SWITCH):
                        session.toggle(box)
                    harness.wait_until(lambda: not session.is_checked(RING_SWITCH), 5,
                                       message="the switch off")
                    self.end(session, how)
                entries = dict(section_entries(read(self.file)))
                self.assertEqual(entries["cbRing"], "FALSE")
                self.assertEqual(entries["cb21"], "TRUE")
                with Session(self.bin_dir, config_home=self.config) as session:
                    session.wait_for_activation()
                    for box in ("8 am", "Noon", "9 pm"):
                        self.assertTrue(session.is_checked(box), box)
                    for box in ("6 am", "9 am", "1 pm"):
                        self.assertFalse(session.is_checked(box), box)
                    # The first activation switches ringing on whatever the file held.
                    self.assertTrue(session.is_checked(RING_SWITCH))
                    session.stop()

    # ctest: timeout=120 cost=3
    def test_a_fresh_file_has_the_layout_and_line_ends_of_the_example(self):
        with Session(self.bin_dir, config_home=self.config) as session:
            session.wait_for_activation()
            for box in ("8 am", "Noon", "1 pm", "6 pm"):
                session.toggle(box)
            harness.wait_until(lambda: session.is_checked("6 pm"), 5, message="6 pm ticked")
            session.stop()
        self.assertEqual(read(self.file), EXAMPLE)

    # ctest: timeout=120 cost=3
    def test_a_hand_edited_file_is_read_as_written_and_keeps_every_foreign_line(self):
        edited = (b"; written by hand\r\n[Other program]\r\ncb9=TRUE\r\n\r\n[tfrmbells]\r\n"
                  b"  CB8 =  yes  \r\ncb12=1\r\ncb13=Ja\r\ncb14=t\r\ncb9=no\r\ncb10=0\r\n"
                  b"cb11=on\r\ncb15=\r\ncb5=TRUE\r\nWindowPos=100,200\r\nnot an entry\r\n")
        write(self.file, edited)
        with Session(self.bin_dir, config_home=self.config) as session:
            session.wait_for_activation()
            for box in ("8 am", "Noon", "1 pm", "2 pm"):
                self.assertTrue(session.is_checked(box), box)
            for box in ("9 am", "10 am", "11 am", "3 pm", "6 am"):
                self.assertFalse(session.is_checked(box), box)
            session.stop()
        after = read(self.file)
        for kept in (b"; written by hand\r\n[Other program]\r\ncb9=TRUE\r\n\r\n[tfrmbells]\r\n",
                     b"cb5=TRUE\r\n", b"not an entry\r\n"):
            self.assertIn(kept, after)
        keys = [key.lower() for key, _ in section_entries(after)]
        for key in KEYS:
            self.assertEqual(keys.count(key.lower()), 1, key)
        self.assertEqual(dict((k.lower(), v) for k, v in section_entries(after))["cb8"], "TRUE")

    # ctest: timeout=120 cost=6
    def test_cr_only_line_ends_and_a_byte_order_mark_are_read_and_kept(self):
        files = {
            "CR only": (b"; by hand\r[Other]\rcb9=TRUE\r\r[TfrmBells]\rcb8=TRUE\rcb12=yes\r"
                        b"cb9=FALSE\rnote=kept\r\r[Last]\rx=1\r"),
            "byte order mark": (b"\xef\xbb\xbf[TfrmBells]\r\ncb8=TRUE\r\ncb12=1\r\n; mine\r\n"
                                b"\r\n[Other]\r\ncb9=TRUE\r\n"),
        }
        for what, edited in files.items():
            with self.subTest(what):
                write(self.file, edited)
                with Session(self.bin_dir, config_home=self.config) as session:
                    session.wait_for_activation()
                    for box in ("8 am", "Noon"):
                        self.assertTrue(session.is_checked(box), box)
                    for box in ("9 am", "6 am"):
                        self.assertFalse(session.is_checked(box), box)
                    self.end(session, "closed")
                after = read(self.file)
                self.assertEqual(without_own_entries(after), without_own_entries(edited))
                self.assertEqual(after.startswith(b"\xef\xbb\xbf"),
                                 edited.startswith(b"\xef\xbb\xbf"))
                headers = [line for line in lines_of(after.removeprefix(b"\xef\xbb\xbf"))
                           if line.strip().lower() == b"[tfrmbells]"]
                self.assertEqual(len(headers), 1, after)

    # ctest: timeout=120 cost=3
    def test_a_file_beside_the_program_wins_over_the_users_one(self):
        users = b"[TfrmBells]\r\ncb7=TRUE\r\n"
        write(self.file, users)
        with Session(self.bin_dir, config_home=self.config,
                     beside_program={SETTINGS: b"[TfrmBells]\r\ncb6=TRUE\r\n"}) as session:
            session.wait_for_activation()
            self.assertTrue(session.is_checked("6 am"))
            self.assertFalse(session.is_checked("7 am"))
            session.stop()
            beside = read(os.path.join(session.program_dir, SETTINGS))
        self.assertEqual(read(self.file), users)
        self.assertEqual(dict(section_entries(beside))["cb6"], "TRUE")
        self.assertEqual(dict(section_entries(beside))["cb7"], "FALSE")

    # ctest: timeout=120 cost=3
    def test_a_read_only_file_is_read_and_left_unchanged(self):
        stored = b"[TfrmBells]\r\ncb6=TRUE\r\ncb7=FALSE\r\n"
        write(self.file, stored)
        os.chmod(self.file, stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
        with Session(self.bin_dir, config_home=self.config) as session:
            session.wait_for_activation()
            self.assertTrue(session.is_checked("6 am"))
            session.toggle("7 am")
            session.stop()
        self.assertEqual(read(self.file), stored)

    # ctest: timeout=120 cost=3
    def test_a_file_in_a_folder_that_does_not_exist_yet_is_created_with_its_folders(self):
        config = os.path.join(self.folder, "not", "yet", "config")
        with Session(self.bin_dir, program_environment={"XDG_CONFIG_HOME": config}) as session:
            session.wait_for_activation()
            session.stop()
        self.assertEqual([key for key, _ in section_entries(read(os.path.join(config, SETTINGS)))],
                         KEYS)

    # ctest: timeout=180 cost=5
    def test_two_copies_on_one_file_both_come_up_and_leave_every_key_once(self):
        # Each session has its own XDG_RUNTIME_DIR and TMPDIR; the lock is the user's all the same.
        sessions = [Session(self.bin_dir, config_home=self.config) for _ in range(2)]
        for session in sessions:
            self.addCleanup(session.close)
        starting = [threading.Thread(target=session.start) for session in sessions]
        for thread in starting:
            thread.start()
        for thread in starting:
            thread.join()
        for session, box in zip(sessions, ("6 am", "7 am")):
            session.wait_for_activation()
            session.toggle(box)
        statuses = []
        ending = [threading.Thread(target=lambda s=session: statuses.append(s.stop(timeout=60)))
                  for session in sessions]
        for thread in ending:
            thread.start()
        for thread in ending:
            thread.join()
        self.assertEqual(statuses, [0, 0])
        entries = section_entries(read(self.file))
        self.assertEqual(sorted(key for key, _ in entries), sorted(KEYS))
        for key, value in entries:
            if key == "WindowPos":
                self.assertRegex(value, r"^-?\d+,-?\d+,\d+,\d+$")
            else:
                self.assertIn(value, ("TRUE", "FALSE"), key)

    # ctest: timeout=240 cost=6
    def test_copies_with_different_environments_wait_for_one_lock(self):
        write(self.file, b"[TfrmBells]\r\ncb6=TRUE\r\n")
        lock_file = harness.lock_file_of(self.file)
        self.addCleanup(harness.remove_lock_file_of, self.file)
        os.makedirs(os.path.dirname(lock_file), 0o700, exist_ok=True)
        holder = os.open(lock_file, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o600)
        held = True

        def let_go():
            nonlocal held
            if held:
                os.close(holder)
                held = False
        self.addCleanup(let_go)
        fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
        inode = os.fstat(holder).st_ino

        def waiters():
            """The locks blocked on the lock file, as the kernel lists them."""
            with open("/proc/locks") as locks:
                return sum(1 for line in locks if "->" in line.split()[:2]
                           and any(field.count(":") == 2 and field.endswith(f":{inode}")
                                   for field in line.split()))
        # One with its own XDG_RUNTIME_DIR and TMPDIR, one with no usable XDG_RUNTIME_DIR at all.
        sessions = [Session(self.bin_dir, config_home=self.config),
                    Session(self.bin_dir, config_home=self.config,
                            program_environment={"XDG_RUNTIME_DIR": ""})]
        for session in sessions:
            self.addCleanup(session.close)
        starting = [threading.Thread(target=session.start) for session in sessions]
        for thread in starting:
            thread.start()
        # Both wait in line for the lock held here before their windows can come up.
        harness.wait_until(lambda: waiters() >= 2, 120, interval=0.05,
                           message="both copies waiting for the lock")
        self.assertTrue(all(thread.is_alive() for thread in starting))
        let_go()
        for thread in starting:
            thread.join()
        for session in sessions:
            session.wait_for_activation()
            self.assertTrue(session.is_checked("6 am"))
        for session in sessions:
            self.assertEqual(session.stop(timeout=60), 0)


if __name__ == "__main__":
    unittest.main()
