#!/usr/bin/env python3
"""End-to-end tests against a hostile or broken environment: the built program as a real
process (tests/e2e_harness.py) facing a client that streams endless answers, accepts and
never answers, or answers the settings read with an error; a process listing that never
ends or prints without end; a trust store that must not be used.

Memory is measured from outside (/proc/PID/status, or the kernel's account of a reaped
child), and the program runs under an address-space limit, so that unbounded growth
fails the test instead of the machine. Each test prints what it measured ("measured:").

    python3 tests/e2e_hostile_test.py --lumo build/tests/lumo_fast --divisor 50 [unittest arguments]
"""

import os
import re
import resource
import shutil
import subprocess
import sys
import threading
import time

import e2e_harness as h
import e2e_test

LUMO = e2e_test.LUMO
TURN = e2e_test.TURN

MIB = 1 << 20
# The address space the program may use; far above what it needs, far below what an
# unbounded answer would take.
ADDRESS_SPACE = 1024 * MIB
# A program built with the sanitizers reserves terabytes of address space for their
# shadow memory and needs more resident memory: no address-space limit applies to it,
# and its bound is looser (still far below what an unbounded answer would take).
SANITIZED = os.environ.get("LUMO_E2E_SANITIZED") == "1"

# Resident memory the program may peak at while it faces endless input.
PEAK_LIMIT = (512 if SANITIZED else 64) * MIB

SESSION = "/lol-gameflow/v1/session"
SETTINGS = "/lol-game-settings/v1/input-settings"


def measured(text):
    sys.stderr.write("measured: %s\n" % text)
    sys.stderr.flush()


def status_value(pid, field):
    """A value of /proc/PID/status in bytes (e.g. VmHWM), or None when not there."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return None


class MemoryWatch:
    """Samples the high-water mark of a process's resident memory until stopped."""

    def __init__(self, pid):
        self.pid = pid
        self.peak = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.wait(0.05):
            value = status_value(self.pid, "VmHWM")
            if value is not None:
                self.peak = max(self.peak, value)

    def stop(self):
        self._stop.set()
        self._thread.join()
        value = status_value(self.pid, "VmHWM")
        if value is not None:
            self.peak = max(self.peak, value)
        return self.peak


def limit_address_space(program, limit=ADDRESS_SPACE):
    if not SANITIZED:
        resource.prlimit(program.pid, resource.RLIMIT_AS, (limit, limit))


def wait_reaped(program, timeout):
    """Waits for the program to end and reaps it here, for the kernel's account of its
    peak resident memory. Returns (exit status, peak in bytes)."""
    deadline = time.monotonic() + timeout
    while True:
        pid, status, usage = os.wait4(program.pid, os.WNOHANG)
        if pid == program.pid:
            break
        if time.monotonic() > deadline:
            raise AssertionError("the program did not end within %ss\n%s" %
                                 (timeout, program.transcript()))
        time.sleep(0.05)
    program.process.returncode = os.waitstatus_to_exitcode(status)
    return program.wait_exit(timeout=10), usage.ru_maxrss * 1024


