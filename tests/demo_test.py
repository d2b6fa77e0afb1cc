#!/usr/bin/env python3
"""Tests of the demonstration (scripts/demo, what `make run` starts on Linux): however it
is ended, nothing of it is left running; on a fresh folder its first champion select
already applies key bindings; it shows what a player's window shows, Lumo's log only
with --log; and a second start uses the champion list the first one kept.

    python3 tests/demo_test.py --lumo build/tests/lumo_fast

Each test runs the demo in a fresh folder with a Lumo whose pauses are shortened and a
fast game flow (--pace), the demo in a process group of its own as a terminal would run
it, and finds its processes by the folder: the demo and both stand-ins name it on their
command lines, Lumo runs in it.
"""

import json
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEMO = os.path.join(REPO, "scripts", "demo")
LUMO = None
PACE = "0.1"
WAIT = 60  # seconds allowed for what the tests wait for; a limit, never a measure

APPLIED = b"Successfully set keybindings for Ahri (default)\n"  # the first round's champion
NOT_APPLIED = b"No default key bindings found. Keybindings not adjusted.\n"
SAVED_DEFAULT = b"[demo] no default key bindings saved yet: saved the fake client's current ones"
LOG_LINE = b"Current phase: "  # a log line the background side writes every turn
DELETED_CACHE = b"deleting the cached champion list"
CHAMPION_LIST = "/data/en_US/champion.json"  # the path of a champion list download


