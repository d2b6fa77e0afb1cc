#!/usr/bin/env python3
"""End-to-end tests of the Windows build under Wine.

lumo.exe runs as a real Windows process under Wine against the fake League client and
the fake static-data service (both HTTPS, on the Linux side). The process listing comes
from a stand-in wmic.exe (tests/fakelisting_windows.cc) in a folder that Wine puts first
on the Windows PATH (WINEPATH). Wine sets USERNAME from the Linux login, so each run
starts lumo.exe through cmd with its own USERNAME; its data directory is then
C:/Users/<that name>/Documents/LumoData inside the Wine prefix.

    python3 tests/wine_e2e.py --lumo build-windows/lumo.exe \\
        --fake-listing build-windows/fakelisting.exe \\
        --console-window build-windows/consolewindow.exe [unittest arguments]

Needs WINEPREFIX, and is much faster with a running `wineserver -p`;
scripts/windows-test provides both.
"""

import os
import pty
import re
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import e2e_harness as h
import e2e_test

LUMO = None
FAKE_LISTING = None
CONSOLE_WINDOW = None  # tests/consolewindow_windows.cc, built

# A line Wine itself may write on the program's standard error when the process ends
# while another of its threads is talking to the wineserver.
WINE_CLIENT_ERROR = re.compile(r"^wine client error:[0-9a-f]+: ")