def process_gone(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except (OSError, IndexError):
        return True


class Hostile(e2e_test.E2E):
    def started(self, world):
        program = world.start()
        limit_address_space(program)
        return program

    def assert_alive_and_bounded(self, program, watch, what):
        peak = watch.stop()
        measured("%s: peak resident memory %.1f MiB" % (what, peak / MIB))
        self.assertTrue(program.running(), program.transcript())
        self.assertLess(peak, PEAK_LIMIT, "%s: peak resident memory %d bytes" % (what, peak))


class EndlessAnswers(Hostile):
    def test_endless_session_answer(self):
        """Each session read fails at 8 MiB; the side is rebuilt; memory stays bounded; once
        the client behaves the loop runs again."""
        w = self.world()
        w.client.set_phase("Lobby")
        w.client.set_fault("endless", SESSION)
        w.show_client()
        p = self.started(w)
        watch = MemoryWatch(p.pid)
        failed = (r"^background loop failed: Error performing GetGameSession request: "
                  r"answer larger than 8 MiB$")
        p.wait_log(failed, count=3, timeout=TURN * 2)
        self.assert_alive_and_bounded(p, watch, "endless session answer")
        w.client.set_fault("none")
        # The rebuilds are paced, by then up to several seconds apart.
        p.wait_log(r"^Current phase: Lobby$", timeout=TURN * 2)
        h.assert_hygiene(self, w, p)

    def test_endless_settings_answer_to_a_console_save(self):
        w = self.world()
        w.client.set_fault("endless", SETTINGS)
        w.show_client()
        p = self.started(w)
        p.wait_log(r"^Background loop started$", timeout=TURN)
        watch = MemoryWatch(p.pid)
        p.send("Ahri\n")
        p.wait_out("Key bindings could not be read from the League client (Error performing "
                   "GetKeyBindings request: answer larger than 8 MiB). Nothing saved.",
                   timeout=TURN)
        p.wait_log(r"^console save failed: Error performing GetKeyBindings request: "
                   r"answer larger than 8 MiB$", timeout=TURN)
        self.assert_alive_and_bounded(p, watch, "endless settings answer")
        self.assertFalse(os.path.exists(w.entry("ahri.json")))
        self.assertEqual(p.count_out(h.saved_for("Ahri")), 0)
        h.assert_hygiene(self, w, p)

    def test_endless_patch_answer_is_read_past(self):
        """The PATCH answer's body means nothing: an endless one neither fills memory nor
        fails the write the client accepted."""
        w = self.world()
        w.put_entry("default.json", h.stored_text(h.input_settings()))
        w.client.set_phase("ChampSelect")
        w.client.set_champion("103")
        w.client.set_fault("endless", SETTINGS)
        w.show_client()
        p = self.started(w)
        watch = MemoryWatch(p.pid)
        p.wait_out("Successfully set keybindings for Ahri (default)", timeout=TURN)
        self.wait_turns(p, "Champ select", 3)
        self.assert_alive_and_bounded(p, watch, "endless PATCH answers")
        self.assertEqual(p.count_log("loop failed"), 0)
        h.assert_hygiene(self, w, p)

    def test_tight_address_space(self):
        """With almost no address space to spare, endless answers fail their requests
        (out of memory or too large, whichever comes first); the program lives on and
        recovers."""
        if SANITIZED:
            self.skipTest("no address-space limit applies under the sanitizers")
        w = self.world()
        w.client.set_phase("Lobby")
        w.show_client()
        p = w.start()
        self.wait_turns(p, "Lobby", 1)
        in_use = status_value(p.pid, "VmSize")
        self.assertIsNotNone(in_use)
        limit_address_space(p, in_use + 16 * MIB)
        w.client.set_fault("endless", SESSION)
        failed = r"^background loop failed: Error performing GetGameSession request: "
        p.wait_log(failed, count=3, timeout=TURN * 2)
        measured("tight address space: failures seen: %s" % sorted(set(
            m.split(": ", 2)[-1] for m in p.log() if m.startswith("background loop failed"))))
        self.assertTrue(p.running(), p.transcript())
        w.client.set_fault("none")
        self.wait_turns(p, "Lobby", 1)
        h.assert_hygiene(self, w, p)


class SilentClient(Hostile):
    def test_accepts_and_never_begins(self):
        """A client that accepts the connection and never begins TLS: the request fails
        after 5 s to connect."""
        w = self.world()
        w.client.set_phase("Lobby")
        w.show_client()
        p = self.started(w)
        self.wait_turns(p, "Lobby", 1)
        w.client.set_fault("silent-accept")
        # A new connection is needed: the kept-alive one goes with the next rebuild.
        port = w.client.port
        w.client.stop_serving()
        w.client.start_serving(port=port)
        failed = (r"^background loop failed: Error performing GetGameSession request: "
                  r"no connection within %s$" % h.duration_text(5))
        p.wait_log(failed, timeout=TURN * 2)
        # The rebuilt side reads the session at once: from its start to its failure.
        started = r"^Background loop started$"
        p.wait_log(started, count=p.count_log(started) + 1, timeout=TURN * 2)
        start = time.monotonic()
        p.wait_log(failed, count=2, timeout=TURN * 2)
        measured("silent after accept: failure line %.1f s after the side started" %
                 (time.monotonic() - start))
        self.assertTrue(p.running())
        h.assert_hygiene(self, w, p)

    def test_reads_the_request_and_never_answers(self):
        """The session read and a typed name are never answered: each request fails after
        20 s in all; the console answers with the reason, the background side is rebuilt,
        and the next name is saved."""
        w = self.world()
        w.client.set_phase("Lobby")
        w.show_client()
        p = self.started(w)
        p.wait_out(h.BANNER, timeout=TURN)
        self.wait_turns(p, "Lobby", 1)
        w.client.set_fault("silent")
        start = time.monotonic()
        p.send("Ahri\n")
        p.wait_out("Key bindings could not be read from the League client (Error performing "
                   "GetKeyBindings request: no answer within %s). Nothing saved."
                   % h.duration_text(20), timeout=TURN * 2)
        measured("silent after the request: console answer after %.1f s" %
                 (time.monotonic() - start))
        failed = (r"^background loop failed: Error performing GetGameSession request: "
                  r"no answer within %s$" % h.duration_text(20))
        p.wait_log(failed, timeout=TURN * 2)
        started = r"^Background loop started$"
        p.wait_log(started, count=p.count_log(started) + 1, timeout=TURN * 2)
        start = time.monotonic()
        p.wait_log(failed, count=2, timeout=TURN * 2)
        measured("silent after the request: background failure line %.1f s after the side "
                 "started" % (time.monotonic() - start))
        w.client.set_fault("none")
        p.send("Ahri\n")
        p.wait_out(h.saved_for("Ahri"), timeout=TURN)
        self.assertEqual(p.count_out(h.BANNER), 1)
        self.assertTrue(p.running())
        h.assert_hygiene(self, w, p)


class SettingsReadErrors(Hostile):
    CASES = [
        ("503 with an error document", 503, None),
        ("401 with an error document", 401, None),
        ("200 without bindings", 200, b'{"HUDEvents":{"evtOpenShop":"[p]"}}'),
    ]

    # The reason each case gives.
    WANTS = {
        503: "Error performing GetKeyBindings request: status 503 Service Unavailable",
        401: "Error performing GetKeyBindings request: status 401 Unauthorized",
        200: "Error decoding KeyBindings object from GetGameSettings response: the client's "
             "answer holds no key bindings",
    }

    def set_case(self, w, status, body):
        if body is None:
            w.client.set_settings_error(status)
        else:
            w.client.set_input_settings(body, status)

    def test_console_save_keeps_nothing(self):
        w = self.world()
        w.client.set_phase("Lobby")
        w.show_client()
        p = self.started(w)
        wants = self.WANTS
        for n, (name, status, body) in enumerate(self.CASES):
            with self.subTest(name):
                self.set_case(w, status, body)
                p.wait_out(h.BANNER, timeout=TURN * 2)
                p.wait_log(r"^Background loop started$", timeout=TURN)
                p.send("Ahri\n")
                p.wait_out("Key bindings could not be read from the League client (%s). "
                           "Nothing saved." % wants[status], timeout=TURN)
                p.wait_log(r"^console save failed: ", count=n + 1, timeout=TURN)
                failures = [m for m in p.log() if m.startswith("console save failed: ")]
                self.assertEqual(failures[-1], "console save failed: " + wants[status])
        self.assertFalse(os.path.exists(w.entry("ahri.json")))
        self.assertEqual(p.count_out(h.saved_for("Ahri")), 0)
        h.assert_hygiene(self, w, p)

    def test_after_game_save_keeps_and_applies_nothing(self):
        """A game ends while the settings read fails: nothing is stored, so the next
        champion select applies what was stored before."""
        w = self.world()
        default = h.stored_text(h.input_settings())
        w.put_entry("default.json", default)
        w.client.set_phase("ChampSelect")
        w.client.set_champion("103")
        w.show_client()
        p = self.started(w)
        p.wait_out("Successfully set keybindings for Ahri (default)", timeout=TURN)
        for n, (name, status, body) in enumerate(self.CASES):
            with self.subTest(name):
                p.wait_until(lambda: w.patches(), timeout=TURN, what="a PATCH")
                w.client.set_phase("InProgress")
                self.wait_turns(p, "In progress", 1)
                self.set_case(w, status, body)
                w.client.set_phase("Lobby")
                p.wait_log(r"^failed to get after-game keybindings for Ahri: ", count=n + 1,
                           timeout=TURN)
                failures = [m for m in p.log()
                            if m.startswith("failed to get after-game keybindings for Ahri: ")]
                self.assertEqual(failures[-1], "failed to get after-game keybindings for Ahri: " +
                                 self.WANTS[status])
                self.assertFalse(os.path.exists(w.entry("ahri.json")))
                w.client.reset()
                w.client.set_phase("ChampSelect")
                w.client.set_champion("103")
        p.wait_until(lambda: w.patches(), timeout=TURN, what="a PATCH")
        self.assertEqual(set(w.patches()), {default})
        self.assertEqual(p.count_out("Saved keybindings for Ahri"), 0)
        h.assert_hygiene(self, w, p)


class HostileListings(Hostile):
    def install(self, w, body):
        """A `wmic` stand-in that adds its own id to the file wmic.pids and runs `body`."""
        path = os.path.join(w.stand_ins.bin, "wmic")
        with open(path, "w") as f:
            f.write("#!/bin/sh\necho $$ >> '%s/wmic.pids'\n%s" % (w.root, body))
        os.chmod(path, 0o755)

    def end_noted(self, w):
        """Ends every noted stand-in with its process group, and every noted sleep."""
        for name, end in (("wmic.pids", os.killpg), ("sleeper.pids", os.kill)):
            try:
                with open(os.path.join(w.root, name)) as f:
                    pids = [int(t) for t in f.read().split()]
            except OSError:
                continue
            for pid in pids:
                try:
                    end(pid, 9)
                except OSError:
                    pass

    def first_pids(self, w, *names):
        """The first id noted in each of the files `names` under the world's root."""
        pids = []
        for name in names:
            with open(os.path.join(w.root, name)) as f:
                pids.append(int(f.read().split()[0]))
        return pids

    def cannot_look(self, reason):
        return ("Lumo cannot look for the League client (Unable to get current windows "
                "processes: %s; exec: \"powershell\": executable file not found in $PATH). "
                "It keeps trying." % reason)

    def test_listing_that_never_ends(self):
        """The listing is ended after its time limit, with what it started; the program
        says so once and keeps looking."""
        w = self.world()
        sleeper = os.path.join(w.root, "sleeper.pids")
        self.install(w, "sleep 600 & echo $! >> '%s'\nwait\n" % sleeper)
        self.addCleanup(self.end_noted, w)
        p = self.started(w)
        watch = MemoryWatch(p.pid)
        reason = "still running after %s; the program was ended" % h.duration_text(30)
        p.wait_out(self.cannot_look(reason), timeout=TURN)
        p.wait_log(r"^error getting port and auth token: Unable to get current windows "
                   r"processes: %s; " % re.escape(reason), count=2, timeout=TURN)
        # The listing that failed was ended with what it started.
        for name, pid in zip(("wmic", "its sleep"), self.first_pids(w, "wmic.pids",
                                                                    "sleeper.pids")):
            self.assertTrue(process_gone(pid), "%s runs on" % name)
        with open(os.path.join(w.root, "wmic.pids")) as f:
            measured("hanging listing: %d listing(s) started" % len(f.read().split()))
        self.assertEqual(p.count_out(self.cannot_look(reason)), 1, p.transcript())
        self.assert_alive_and_bounded(p, watch, "hanging listing")
        h.assert_hygiene(self, w, p)

    def test_listing_that_prints_without_end(self):
        w = self.world()
        self.install(w, "exec cat /dev/zero\n")
        p = self.started(w)
        watch = MemoryWatch(p.pid)
        reason = "more than 4 MiB of output; the program was ended"
        p.wait_out(self.cannot_look(reason), timeout=TURN)
        p.wait_log(r"^error getting port and auth token: Unable to get current windows "
                   r"processes: %s; " % re.escape(reason), count=2, timeout=TURN)
        self.assertTrue(process_gone(self.first_pids(w, "wmic.pids")[0]))
        self.assertEqual(p.count_out(self.cannot_look(reason)), 1, p.transcript())
        self.assert_alive_and_bounded(p, watch, "endless listing")
        h.assert_hygiene(self, w, p)


class TrustStore(e2e_test.E2E):
    """SSL_CERT_FILE replaces the system trust store, its folder of certificates too. The
    system store is a folder mounted over /etc/ssl/certs in a mount namespace of the
    program's own, holding the test authority."""

    # The system's bundle of authorities, none of which signed the test certificates.
    SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"

    def setUp(self):
        probe = subprocess.run(["unshare", "-rm", "true"], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if probe.returncode != 0:
            self.skipTest("no mount namespace can be made here (unshare -rm)")
        if not os.path.isfile(self.SYSTEM_BUNDLE):
            self.skipTest("no system bundle at %s" % self.SYSTEM_BUNDLE)

    def world_with_system_store(self):
        """A world whose system store holds the test authority in its folder only; gives
        it and a bundle of other authorities outside the store."""
        w = self.world()
        store = os.path.join(w.root, "system-certs")
        os.makedirs(store)
        # The store's bundle file holds the usual authorities: only the folder lets the
        # test authority in. (An authority of the same name in the bundle would hide the
        # one in the folder.)
        shutil.copy(self.SYSTEM_BUNDLE, os.path.join(store, "ca-certificates.crt"))
        other_bundle = os.path.join(w.root, "other-bundle.pem")
        shutil.copy(self.SYSTEM_BUNDLE, other_bundle)
        test_ca = w.env["SSL_CERT_FILE"]
        digest = subprocess.run(["openssl", "x509", "-hash", "-noout", "-in", test_ca],
                                check=True, capture_output=True, text=True).stdout.strip()
        shutil.copy(test_ca, os.path.join(store, digest + ".0"))
        wrapper = os.path.join(w.root, "lumo-in-namespace")
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\nexec unshare -rm sh -c "
                    "'mount --bind \"$0\" /etc/ssl/certs && exec \"$1\"' '%s' '%s'\n" %
                    (store, os.path.abspath(LUMO)))
        os.chmod(wrapper, 0o755)
        w.binary = wrapper
        w.show_client()
        return w, other_bundle

    def test_system_folder_is_trusted_without_the_setting(self):
        w, _ = self.world_with_system_store()
        del w.env["SSL_CERT_FILE"]
        p = w.start()
        p.wait_log(r"^Background loop started$", timeout=TURN)
        self.assertTrue(w.static_data.requests)
        h.assert_hygiene(self, w, p)

    def test_given_bundle_replaces_the_system_store(self):
        w, other_bundle = self.world_with_system_store()
        w.env["SSL_CERT_FILE"] = other_bundle
        p = w.start()
        p.wait_log(r"Unable to get version list from DataDragon: ", timeout=TURN)
        self.assertEqual(w.static_data.requests, [])
        h.assert_hygiene(self, w, p)


def setLumo(path):
    global LUMO
    LUMO = e2e_test.LUMO = path


if __name__ == "__main__":
    h.main(sys.modules[__name__], LUMO, setLumo)
