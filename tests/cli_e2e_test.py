#!/usr/bin/env python3
"""End-to-end tests of the built program's command line: `lumo --version`, `lumo
--help`, wrong arguments, and the version in the first log line of a run.

    python3 tests/cli_e2e_test.py --lumo build/lumo --version-file build/version/version.txt

Each run is a real process in a fresh temporary start directory, with USERNAME set,
so the data directory it names or makes is known.
"""

import os
import subprocess
import sys
import tempfile
import unittest

import e2e_harness as h

LUMO = None
README_TXT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                          "packaging", "README.txt")
VERSION = None  # the build's version text, e.g. "0.2.0+g1a2b3c4"

USAGE = b'Usage: lumo [-V | --version | -h | --help]\nEnter "lumo --help" for what Lumo does.\n'
# The console's commands as --help lists them: the lines that /help prints in the console
# (e2e_console_test.py), each indented by two blanks, from the console's one table.
COMMANDS = [
    "  /help          shows these commands",
    "  /list          lists the saved key bindings",
    "  /show NAME     shows the key bindings saved for NAME as a table",
    "  /apply NAME    writes the key bindings saved for NAME into the client now",
    "  /delete NAME   deletes the key bindings saved for NAME",
    "  /undo NAME     undoes the last change to the key bindings saved for NAME",
    '  NAME           saves the client\'s current key bindings for NAME (or "default")',
]


class CommandLine(unittest.TestCase):
    def setUp(self):
        self.start = tempfile.TemporaryDirectory(prefix="lumo-cli-")
        self.addCleanup(self.start.cleanup)
        # No stand-in for the process listing: a run fails at its first look for the
        # client, after start-up.
        self.env = {"PATH": "/usr/bin:/bin", "USERNAME": "alice", "HOME": self.start.name,
                    "LANG": "C.UTF-8", "TZ": "UTC"}

    def lumo(self, *args):
        return subprocess.run([LUMO, *args], cwd=self.start.name, env=self.env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)

    def assert_nothing_made(self):
        self.assertEqual(os.listdir(self.start.name), [])

    def test_version(self):
        self.assertRegex(VERSION, r"^\d+\.\d+\.\d+(\+g[0-9a-f]{7,}(\.dirty)?)?$")
        for option in ("--version", "-V"):
            with self.subTest(option=option):
                r = self.lumo(option)
                self.assertEqual((r.returncode, r.stdout, r.stderr),
                                 (0, ("lumo %s\n" % VERSION).encode(), b""))
                self.assert_nothing_made()

    def test_help(self):
        r = self.lumo("--help")
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        text = r.stdout.decode()
        self.assertTrue(text.startswith("Lumo keeps the League of Legends client's"), text)
        self.assertIn("\n  C:/Users/alice/Documents/LumoData\n", text)
        for want in ("LUMO_DATA_DRAGON_URL", "SSL_CERT_FILE",
                     "Usage: lumo [-V | --version | -h | --help]\n",
                     "While the client is closed the console still answers"):
            self.assertIn(want, text)
        # -h is --help, word for word; so is "/?", as on Windows (this build takes the
        # Windows identity, opsys::Native).
        for option in ("-h", "/?"):
            self.assertEqual(self.lumo(option).stdout, r.stdout, option)
        # The text ends with the console's commands, exactly as the console knows them.
        commands = text.split("\nConsole commands:\n")[-1]
        self.assertEqual(commands.split("\n"), COMMANDS + [""])
        # The player's README.txt in the release lists them with the same words, as one
        # block under its "Commands" title.
        with open(README_TXT, encoding="utf-8") as f:
            readme = f.read()
        listed = readme.split("These are the lines that /help shows:\n\n")[-1].split("\n\n")[0]
        self.assertEqual(listed + "\n", commands)
        # Asking for help opens no store: nothing is made, nothing is logged.
        self.assert_nothing_made()

    def test_help_shows_a_user_name_with_control_characters_escaped(self):
        self.env["USERNAME"] = "eve\x1b[2J"
        r = self.lumo("--help")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"\n  C:/Users/eve\\x1b[2J/Documents/LumoData\n", r.stdout)
        self.assertNotIn(b"\x1b", r.stdout)

    def test_an_answer_that_cannot_be_written_ends_with_status_1(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full here")
        for args in (["--version"], ["--help"]):
            with self.subTest(args=args), open("/dev/full", "wb") as full:
                r = subprocess.run([LUMO, *args], cwd=self.start.name, env=self.env,
                                   stdin=subprocess.DEVNULL, stdout=full,
                                   stderr=subprocess.PIPE, timeout=60)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assert_nothing_made()

    def test_an_answer_to_a_reader_that_is_gone_ends_with_status_1(self):
        # `lumo -h | true`, with the reader gone before the answer is written: status 1,
        # never the end by a signal.
        for args in (["--version"], ["-h"]):
            with self.subTest(args=args):
                read_end, write_end = os.pipe()
                os.close(read_end)
                try:
                    r = subprocess.run([LUMO, *args], cwd=self.start.name, env=self.env,
                                       stdin=subprocess.DEVNULL, stdout=write_end,
                                       stderr=subprocess.PIPE, timeout=60)
                finally:
                    os.close(write_end)
                self.assertEqual(r.returncode, 1, r.stderr)

    def test_other_arguments_are_named_before_the_usage_with_status_2(self):
        # (arguments, the one named): an option stands alone, so what follows it is named.
        for args, named in ((["-v"], b"-v"), (["--Version"], b"--Version"), (["run"], b"run"),
                            ([""], b""), (["/h"], b"/h"), (["--version", "--help"], b"--help"),
                            (["-h", "x"], b"x"), (["\x1b[31m"], b"\\x1b[31m")):
            with self.subTest(args=args):
                r = self.lumo(*args)
                self.assertEqual((r.returncode, r.stdout, r.stderr),
                                 (2, b"", b'lumo: unknown argument "' + named + b'"\n' + USAGE))
                self.assert_nothing_made()

    def test_first_log_line_names_the_version(self):
        # No process listing works here: the program says so and keeps looking.
        p = subprocess.Popen([LUMO], cwd=self.start.name, env=self.env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, start_new_session=True)
        try:
            first_log = p.stderr.readline()
            out = [p.stdout.readline() for _ in range(4)]
            self.assertIsNone(p.poll())
        finally:
            p.kill()
            p.wait()
            p.stdout.close()
            p.stderr.close()
        first = h.LOG_LINE.match(first_log.decode().rstrip("\n"))
        self.assertIsNotNone(first, first_log)
        self.assertEqual(first.group(7), "Lumo %s started" % VERSION)
        self.assertEqual(out[0], b"C:/Users/alice/Documents/LumoData\n")
        # The banner and its pointer to /help come before any look for the client.
        self.assertTrue(out[1].startswith(b"Lumo is running."), out)
        self.assertTrue(out[3].startswith(b"Lumo cannot look for the League client ("), out)


if __name__ == "__main__":
    argv = list(sys.argv)
    for option in ("--lumo", "--version-file"):
        if option not in argv:
            sys.exit("usage: cli_e2e_test.py --lumo LUMO --version-file VERSION.TXT [...]")
        i = argv.index(option)
        value = argv[i + 1]
        del argv[i:i + 2]
        if option == "--lumo":
            LUMO = os.path.abspath(value)
        else:
            with open(value) as f:
                VERSION = f.read().strip()
    unittest.main(argv=argv, verbosity=2)