def windows_path(path):
    """The Windows name of a Linux path: Wine maps the Linux root to drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class WineStandIns(h.StandIns):
    """The stand-ins as Windows programs: one copy of the fake listing per name."""

    def __init__(self, root, fake):
        self.fake = fake
        super().__init__(root)

    def install(self, name):
        shutil.copyfile(self.fake, os.path.join(self.bin, name + ".exe"))
        self._reset(name)

    def remove(self, name):
        os.remove(os.path.join(self.bin, name + ".exe"))


class WineWorld(h.World):
    """A World whose program is lumo.exe under Wine, started with its own USERNAME.

    `restrict_path` gives lumo.exe a PATH of the stand-ins' folder alone, so that Wine's
    own wmic is out of reach."""

    foreign_log_line = WINE_CLIENT_ERROR

    def __init__(self, binary, fake, restrict_path=False):
        super().__init__(binary)
        try:
            self.stand_ins = WineStandIns(os.path.join(self.root, "windows"), fake)
            self.username = "lumo-e2e-" + secrets.token_hex(4)
            self.data_dir_text = "C:/Users/%s/Documents/LumoData" % self.username
            self.profile = os.path.join(os.environ["WINEPREFIX"], "drive_c", "users",
                                        self.username)
            self.data_dir = os.path.join(self.profile, "Documents", "LumoData")
            for name in ("WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES"):
                if name in os.environ:
                    self.env[name] = os.environ[name]
            self.env["WINEPATH"] = windows_path(self.stand_ins.bin)
            # Certificates are checked by name: the test certificate names "localhost",
            # and curl's Schannel check does not match IP addresses.
            self.env["LUMO_DATA_DRAGON_URL"] = "https://localhost:%d/" % self.static_data.port
            self.env["SSL_CERT_FILE"] = windows_path(self.static_data.ca_file)
            settings = "set USERNAME=%s&& " % self.username
            if restrict_path:
                settings += "set PATH=%s&& " % windows_path(self.stand_ins.bin)
            self.launcher = os.path.join(self.root, "lumo-under-wine")
            with open(self.launcher, "w") as f:
                f.write('#!/bin/sh\nexec wine cmd /c "%s%s"\n' % (settings, windows_path(binary)))
            os.chmod(self.launcher, 0o755)
        except BaseException:
            self.close()
            raise

    def start(self):
        program = h.Lumo(self.launcher, self.start_dir, self.env)
        self.programs.append(program)
        return program

    def close(self):
        super().close()
        if getattr(self, "profile", None):
            shutil.rmtree(self.profile, ignore_errors=True)


class WineE2E(e2e_test.E2E):
    def world(self, **options):
        world = WineWorld(LUMO, FAKE_LISTING, **options)
        self.addCleanup(world.close)
        return world

    def assert_entry(self, world, name, expected):
        # Windows has no permission bits to check.
        path = world.entry(name)
        self.assertTrue(os.path.isfile(path), "%s was not stored" % name)
        self.assertEqual(h.read_file(path), expected, name)

    def run_to_exit(self, w, message):
        p = w.start()
        self.assertEqual(p.wait_exit(timeout=e2e_test.TURN), 1, p.transcript())
        p.wait_log(message, timeout=5)
        h.assert_hygiene(self, w, p)
        return p


class MainFlow(WineE2E):
    def test_closed_then_opened_console_saves_and_champion_select(self):
        w = self.world()
        own = h.stored_text(h.input_settings(evtCastSpell1="[1]", evtCastSpell2="[Shift][2]"))
        w.put_entry("kai'sa.json", own)
        w.client.set_phase("ChampSelect")
        p = w.start()

        # Start-up with the client closed: the data directory, the banner, then the
        # notice. The console answers at once; a save says that the client is not open.
        p.wait_out(h.OPEN_CLIENT, timeout=e2e_test.TURN)
        self.assertEqual(p.stdout(),
                         [w.data_dir_text, h.BANNER, h.HELP_POINTER, h.OPEN_CLIENT])
        self.assertTrue(os.path.isdir(w.data_dir))
        p.send("/list\r\n")
        p.wait_out("  kai'sa", timeout=e2e_test.TURN)
        p.send("Ahri\r\n")
        p.wait_out("The League client is not open. Nothing saved.", timeout=e2e_test.TURN)
        self.assertFalse(os.path.exists(w.entry("ahri.json")))

        # The client opens; the background side finds it at its next attempt.
        w.show_client()
        p.wait_log(r"^Background loop started$", timeout=e2e_test.DISCOVERY)
        calls = w.stand_ins.calls()
        self.assertTrue(calls)
        for args, streams in calls:
            self.assertEqual(args, h.WMIC_ARGS)
            # Standard input and standard error of the listing are the null device.
            self.assertEqual(streams, "char/char")

        # Console saves: the exact bytes; a CR LF line end. A name outside ASCII that
        # names no champion comes back unchanged in the answer, and nothing is saved.
        p.send("Ahri\r\n")
        p.wait_out(h.saved_for("Ahri"), timeout=e2e_test.TURN)
        self.assert_entry(w, "ahri.json", h.stored_text(w.client.input_settings()))
        p.send("\"J\u00f6rg \u00dc\"\n")
        p.wait_out('No champion is called "J\u00f6rg \u00dc". Nothing saved.',
                   timeout=e2e_test.TURN)

        # Champion select applies the stored file of the locked champion.
        w.client.set_champion("145")
        p.wait_out("Successfully set keybindings for Kai'Sa", timeout=e2e_test.TURN)
        self.wait_turns(p, "Champ select", 1)
        self.assertEqual(set(w.patches()), {own})

        self.assertEqual(p.stdout(), [
            w.data_dir_text,
            h.BANNER,
            h.HELP_POINTER,
            h.OPEN_CLIENT,
            "Key bindings are saved for:",
            "  kai'sa",
            "The League client is not open. Nothing saved.",
            h.saved_for("Ahri"),
            'No champion is called "J\u00f6rg \u00dc". Nothing saved.',
            "Successfully set keybindings for Kai'Sa",
        ])
        # The entries; beside them lie the lock file and the champion data cache.
        self.assertEqual(sorted(n for n in os.listdir(w.data_dir) if n.endswith(".json")),
                         ["ahri.json", "kai'sa.json"])
        self.assertTrue(all(r["authorized"] for r in w.client.requests()))
        self.assertEqual(p.count_log("loop failed"), 0)
        self.assertTrue(p.running())
        # Standard error is a pipe here, not a console: it carries the log, and so does
        # the file.
        h.assert_log_file_is_the_log(self, w, p)
        h.assert_hygiene(self, w, p)


class Listings(WineE2E):
    def test_failing_wmic_falls_back_to_powershell(self):
        """wmic present but failing (WMI broken or busy): PowerShell answers in the same
        attempt, and nothing is said about it."""
        w = self.world(restrict_path=True)
        w.stand_ins.fail("wmic")
        w.stand_ins.install("powershell")
        w.stand_ins.show_client(w.client.port, w.token, name="powershell")
        p = w.start()
        p.wait_out(h.BANNER, timeout=e2e_test.TURN)
        p.wait_log(r"^Background loop started$", timeout=e2e_test.TURN)
        self.assertTrue(w.stand_ins.calls("wmic"))
        self.assertTrue(w.stand_ins.calls("powershell"))
        self.assertEqual(p.count_log("error getting port and auth token"), 0, p.transcript())
        self.assertNotIn(b"stand-in failure", p.raw_stderr())
        h.assert_hygiene(self, w, p)

    def test_powershell_lists_processes_without_wmic(self):
        w = self.world(restrict_path=True)
        w.stand_ins.remove("wmic")
        w.stand_ins.install("powershell")
        w.stand_ins.show_client(w.client.port, w.token, name="powershell")
        p = w.start()
        p.wait_out(h.BANNER, timeout=e2e_test.TURN)
        p.wait_log(r"^Background loop started$", timeout=e2e_test.TURN)
        args, streams = w.stand_ins.calls("powershell")[0]
        # The query reaches PowerShell as one argument, quotes and all.
        self.assertEqual(args[:3], ["-NoProfile", "-NonInteractive", "-Command"])
        self.assertEqual(len(args), 4)
        self.assertIn("'Name=''LeagueClientUx.exe'''", args[3])
        self.assertIn("$_.CommandLine", args[3])
        self.assertEqual(streams, "char/char")
        h.assert_hygiene(self, w, p)

    def test_neither_wmic_nor_powershell(self):
        """No listing works: said once, logged, and the program keeps looking."""
        w = self.world(restrict_path=True)
        w.stand_ins.remove("wmic")
        p = w.start()
        reason = ('Unable to get current windows processes: '
                  'exec: "wmic": executable file not found in %PATH%; '
                  'exec: "powershell": executable file not found in %PATH%')
        told = "Lumo cannot look for the League client (%s). It keeps trying." % reason
        p.wait_out(told, timeout=e2e_test.TURN)
        p.wait_log("^error getting port and auth token: %s$" % re.escape(reason),
                   timeout=e2e_test.TURN)
        self.assertTrue(p.running(), p.transcript())
        self.assertEqual(p.stdout(), [w.data_dir_text, h.BANNER, h.HELP_POINTER, told])
        h.assert_hygiene(self, w, p)


class Release(WineE2E):
    """What a player sees first: --version, --help, a wrong argument, and a start
    while no client runs."""

    USAGE = b'Usage: lumo [-V | --version | -h | --help]\nEnter "lumo --help" for what Lumo does.\n'

    def run_with(self, w, *args):
        """Runs lumo.exe with `args` through cmd with the world's USERNAME; standard
        input at its end."""
        command = "set USERNAME=%s&& %s %s" % (w.username, windows_path(LUMO), " ".join(args))
        return subprocess.run(["wine", "cmd", "/c", command], cwd=w.start_dir, env=w.env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=120)

    def test_version(self):
        w = self.world()
        r = self.run_with(w, "--version")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stdout.decode(), r"^lumo \d+\.\d+\.\d+(\+g[0-9a-f]{7,}(\.dirty)?)?\n\Z")
        expected = os.environ.get("LUMO_EXPECTED_VERSION")
        if expected:
            self.assertEqual(r.stdout, ("lumo %s\n" % expected).encode())
        self.assertFalse(os.path.exists(w.data_dir))

    def test_help(self):
        w = self.world()
        r = self.run_with(w, "--help")
        self.assertEqual(r.returncode, 0, r.stderr)
        # On Windows "/?" asks for help too, and gives the same text.
        self.assertEqual(self.run_with(w, "/?").stdout, r.stdout)
        text = r.stdout.decode()
        self.assertIn("\n  %s\n" % w.data_dir_text, text)
        for want in ("LUMO_DATA_DRAGON_URL", "SSL_CERT_FILE", "/list", "/delete NAME"):
            self.assertIn(want, text)
        self.assertNotIn("\r", text)
        self.assertFalse(os.path.exists(w.data_dir))

    def test_other_argument(self):
        w = self.world()
        r = self.run_with(w, "/h")
        self.assertEqual((r.returncode, r.stdout, r.stderr),
                         (2, b"", b'lumo: unknown argument "/h"\n' + self.USAGE))

    def test_start_without_client(self):
        w = self.world()
        p = w.start()
        p.wait_out(h.OPEN_CLIENT, timeout=e2e_test.TURN)
        self.assertEqual(p.stdout(), [w.data_dir_text, h.BANNER, h.HELP_POINTER, h.OPEN_CLIENT])
        expected = os.environ.get("LUMO_EXPECTED_VERSION")
        first = p.log()[0]
        self.assertRegex(first, r"^Lumo \d+\.\d+\.\d+(\+g[0-9a-f]{7,}(\.dirty)?)? started$")
        if expected:
            self.assertEqual(first, "Lumo %s started" % expected)
        self.assertTrue(p.running())
        h.assert_hygiene(self, w, p)


class QuietWindow(WineE2E):
    """The log in a console window. Wine's console here is a terminal that the test reads
    as the window. Left the only process of its console (a double click), lumo.exe writes
    the log only to lumo.log, and the window shows the lines meant for the player; in a
    console shared with the program that started it, the window shows the log as well.
    (With standard error redirected, both get the log: MainFlow.)"""

    # Wine draws the console with terminal sequences, and blanks as cursor moves: the
    # window's text is compared with every sequence and every blank taken out.
    SEQUENCE = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07|\s")
    STAMP = re.compile(r"\d{4}/\d\d/\d\d\d\d:\d\d:\d\d")

    def squeezed(self, text):
        return self.SEQUENCE.sub("", text)

    def run_in_window(self, mode, *more):
        """Runs lumo.exe in a console window (`mode`: "own" or "shared"; `more`: further
        arguments of consolewindow.exe) until its log file shows a background turn and
        the window the pointer to /help; gives the world, the window's text (squeezed)
        and the log file."""
        w = self.world()
        w.show_client()
        master, slave = pty.openpty()
        program = subprocess.Popen(
            ["wine", CONSOLE_WINDOW, mode, w.username, windows_path(LUMO), *more],
            cwd=w.start_dir,
            env=w.env, stdin=slave, stdout=slave, stderr=slave, start_new_session=True)
        os.close(slave)
        screen = bytearray()

        def read():
            while True:
                try:
                    data = os.read(master, 4096)
                except OSError:
                    return
                if not data:
                    return
                screen.extend(data)

        reader = threading.Thread(target=read, daemon=True)
        reader.start()

        def stop():
            try:
                os.killpg(program.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            program.wait()
            reader.join(10)
            os.close(master)

        self.addCleanup(stop)
        log = os.path.join(w.data_dir, "lumo.log")
        pointer = self.squeezed(h.HELP_POINTER)
        deadline = time.monotonic() + e2e_test.DISCOVERY
        while (b"Current phase: " not in (h.read_file(log) if os.path.isfile(log) else b"")
               or pointer not in self.squeezed(bytes(screen).decode("utf-8", "replace"))):
            self.assertLess(time.monotonic(), deadline,
                            "no background turn in lumo.log, or no window: %r" % bytes(screen))
            time.sleep(0.2)
        window = self.squeezed(bytes(screen).decode("utf-8", "replace"))
        return w, window, h.read_file(log).decode("utf-8", "replace")

    def logged(self, text):
        return [m.group(7) for m in map(h.LOG_LINE.match, text.split("\n")) if m]

    def test_window_of_its_own_shows_no_log(self):
        w, window, log = self.run_in_window("own")
        self.assertIn(self.squeezed(w.data_dir_text), window)
        self.assertIn("Background loop started", self.logged(log))
        # No log line at all, the start line included: the log begins once the data
        # directory, and with it the log file, is open.
        self.assertEqual(self.STAMP.findall(window), [], window)
        self.assertRegex(self.logged(log)[0], r"^Lumo \S+ started$")
        for message in ("Background loop started", "Current phase: "):
            self.assertNotIn(self.squeezed(message), window)
        self.assertNotIn(w.token, window + log)

    def test_shared_console_shows_the_log_too(self):
        w, window, log = self.run_in_window("shared")
        for message in ("Background loop started", "Current phase: "):
            self.assertIn(self.squeezed(message), window)
        self.assertIn("Background loop started", self.logged(log))
        self.assertNotIn(w.token, window + log)


class WindowTitle(QuietWindow):
    """The console window's title while Lumo runs in it: "Lumo" and the version."""

    # The tests of the quiet window are not run twice.
    test_window_of_its_own_shows_no_log = None
    test_shared_console_shows_the_log_too = None

    def test_title_names_lumo_and_its_version(self):
        scratch = tempfile.TemporaryDirectory(prefix="lumo-title-")
        self.addCleanup(scratch.cleanup)
        title_file = os.path.join(scratch.name, "title.txt")
        self.run_in_window("shared", windows_path(title_file))
        expected = os.environ.get("LUMO_EXPECTED_VERSION")
        deadline = time.monotonic() + e2e_test.TURN
        title = ""
        while not title.startswith("Lumo "):
            self.assertLess(time.monotonic(), deadline, "the title stayed %r" % title)
            time.sleep(0.2)
            title = h.read_file(title_file).decode() if os.path.isfile(title_file) else ""
        self.assertRegex(title, r"^Lumo \d+\.\d+\.\d+(\+g[0-9a-f]{7,}(\.dirty)?)?\Z")
        if expected:
            self.assertEqual(title, "Lumo %s" % expected)


