"""The installed program and the Debian package, from the normal build's binaries: the install
tree, the desktop entries, the user unit, the uninstall, and the package's fields, contents and
unpacked program. Every install goes into a temporary folder; nothing is installed on this machine.

The program is run as its menu entry or its unit starts it, offscreen with a fake clock just before
noon and a settings file in the per-user folder that ticks Noon: it must ring bell-12 from its own
folder, save its settings there on SIGTERM and write nothing into the installed tree.
"""

import glob
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402

BUILD_DIR = os.environ.get("CHORVANE_BUILD_DIR", "")
SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SETTINGS = "VELKIT.INI"
KEYS = ["WindowPos", "cbRing"] + [f"cb{hour}" for hour in range(6, 22)]
CHIMES = [f"bell-{n}.wav" for n in range(1, 13)]
PROGRAM_FOLDER = "lib/chorvane"
DATA_FOLDER = "share/chorvane"
UNIT = "lib/systemd/user/chorvane.service"
AUTOSTART = f"{DATA_FOLDER}/autostart/chorvane.desktop"
# The drop-in for the unit that systemd's autostart generator makes of the autostart entry.
AUTOSTART_DROP_IN = "lib/systemd/user/app-chorvane@autostart.service.d/chorvane-stop-timeout.conf"
METAINFO = "share/metainfo/org.chorvane.chorvane.metainfo.xml"
DOCS = {f"share/doc/chorvane/{name}" for name in ("README.md", "copyright", "changelog.gz")}
LINTIAN_OVERRIDES = "share/lintian/overrides/chorvane"
OUR_FILES = ({"bin/chorvane", f"{PROGRAM_FOLDER}/chorvane", UNIT, METAINFO, LINTIAN_OVERRIDES,
              "share/applications/chorvane.desktop", AUTOSTART, AUTOSTART_DROP_IN}
             | DOCS | {f"{PROGRAM_FOLDER}/{name}" for name in CHIMES}
             | {f"{DATA_FOLDER}/{name}" for name in CHIMES})
# Installed by the icon's and the manual page's own rules, when the checkout has them.
OTHER_FOLDERS = ("share/icons/hicolor/", "share/man/")


def run(argv, **kwargs):
    """Runs a tool; fails with its output when it fails."""
    result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            **kwargs)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(argv)} failed ({result.returncode}):\n{result.stdout}")
    return result.stdout


def tree(root):
    """Every file, link and folder below root, relative, with what identifies a file's content
    (a folder's own times change with its entries and are left out)."""
    entries = {}
    for folder, folders, files in os.walk(root):
        for name in folders:
            entries[os.path.relpath(os.path.join(folder, name), root)] = "folder"
        for name in files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            entries[os.path.relpath(path, root)] = (info.st_mode, info.st_size, info.st_mtime_ns)
    return entries


def files_below(root):
    return {path for path, kind in tree(root).items() if kind != "folder"}


def read_key_file(path, group):
    """The keys of one group of a desktop entry or a systemd unit; a key given twice keeps all."""
    keys, inside = {}, False
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line.startswith("["):
                inside = line == f"[{group}]"
            elif inside and "=" in line and not line.startswith("#"):
                key, value = line.split("=", 1)
                keys.setdefault(key.strip(), []).append(value.strip())
    return keys


def unit_environment(unit):
    environment = {}
    for value in unit.get("Environment", []):
        for assignment in shlex.split(value):
            name, text = assignment.split("=", 1)
            environment[name] = text
    return environment


def settings_entries(path):
    with open(path, "rb") as f:
        lines = f.read().decode().split("\r\n")
    return dict(line.split("=", 1) for line in lines if "=" in line)