def processes_in(folder):
    """The processes whose command line names `folder` or that run in it."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == os.getpid():
            continue
        try:
            with open("/proc/%s/cmdline" % name, "rb") as f:
                command = f.read().replace(b"\0", b" ")
            cwd = os.readlink("/proc/%s/cwd" % name)
            with open("/proc/%s/stat" % name, "rb") as f:
                state = f.read().rsplit(b")", 1)[1].split()[0]
        except OSError:
            continue  # ended meanwhile, or not ours to see
        if state == b"Z":
            continue  # ended, not yet reaped by its parent
        if folder.encode() in command or cwd == folder or cwd.startswith(folder + os.sep):
            found.append((int(name), command.decode(errors="replace").strip()))
    return found


class Output:
    """Collects a stream of the demo as it comes."""

    def __init__(self, stream):
        self.data = b""
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.thread.start()

    def _read(self, stream):
        for chunk in iter(lambda: stream.read1(4096), b""):
            with self.lock:
                self.data += chunk

    def text(self):
        with self.lock:
            return self.data


def wait_for(condition, what, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("waited %d s for %s" % (timeout, what))
        time.sleep(0.05)


class Demo(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory(prefix="lumo-demo-")
        self.addCleanup(scratch.cleanup)
        self.folder = os.path.realpath(os.path.join(scratch.name, "demo"))
        self.addCleanup(self.kill_leftovers)

    def kill_leftovers(self):
        for pid, _ in processes_in(self.folder):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass

    def start(self, wrapper=(), options=()):
        """Starts the demo (under `wrapper`, a command that runs it, when given; with
        the demo's `options`) in a process group of its own; returns the process and its
        two outputs once Lumo runs with both stand-ins."""
        command = [*wrapper, sys.executable, DEMO, "--lumo", LUMO, "--dir", self.folder,
                   "--pace", PACE, *options]
        p = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, start_new_session=True)
        self.addCleanup(p.stdin.close)
        self.addCleanup(p.stdout.close)
        self.addCleanup(p.stderr.close)
        out, err = Output(p.stdout), Output(p.stderr)
        wait_for(lambda: b"Lumo is running." in out.text(), "Lumo's banner")
        # The demo, both stand-ins and Lumo (and the wrapper, when there is one).
        self.assertGreaterEqual(len(processes_in(self.folder)), 4, processes_in(self.folder))
        return p, out, err

    def assert_nothing_left(self, p):
        wait_for(lambda: p.poll() is not None, "the demo to end")
        wait_for(lambda: not processes_in(self.folder),
                 "every process of the demo to end: %s" % processes_in(self.folder))

    def test_first_round_on_a_fresh_folder_applies_bindings_and_ctrl_c_ends_it_well(self):
        p, out, err = self.start()
        # The first champion select's outcome: bindings applied, never "not adjusted".
        wait_for(lambda: APPLIED in out.text() or NOT_APPLIED in out.text(),
                 "the first champion select's outcome")
        self.assertIn(APPLIED, out.text())
        self.assertNotIn(NOT_APPLIED, out.text())
        self.assertIn(SAVED_DEFAULT, err.text())
        # Ctrl-C in a terminal: SIGINT to the whole foreground group.
        os.killpg(p.pid, signal.SIGINT)
        self.assert_nothing_left(p)
        self.assertEqual(p.returncode, 0, err.text()[-500:])
        # A second run keeps the default entry it finds.
        p, out, err = self.start()
        self.assertNotIn(b"no default key bindings saved yet", err.text())
        os.killpg(p.pid, signal.SIGINT)
        self.assert_nothing_left(p)
        self.assertEqual(p.returncode, 0, err.text()[-500:])

    def data_file(self, name):
        path = os.path.join(self.folder, "C:", "Users", "player", "Documents", "LumoData", name)
        with open(path, "rb") as f:
            return f.read()

    def champion_list_downloads(self):
        """The champion lists the fake static-data service served in the latest start."""
        path = os.path.join(self.folder, "stand-in-state", "static-data-requests.log")
        with open(path, "rb") as f:
            requests = [json.loads(line) for line in f if line.strip()]
        return [r["path"] for r in requests if r["path"].endswith(CHAMPION_LIST)]

    def test_shows_the_players_window_and_a_second_start_uses_the_kept_champion_list(self):
        # The first start downloads the champion list; its terminal shows Lumo's
        # standard output and the [demo] lines, not the log, which goes to lumo.log.
        p, out, err = self.start()
        wait_for(lambda: APPLIED in out.text(), "the first champion select's bindings")
        os.killpg(p.pid, signal.SIGINT)
        self.assert_nothing_left(p)
        self.assertEqual(p.returncode, 0, err.text()[-500:])
        self.assertEqual(self.champion_list_downloads(), ["/cdn/15.2.1" + CHAMPION_LIST])
        self.assertIn(b"[demo] champion select: Ahri (103) locked", err.text())
        self.assertNotIn(LOG_LINE, err.text() + out.text())
        first_log = self.data_file("lumo.log")
        self.assertIn(LOG_LINE, first_log)

        # The second start, with --log: the log shows on the terminal too; champion
        # select works from the kept list, which is neither thrown away nor fetched again.
        p, out, err = self.start(options=["--log"])
        wait_for(lambda: APPLIED in out.text(), "the second start's champion select")
        os.killpg(p.pid, signal.SIGINT)
        self.assert_nothing_left(p)
        self.assertEqual(p.returncode, 0, err.text()[-500:])
        self.assertIn(LOG_LINE, err.text())
        second_log = self.data_file("lumo.log")[len(first_log):]
        self.assertIn(LOG_LINE, second_log)
        self.assertNotIn(DELETED_CACHE, second_log + err.text() + out.text())
        self.assertEqual(self.champion_list_downloads(), [])

    def test_sigterm_to_the_demo_alone_ends_everything(self):
        # An IDE's stop button, `timeout`, make passing on SIGTERM.
        p, _, err = self.start()
        p.send_signal(signal.SIGTERM)
        self.assert_nothing_left(p)
        self.assertEqual(p.returncode, 128 + signal.SIGTERM, err.text()[-500:])

    def test_sighup_ends_everything(self):
        # The terminal closed: SIGHUP to the foreground group.
        p, _, err = self.start()
        os.killpg(p.pid, signal.SIGHUP)
        self.assert_nothing_left(p)
        self.assertEqual(p.returncode, 128 + signal.SIGHUP, err.text()[-500:])

    def test_the_end_of_its_parent_ends_everything(self):
        # The program that started the demo (make, a shell) killed outright.
        p, _, _ = self.start(wrapper=["sh", "-c", '"$@"; exit $?', "sh"])
        p.kill()
        p.wait()
        self.assert_nothing_left(p)


if __name__ == "__main__":
    argv = list(sys.argv)
    if "--lumo" not in argv:
        sys.exit("usage: demo_test.py --lumo LUMO_FAST [unittest options]")
    i = argv.index("--lumo")
    LUMO = os.path.abspath(argv[i + 1])
    del argv[i:i + 2]
    unittest.main(argv=argv, verbosity=2)