class StaticData(WineE2E):
    def test_certificate_of_another_authority_is_refused(self):
        w = self.world()
        w.show_client()
        other = os.path.join(w.root, "other-ca")
        os.makedirs(other)
        w.env["SSL_CERT_FILE"] = windows_path(h.fakeclient.make_certificates(other)[0])
        # No champion data and nothing cached: the program keeps running, tries again
        # (paced), and says once that champion data is unavailable.
        p = w.start()
        p.wait_log("^unable to get most recent datadragon version: .", count=2,
                   timeout=e2e_test.TURN)
        p.wait_out(h.BANNER, timeout=e2e_test.TURN)
        unavailable = [line for line in p.stdout()
                       if line.startswith("Champion data is unavailable (")]
        self.assertEqual(len(unavailable), 1, p.stdout())
        self.assertEqual(p.count_log("^Background loop started$"), 0)
        self.assertTrue(p.running())
        self.assertEqual(w.static_data.requests, [])
        h.assert_hygiene(self, w, p)


if __name__ == "__main__":
    argv = list(sys.argv)
    for option in ("--lumo", "--fake-listing", "--console-window"):
        if option in argv:
            i = argv.index(option)
            value = os.path.abspath(argv[i + 1])
            del argv[i:i + 2]
            if option == "--lumo":
                LUMO = value
            elif option == "--fake-listing":
                FAKE_LISTING = value
            else:
                CONSOLE_WINDOW = value
    if not LUMO or not FAKE_LISTING or not CONSOLE_WINDOW:
        sys.exit("usage: wine_e2e.py --lumo LUMO.EXE --fake-listing FAKELISTING.EXE "
                 "--console-window CONSOLEWINDOW.EXE [...]")
    if "WINEPREFIX" not in os.environ:
        sys.exit("WINEPREFIX is not set (source $WINCROSS_DIR/env.sh)")
    unittest.main(argv=argv, verbosity=2)