class InstalledTreeCase(unittest.TestCase):
    """Installs with `cmake --install` into a temporary prefix (and DESTDIR) and restores the build
    folder's install records afterwards, so that an install the user made stays uninstallable."""

    RECORDS = ("install_manifest.txt", "install_folders.txt")

    def setUp(self):
        if not BUILD_DIR:
            self.fail("CHORVANE_BUILD_DIR must name the build folder")
        self.work = tempfile.mkdtemp(prefix="chorvane-package-")
        self.addCleanup(shutil.rmtree, self.work, True)
        saved = os.path.join(self.work, "saved-records")
        os.mkdir(saved)
        for name in self.RECORDS:
            if os.path.exists(os.path.join(BUILD_DIR, name)):
                shutil.copy2(os.path.join(BUILD_DIR, name), saved)
        self.addCleanup(self.restore_records, saved)

    def restore_records(self, saved):
        for name in self.RECORDS:
            kept = os.path.join(saved, name)
            if os.path.exists(kept):
                shutil.copy2(kept, BUILD_DIR)
            elif os.path.exists(os.path.join(BUILD_DIR, name)):
                os.remove(os.path.join(BUILD_DIR, name))

    def install(self, prefix, destdir=None):
        env = dict(os.environ)
        env.pop("DESTDIR", None)
        if destdir:
            env["DESTDIR"] = destdir
        run(["cmake", "--install", BUILD_DIR, "--prefix", prefix], env=env)

    def uninstall(self, destdir=None):
        env = dict(os.environ)
        env.pop("DESTDIR", None)
        if destdir:
            env["DESTDIR"] = destdir
        run(["cmake", "--build", BUILD_DIR, "--target", "uninstall"], env=env)

    def assert_program_rings_and_keeps_its_settings_outside(self, root, argv, environment):
        """Runs the installed program below root; it must ring Noon's chime from its own
        folder, keep its settings in the per-user folder and change nothing below root."""
        config = os.path.join(self.work, "config")
        shutil.rmtree(config, ignore_errors=True)
        os.makedirs(config)
        with open(os.path.join(config, SETTINGS), "wb") as f:
            f.write(b"[TfrmBells]\r\ncb12=TRUE\r\n")
        before = tree(root)
        program_folder = os.path.join(root, PROGRAM_FOLDER)
        session = harness.Session(program_folder, start="2026-12-15 11:59:40",
                                  config_home=config)
        try:
            session.start_offscreen(argv, environment)
            chime = session.chime("bell-12.wav")
            captured = session.wait_for_captures(1, size=len(chime.frames), timeout=60)
            self.assertIsNone(harness.describe_audio_match(captured[0], chime))
            status = session.stop(signal.SIGTERM, timeout=30)
            self.assertEqual(status, 0, session.program_output()[-2000:])
            # Offscreen, nobody sees the window: its lines for the journal are the start and the
            # hour that rang.
            lines = session.program_output().splitlines()
            self.assertEqual(len(lines), 2, lines)
            self.assertTrue(lines[0].startswith(
                "chorvane: started without a visible window; settings file "
                f"{os.path.join(config, SETTINGS)}; ticked hours: noon; "), lines[0])
            self.assertTrue(lines[1].startswith("chorvane: rang noon at 2026-12-15 12:0"), lines[1])
        finally:
            session.close()
        entries = settings_entries(os.path.join(config, SETTINGS))
        self.assertEqual(sorted(entries), sorted(KEYS), "every key saved on SIGTERM")
        self.assertEqual((entries["cb12"], entries["cbRing"], entries["cb13"]),
                         ("TRUE", "TRUE", "FALSE"))
        self.assertEqual(tree(root), before, "the run changed the installed tree")


    def assert_chimes_are_data_linked_beside_the_program(self, root):
        """The chimes lie in the data folder, each with a relative link beside the program."""
        for name in CHIMES:
            beside = os.path.join(root, PROGRAM_FOLDER, name)
            self.assertEqual(os.readlink(beside), f"../../{DATA_FOLDER}/{name}")
            self.assertFalse(os.path.islink(os.path.join(root, DATA_FOLDER, name)), name)
            with open(beside, "rb") as installed_chime, \
                    open(os.path.join(BUILD_DIR, "bin", name), "rb") as built_chime:
                self.assertEqual(installed_chime.read(), built_chime.read(), name)


