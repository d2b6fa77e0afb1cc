#!/usr/bin/env python3
"""End-to-end test of output that nobody reads: the program runs with standard output
and standard error on pipes that are full before it starts, and nothing reads them
while champion select, a console save and the after-game save happen. What the
program did is seen in the fake client, the stored files and lumo.log (written at
once); once the pipes are read, every line arrives, in order.

    python3 tests/e2e_output_test.py --lumo build/tests/lumo_fast --divisor 50
"""

import os
import signal
import subprocess
import sys
import threading
import time
import unittest

import e2e_harness as h

LUMO = None
DEADLINE = 60  # generous; not what is tested


def full_pipe():
    """A pipe nobody has read: (read end, write end, bytes it holds)."""
    read_end, write_end = os.pipe()
    os.set_blocking(write_end, False)
    filled = 0
    for size in (65536, 4096, 1):
        while True:
            try:
                filled += os.write(write_end, b"#" * size)
            except BlockingIOError:
                break
    os.set_blocking(write_end, True)
    return read_end, write_end, filled


def read_all(fd, into):
    while True:
        data = os.read(fd, 65536)
        if not data:
            break
        into.append(data)
    os.close(fd)


def wait_for(condition, what):
    deadline = time.monotonic() + DEADLINE
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("no %s within %ss" % (what, DEADLINE))
        time.sleep(0.05)


class FullPipes(unittest.TestCase):
    maxDiff = None

    def test_streams_nobody_reads_hold_nothing_back_and_every_line_arrives(self):
        w = h.World(LUMO)
        self.addCleanup(w.close)
        client = w.client
        client.set_phase("ChampSelect")
        client.set_champion("0")
        w.show_client()
        out_read, out_write, out_filled = full_pipe()
        err_read, err_write, err_filled = full_pipe()
        process = subprocess.Popen([LUMO], cwd=w.start_dir, env=w.env, stdin=subprocess.PIPE,
                                   stdout=out_write, stderr=err_write, start_new_session=True)
        os.close(out_write)
        os.close(err_write)

        def stop():
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            process.wait()
            process.stdin.close()
        self.addCleanup(stop)
        log_path = os.path.join(w.data_dir, "lumo.log")

        def log_file():
            return h.read_file(log_path) if os.path.isfile(log_path) else b""

        # The console answers and saves while nobody reads its answers, once the client
        # has been found.
        wait_for(lambda: b" Background loop started\n" in log_file(), "client")
        kaisa_path = w.entry("kai'sa.json")
        process.stdin.write("Kai'Sa\n".encode())
        process.stdin.flush()
        kaisa = h.stored_text(client.input_settings())
        wait_for(lambda: os.path.isfile(kaisa_path) and h.read_file(kaisa_path) == kaisa,
                 "console save")

        # Champion select writes the bindings.
        client.set_champion("145")
        wait_for(lambda: w.patches(), "PATCH in champion select")
        self.assertEqual(set(w.patches()), {kaisa})

        # The after-game save.
        client.set_phase("InProgress")
        wait_for(lambda: b"Current phase: In progress\n" in log_file(), "game")
        after_game = h.input_settings(evtCastSpell3="[r]", evtCastSpell4="[e]")
        client.set_input_settings(after_game)
        client.set_phase("Lobby")
        wait_for(lambda: h.read_file(kaisa_path) == h.stored_text(after_game),
                 "after-game save")
        self.assertIsNone(process.poll())

        # Now the pipes are read: every line arrives, in order.
        out_chunks, err_chunks = [], []
        readers = [threading.Thread(target=read_all, args=(out_read, out_chunks), daemon=True),
                   threading.Thread(target=read_all, args=(err_read, err_chunks), daemon=True)]
        for reader in readers:
            reader.start()
        want_out = [h.DATA_DIR_TEXT, h.BANNER, h.HELP_POINTER, h.saved_for("Kai'Sa"),
                    "Successfully set keybindings for Kai'Sa", "Saved keybindings for Kai'Sa"]
        wait_for(lambda: b"Saved keybindings for Kai'Sa\n" in b"".join(out_chunks),
                 "last line on standard output")
        logged = log_file()
        wait_for(lambda: len(b"".join(err_chunks)) >= err_filled + len(logged),
                 "the log on standard error")
        stop()
        for reader in readers:
            reader.join(10)
        out = b"".join(out_chunks)
        err = b"".join(err_chunks)
        self.assertEqual(out[:out_filled], b"#" * out_filled)
        self.assertEqual(out[out_filled:].decode().split("\n")[:len(want_out)], want_out)
        self.assertEqual(err[:err_filled], b"#" * err_filled)
        # Standard error has the log file's lines, the same ones in the same order.
        self.assertEqual(err[err_filled:err_filled + len(logged)], logged)
        self.assertNotIn(b"were not", out + err)


def setLumo(path):
    global LUMO
    LUMO = path


if __name__ == "__main__":
    h.main(sys.modules[__name__], LUMO, setLumo)