class Install(InstalledTreeCase):

    def test_tree_entries_program_and_uninstall(self):
        prefix = os.path.join(self.work, "prefix")
        os.mkdir(prefix)
        self.install(prefix)
        files = files_below(prefix)
        self.assertEqual({path for path in files if not path.startswith(OTHER_FOLDERS)},
                         OUR_FILES)
        self.assertEqual(os.readlink(os.path.join(prefix, "bin/chorvane")),
                         "../lib/chorvane/chorvane")
        self.assertTrue(os.access(os.path.join(prefix, PROGRAM_FOLDER, "chorvane"), os.X_OK))
        self.assert_chimes_are_data_linked_beside_the_program(prefix)

        with self.subTest("desktop entries"):
            # The autostart entry bears the menu entry's name and starts the window minimised.
            for entry, command in (("share/applications/chorvane.desktop", "chorvane"),
                                   (AUTOSTART, "chorvane --minimized")):
                self.assertEqual(os.path.basename(entry), "chorvane.desktop")
                if shutil.which("desktop-file-validate"):
                    self.assertEqual(run(["desktop-file-validate", os.path.join(prefix, entry)]),
                                     "", entry)
                keys = read_key_file(os.path.join(prefix, entry), "Desktop Entry")
                self.assertEqual((keys["Exec"], keys["Icon"]), ([command], ["chorvane"]))
            # Its unit may take as long to stop as the user service: a save at logout that
            # waits for a lock must not be killed after the generator's 5 s.
            drop_in = read_key_file(os.path.join(prefix, AUTOSTART_DROP_IN), "Service")
            unit = read_key_file(os.path.join(prefix, UNIT), "Service")
            self.assertEqual(drop_in["TimeoutStopSec"], unit["TimeoutStopSec"])

        with self.subTest("started as the menu entry starts it, from the PATH"):
            keys = read_key_file(os.path.join(prefix, "share/applications/chorvane.desktop"),
                                 "Desktop Entry")
            path = os.path.join(prefix, "bin") + os.pathsep + os.environ.get("PATH", "")
            self.assert_program_rings_and_keeps_its_settings_outside(
                prefix, shlex.split(keys["Exec"][0]), {"PATH": path})

        with self.subTest("the user unit"):
            self.check_unit(prefix)

        self.uninstall()
        self.assertEqual(os.listdir(prefix), [], "left behind by the uninstall")

    def check_unit(self, prefix):
        path = os.path.join(prefix, UNIT)
        if shutil.which("systemd-analyze"):
            runtime = os.path.join(self.work, "runtime")
            os.makedirs(runtime, 0o700, exist_ok=True)
            # The manual page is checked by its own rules; here it may not be on the MANPATH.
            output = run(["systemd-analyze", "--user", "--man=no", "verify", path],
                         env=dict(os.environ, XDG_RUNTIME_DIR=runtime))
            self.assertEqual(output, "", "systemd-analyze verify")
        unit = read_key_file(path, "Service")
        argv = shlex.split(unit["ExecStart"][0])
        self.assertEqual(os.path.realpath(argv[0]),
                         os.path.realpath(os.path.join(prefix, PROGRAM_FOLDER, "chorvane")))
        environment = unit_environment(unit)
        self.assertEqual(environment.get("QT_QPA_PLATFORM"), "offscreen")
        kill_signal = signal.Signals[unit.get("KillSignal", ["SIGTERM"])[0]]
        stop_timeout = float(unit["TimeoutStopSec"][0])

        # Stopped as systemd stops it: the unit's signal, waiting no longer than its timeout.
        config = os.path.join(self.work, "unit-config")
        os.makedirs(config)
        with open(os.path.join(config, SETTINGS), "wb") as f:
            f.write(b"[TfrmBells]\r\ncb9=TRUE\r\n")
        session = harness.Session(os.path.join(prefix, PROGRAM_FOLDER), config_home=config)
        try:
            session.start_offscreen(argv, environment)
            maps = f"/proc/{session.program.pid}/maps"
            harness.wait_until(lambda: "libasound" in open(maps).read(), 30,
                               message="the sound output's warm-up")
            status = session.stop(kill_signal, timeout=stop_timeout)
            self.assertEqual(status, 0, session.program_output()[-2000:])
        finally:
            session.close()
        entries = settings_entries(os.path.join(config, SETTINGS))
        self.assertEqual(sorted(entries), sorted(KEYS))
        self.assertEqual((entries["cb9"], entries["cbRing"]), ("TRUE", "TRUE"))

    def test_uninstall_removes_only_what_the_install_made(self):
        # A DESTDIR install, as a distribution's packaging does, with folders that were there
        # before and hold files of their own: those stay, with their files.
        destdir = os.path.join(self.work, "stage")
        foreign = [os.path.join(destdir, "usr/bin/other"),
                   os.path.join(destdir, "usr/share/applications/other.desktop")]
        empty_before = os.path.join(destdir, "usr/lib")
        os.makedirs(empty_before)
        for path in foreign:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write("not ours\n")
        before = tree(destdir)
        # Installing twice must not make the second install take the first one's folders for
        # folders that were there before.
        self.install("/usr", destdir)
        self.install("/usr", destdir)
        self.assertTrue(os.path.isfile(os.path.join(destdir, "usr", PROGRAM_FOLDER, "chorvane")))
        self.uninstall(destdir)
        self.assertEqual(tree(destdir), before)

    def test_uninstall_without_an_install_says_so(self):
        manifest = os.path.join(BUILD_DIR, "install_manifest.txt")
        if os.path.exists(manifest):
            os.remove(manifest)
        result = subprocess.run(["cmake", "--build", BUILD_DIR, "--target", "uninstall"],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("there is no install manifest", result.stdout)


class ReadmeInstall(unittest.TestCase):
    """A new user's sequence, exactly as the README gives it: `scripts/run` in a fresh checkout (it
    builds and starts the program), then the README's install command. The checkout is a copy of
    this one's files; the program runs offscreen in a temporary HOME with a silent sound device and
    is ended by SIGTERM; the install goes below a temporary DESTDIR instead of needing sudo."""

    STARTED = "chorvane: started without a visible window"

    def test_scripts_run_then_the_readmes_install_command_installs(self):
        work = tempfile.mkdtemp(prefix="chorvane-readme-")
        self.addCleanup(shutil.rmtree, work, True)
        checkout = os.path.join(work, "checkout")
        listed = run(["git", "-C", SOURCE_DIR, "ls-files", "-z", "--cached", "--others",
                      "--exclude-standard"])
        for name in filter(None, listed.split("\0")):
            source = os.path.join(SOURCE_DIR, name)
            if os.path.lexists(source):
                target = os.path.join(checkout, name)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                shutil.copy2(source, target, follow_symlinks=False)

        home = os.path.join(work, "home")
        runtime = os.path.join(work, "runtime")
        os.makedirs(os.path.join(home, ".config"))
        os.mkdir(runtime, 0o700)
        asoundrc = os.path.join(home, ".asoundrc")
        with open(asoundrc, "w") as f:
            f.write("pcm.!default { type null }\n")
        env = {key: value for key, value in os.environ.items()
               if key not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DESTDIR")}
        env.update({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                    "XDG_RUNTIME_DIR": runtime, "XDG_CONFIG_DIRS": os.path.join(work, "xdg"),
                    "ALSA_CONFIG_PATH": asoundrc, "TMPDIR": work})
        # The compile cache of this build, which a temporary HOME would otherwise hide: the
        # copy's build then takes the program's objects from it.
        if shutil.which("ccache"):
            env["CCACHE_DIR"] = run(["ccache", "--get-config", "cache_dir"]).strip()

        output_path = os.path.join(work, "run.out")
        with open(output_path, "w") as output:
            started = subprocess.Popen([os.path.join(checkout, "scripts/run")], cwd=checkout,
                                       env=env, stdin=subprocess.DEVNULL, stdout=output,
                                       stderr=subprocess.STDOUT, start_new_session=True)
        self.addCleanup(self.end, started)

        def read_output():
            with open(output_path) as f:
                return f.read()
        harness.wait_until(lambda: self.STARTED in read_output() or started.poll() is not None,
                           1200, interval=1, message="scripts/run to start the program")
        self.assertIn(self.STARTED, read_output())
        started.send_signal(signal.SIGTERM)
        self.assertEqual(started.wait(timeout=60), 0, read_output()[-3000:])

        command = self.readme_install_command()
        self.assertEqual(command[:2], ["sudo", "cmake"], command)
        stage = os.path.join(work, "stage")
        run(command[1:], cwd=checkout, env=dict(env, DESTDIR=stage))
        prefix = command[command.index("--prefix") + 1]
        installed = os.path.join(stage, prefix.lstrip("/"))
        files = files_below(installed)
        self.assertEqual({path for path in files if not path.startswith(OTHER_FOLDERS)},
                         OUR_FILES)
        if os.path.exists(os.path.join(SOURCE_DIR, "dist/man/CMakeLists.txt")):
            self.assertIn("share/man/man1/chorvane.1.gz", files)

    @staticmethod
    def end(process):
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()

    @staticmethod
    def readme_install_command():
        """The first command of the README that installs with cmake, without its comment."""
        with open(os.path.join(SOURCE_DIR, "README.md")) as f:
            for line in f:
                if line.startswith("sudo cmake --install"):
                    return shlex.split(line.split("#", 1)[0])
        raise AssertionError("the README gives no install command")


class DebianPackage(InstalledTreeCase):

    def test_package(self):
        if not shutil.which("dpkg-shlibdeps"):
            self.skipTest("dpkg-dev is not installed")
        packages = os.path.join(self.work, "packages")
        run(["cpack", "-G", "DEB", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"),
             "-B", packages])
        found = glob.glob(os.path.join(packages, "chorvane_*.deb"))
        self.assertEqual(len(found), 1, os.listdir(packages))
        package = found[0]

        fields = {name: run(["dpkg-deb", "-f", package, name]).strip()
                  for name in ("Package", "Version", "Section", "Maintainer", "Description",
                               "Depends")}
        self.assertEqual(fields["Package"], "chorvane")
        self.assertTrue(fields["Version"].startswith(self.project_version()), fields["Version"])
        self.assertEqual(fields["Section"], "sound")
        self.assertRegex(fields["Maintainer"], r".+ <.+@.+>")
        self.assertIn("bell chime", fields["Description"])
        depends = [alternative.split()[0] for item in fields["Depends"].split(",")
                   for alternative in item.split("|")]
        for library in ("libqt6widgets6", "libsndfile1", "libasound2"):
            self.assertIn(library, depends, fields["Depends"])

        root = os.path.join(self.work, "root")
        run(["dpkg-deb", "-x", package, root])
        self.assertEqual(os.listdir(root), ["usr"], "files outside /usr")
        files = files_below(os.path.join(root, "usr"))
        self.assertEqual({path for path in files if not path.startswith(OTHER_FOLDERS)},
                         OUR_FILES)
        if os.path.exists(os.path.join(SOURCE_DIR, "dist/icons/CMakeLists.txt")):
            self.assertTrue(any(path.startswith("share/icons/hicolor/") and
                                os.path.basename(path).startswith("chorvane.")
                                for path in files), "no icon in the hicolor theme")
        self.assertEqual(os.readlink(os.path.join(root, "usr/bin/chorvane")),
                         "../lib/chorvane/chorvane")
        self.assert_chimes_are_data_linked_beside_the_program(os.path.join(root, "usr"))
        unit = read_key_file(os.path.join(root, "usr", UNIT), "Service")
        self.assertEqual(shlex.split(unit["ExecStart"][0])[0], "/usr/bin/chorvane")

        path = os.path.join(root, "usr/bin") + os.pathsep + os.environ.get("PATH", "")
        self.assert_program_rings_and_keeps_its_settings_outside(
            os.path.join(root, "usr"), ["chorvane"], {"PATH": path})

        with self.subTest("lintian"):
            self.check_lintian(package)
        with self.subTest("AppStream metadata"):
            self.check_metainfo(os.path.join(root, "usr", METAINFO))

    def check_lintian(self, package):
        """No error and no warning, pedantic; the only override is the placeholder address."""
        if not shutil.which("lintian"):
            self.skipTest("lintian is not installed (scripts/install-deps --tests installs it)")
        result = subprocess.run(["lintian", "--pedantic", "--info", "--display-level", ">=info",
                                 "--no-tag-display-limit", package], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True)
        serious = [line for line in result.stdout.splitlines() if line.startswith(("E:", "W:"))]
        self.assertEqual(serious, [], result.stdout)
        for tag in ("hardening-no-bindnow", "hardening-no-fortify-functions", "hardening-no-pie",
                    "hardening-no-relro", "unstripped-binary-or-object",
                    "binary-has-unneeded-section", "extended-description-line-too-long"):
            self.assertNotIn(f" {tag}", result.stdout, result.stdout)

    def check_metainfo(self, path):
        if not shutil.which("appstreamcli"):
            self.skipTest("appstreamcli is not installed (scripts/install-deps --tests installs it)")
        output = run(["appstreamcli", "validate", "--pedantic", "--no-net", path])
        self.assertIn("Validation was successful", output)
        self.assertNotIn("pedantic:", output, "pedantic remarks")

    @staticmethod
    def project_version():
        with open(os.path.join(BUILD_DIR, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith("CMAKE_PROJECT_VERSION:"):
                    return line.split("=", 1)[1].strip()
        raise AssertionError("no project version in the build's cache")


if __name__ == "__main__":
    unittest.main()
