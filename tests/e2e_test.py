#!/usr/bin/env python3
"""End-to-end tests: the built program as a real process.

Each test runs lumo in a temporary start directory, with USERNAME set, stand-in `wmic`
(and `powershell`) programs first on PATH, the fake League client and the fake
static-data service (HTTPS, certificate of a test CA given through SSL_CERT_FILE).
Standard input is a pipe the test writes to. Waits poll the program's output with a
deadline; the deadlines are generous and are not what is tested.

    python3 tests/e2e_test.py --lumo build/tests/lumo_fast --divisor 50 [unittest arguments]
    python3 tests/e2e_test.py --lumo build/lumo --divisor 1 MainFlow

The test build of the program (lumo_fast) divides its pauses and limits by --divisor,
so the tests wait fractions of a second where the shipped program waits seconds; the
shipped program runs them on the real clock with --divisor 1.
"""

import json
import os
import re
import stat
import sys
import time
import unittest

import e2e_harness as h

LUMO = os.environ.get("LUMO_BIN", os.path.join(h.REPO, "build", "lumo"))

# Deadlines. Discovery pauses 15 s between attempts; the background loop turns every
# second in champion select, every 5 s in a game and every 10 s otherwise, and the
# after-game save waits 5 s. Sanitizer builds are several times slower.
DISCOVERY = 90
TURN = 40


def newest_version():
    with open(os.path.join(h.TESTDATA, "static-data", "versions.json"), "rb") as f:
        return json.load(f)[0]


class E2E(unittest.TestCase):
    maxDiff = None

    def world(self, **options):
        world = h.World(LUMO, **options)
        self.addCleanup(world.close)
        if os.environ.get("E2E_TRANSCRIPT"):
            # Under ctest, whose output is shown only when a test fails.
            self.addCleanup(lambda: [sys.stderr.write("\n%s\n%s" % (self.id(), p.transcript()))
                                     for p in world.programs])
        return world

    def wait_turns(self, program, display, n):
        """Waits for `n` more background turns that log the phase `display`."""
        line = "^Current phase: %s$" % re.escape(display)
        program.wait_log(line, count=program.count_log(line) + n, timeout=TURN)

    def assert_entry(self, world, name, expected):
        path = world.entry(name)
        self.assertTrue(os.path.isfile(path), "%s was not stored" % name)
        self.assertEqual(h.read_file(path), expected, name)
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o644, name)


class MainFlow(E2E):
    def test_console_saves_champion_select_and_after_game_save(self):
        """One run: client open; console save; champion select with neither file, with
        the champion's own file, with only the default; a game; the after-game save."""
        w = self.world()
        client = w.client
        client.set_phase("ChampSelect")
        client.set_champion("0")
        w.show_client()
        p = w.start()

        p.wait_out(h.BANNER, timeout=TURN)
        p.wait_log(r"^Background loop started$", timeout=TURN)
        p.wait_log(r"^UI loop started$", timeout=TURN)
        self.wait_turns(p, "Champ select", 1)
        self.assertEqual(p.stdout()[0], h.DATA_DIR_TEXT)
        self.assertTrue(os.path.isdir(w.data_dir))
        self.assertEqual([(r["method"], r["path"]) for r in w.static_data.requests],
                         [("GET", "/api/versions.json"),
                          ("GET", "/cdn/%s/data/en_US/champion.json" % newest_version())])
        # The fake answers 401 to a request without the right credentials.
        self.assertTrue(all(r["authorized"] for r in client.requests()))

        # Neither the champion's own file nor a default: told once, nothing sent.
        client.set_champion("20")
        p.wait_out(h.NO_DEFAULT, timeout=TURN)
        self.wait_turns(p, "Champ select", 3)
        self.assertEqual(w.patches(), [])
        self.assertEqual(p.count_out(h.NO_DEFAULT), 1)

        # A console save: quotes and the CR LF line end are removed, the name lower-cased.
        p.send("\"Kai'Sa\"\r\n")
        p.wait_out(h.saved_for("Kai'Sa"), timeout=TURN)
        kaisa = h.stored_text(client.input_settings())
        self.assert_entry(w, "kai'sa.json", kaisa)

        # The champion's own file is sent, and the success told once.
        client.set_champion("145")
        p.wait_out("Successfully set keybindings for Kai'Sa", timeout=TURN)
        self.wait_turns(p, "Champ select", 2)
        # Every turn sends the file again (the fake notes a request once it has answered).
        p.wait_until(lambda: len(w.patches()) >= 2, timeout=TURN, what="a second PATCH")
        self.assertEqual(set(w.patches()), {kaisa})
        self.assertEqual(p.count_out("Successfully set keybindings for Kai'Sa"), 1)

        # Stop sending before the client's settings change under a console save.
        client.set_champion("0")
        self.wait_turns(p, "Champ select", 2)
        changed = h.input_settings(evtCastSpell1="[a]", evtSmartCastSpell4="[Shift][<Unbound>]",
                                   evtSelfCastSpell2="[Alt][w],[Ctrl][w]")
        client.set_input_settings(changed)
        p.send("DeFault\n")
        p.wait_out(h.SAVED_FROM_CONSOLE, timeout=TURN)
        default = h.stored_text(changed)
        self.assertIn(b'"evtSmartCastSpell4":"[Shift][\\u003cUnbound\\u003e]"', default)
        self.assert_entry(w, "default.json", default)

        # A champion without a file of its own gets the default.
        client.clear_requests()
        client.set_champion("62")
        p.wait_out("Successfully set keybindings for Wukong (default)", timeout=TURN)
        self.wait_turns(p, "Champ select", 1)
        self.assertEqual(set(w.patches()), {default})

        # Back to the first champion, then the game.
        client.set_champion("145")
        p.wait_out("Successfully set keybindings for Kai'Sa", count=2, timeout=TURN)
        client.set_phase("InProgress")
        self.wait_turns(p, "In progress", 1)
        after_game = h.input_settings(evtCastSpell3="[r]", evtCastSpell4="[e]")
        client.set_input_settings(after_game)
        client.set_phase("Lobby")
        p.wait_out("Saved keybindings for Kai'Sa", timeout=TURN)
        self.assert_entry(w, "kai'sa.json", h.stored_text(after_game))
        self.assertEqual(sorted(os.listdir(w.data_dir)),
                         [".lumo.lock", "default.json", "history", "kai'sa.json", "lumo.log",
                          "static-data"])
        # The after-game save kept what the console had saved.
        self.assertEqual(os.listdir(w.entry("history")), ["kai'sa.json"])
        self.assertEqual(h.read_file(w.entry("history/kai'sa.json")), kaisa)

        self.assertEqual(p.stdout(), [
            h.DATA_DIR_TEXT,
            h.BANNER,
            h.HELP_POINTER,
            h.NO_DEFAULT,
            h.saved_for("Kai'Sa"),
            "Successfully set keybindings for Kai'Sa",
            h.SAVED_FROM_CONSOLE,
            "Successfully set keybindings for Wukong (default)",
            "Successfully set keybindings for Kai'Sa",
            "Saved keybindings for Kai'Sa",
        ])
        self.assertEqual(p.count_log("loop failed"), 0)
        self.assertTrue(p.running())
        h.assert_log_file_is_the_log(self, w, p)
        h.assert_hygiene(self, w, p)


NOT_OPEN_SAVE = "The League client is not open. Nothing saved."
NOT_OPEN_APPLY = "The League client is not open. Nothing written."


class ClientComesAndGoes(E2E):
    def test_closed_at_start_every_line_is_answered_at_once(self):
        """The client is closed at start-up: the banner comes right after the data
        directory, and every line is answered within a second; a save and /apply say that
        the client is not open and write nothing."""
        w = self.world()
        w.put_entry("default.json", h.stored_text(h.input_settings()))
        p = w.start()
        p.wait_out(h.HELP_POINTER, timeout=TURN)
        self.assertEqual(p.stdout()[:3], [h.DATA_DIR_TEXT, h.BANNER, h.HELP_POINTER])
        p.wait_out(h.OPEN_CLIENT, timeout=TURN)
        lines = [("/help", "/help"), ("/list", "  default"),
                 ("/show default", "Key bindings saved for default:"),
                 ("Ahri", NOT_OPEN_SAVE), ("/apply default", NOT_OPEN_APPLY), ("", h.EMPTY_INPUT),
                 ("/delete nobody", "No key bindings are saved for nobody.")]
        for line, answer in lines:
            with self.subTest(line):
                started = time.monotonic()
                p.send(line + "\n")
                p.wait_until(lambda: any(answer in out for out in p.stdout()), timeout=TURN,
                             what="the answer to %r" % line)
                self.assertLess(time.monotonic() - started, 1.0 if h.DIVISOR > 1 else 20.0)
        self.assertFalse(os.path.exists(w.entry("ahri.json")))
        self.assertEqual(w.patches(), [])
        self.assertEqual(w.client.requests(), [])
        self.assertEqual(p.count_log("loop failed"), 0)
        self.assertTrue(p.running())
        h.assert_hygiene(self, w, p)

    def test_closed_at_start_opened_restarted_and_closed_again(self):
        """The client is closed at start-up, opens, restarts on a new port with a new
        token, and is closed again: the user is told again; the console is never rebuilt,
        and a line typed while the client is away is answered at once: it is not open."""
        w = self.world()
        w.client.set_phase("ChampSelect")
        p = w.start()

        p.wait_out(h.OPEN_CLIENT, timeout=TURN)
        self.assertEqual(sorted(p.stdout()),
                         sorted([h.DATA_DIR_TEXT, h.BANNER, h.HELP_POINTER, h.OPEN_CLIENT]))
        self.assertTrue(os.path.isdir(w.data_dir))
        w.show_client()
        p.wait_log(r"^Background loop started$", timeout=DISCOVERY)
        for args, stdin in w.stand_ins.calls():
            self.assertEqual(args, h.WMIC_ARGS)
            self.assertEqual(stdin, "/dev/null")

        p.send("Ahri\n")
        p.wait_out(h.saved_for("Ahri"), timeout=TURN)
        self.assert_entry(w, "ahri.json", h.stored_text(w.client.input_settings()))

        # Restart: the old address is refused at once (the client is not open), the reason
        # logged; once the background side has found the client again, the next save goes
        # through the new connection.
        old_port = w.client.port
        w.client.stop_serving()
        p.send("Aatrox\n")
        p.wait_out(NOT_OPEN_SAVE, timeout=TURN)
        p.wait_log(r"^console save failed: Error performing GetKeyBindings request: ",
                   timeout=TURN)
        self.assertFalse(os.path.exists(w.entry("aatrox.json")))
        w.restart_client()
        self.assertNotEqual(w.client.port, old_port)
        w.client.clear_requests()
        p.wait_log(r"^Background loop started$", count=2, timeout=DISCOVERY)
        w.client.set_input_settings(h.input_settings(evtCastSpell1="[F]"))
        p.send("Aatrox\n")
        p.wait_out(h.saved_for("Aatrox"), timeout=TURN)
        self.assert_entry(w, "aatrox.json", h.stored_text(w.client.input_settings()))
        requests = w.client.requests()
        self.assertTrue(requests)
        self.assertTrue(all(r["authorized"] for r in requests))
        self.assertEqual(p.count_out(h.OPEN_CLIENT), 1)

        # Closed again: the background side looks for it and tells the user once more.
        w.client.stop_serving()
        w.stand_ins.show_no_client()
        p.wait_out(h.OPEN_CLIENT, count=2, timeout=TURN)
        self.assertEqual(p.count_out(h.BANNER), 1)
        self.assertEqual(p.count_log("^ui loop failed"), 0)
        self.assertTrue(p.running())
        h.assert_hygiene(self, w, p)


class ChampionSelectFailures(E2E):
    def test_rejected_sends_then_recovery_then_game_through_game_start(self):
        """A champion the static data does not know is told once and skipped. Sends the
        client rejects are logged every turn and tried again; the first accepted one is
        told. The game then passes through "GameStart"."""
        w = self.world()
        own = h.stored_text(h.input_settings(evtCastSpell1="[1]", evtCastSpell2="[2]"))
        w.put_entry("ahri.json", own)
        w.client.set_phase("ChampSelect")
        w.client.set_champion("999999")  # newer than the static data
        w.client.set_patch_status("500 Internal Server Error")
        w.show_client()
        p = w.start()
        unknown = "Champion 999999 is not in the static data. Keybindings not adjusted."
        p.wait_out(unknown, timeout=TURN)
        self.wait_turns(p, "Champ select", 2)
        self.assertEqual(p.count_out(unknown), 1)
        self.assertEqual(w.patches(), [])

        w.client.set_champion("103")
        failed = r"^unable to set keybindings to champion Ahri$"
        p.wait_log(failed, count=2, timeout=TURN)
        w.client.set_patch_status("204 No Content")  # a success status, but not 200
        p.wait_log(failed, count=p.count_log(failed) + 2, timeout=TURN)
        self.assertEqual(p.count_out("Successfully set keybindings for Ahri"), 0)
        w.client.set_patch_status("200 OK")
        p.wait_out("Successfully set keybindings for Ahri", timeout=TURN)
        self.assertEqual(set(w.patches()), {own})
        self.assert_entry(w, "ahri.json", own)

        w.client.set_phase("GameStart")
        self.wait_turns(p, "Unknown", 1)
        w.client.set_phase("InProgress")
        self.wait_turns(p, "In progress", 1)
        after_game = h.input_settings(evtSmartCastSpell1="[Shift][q]", evtCastSpell4="[d]")
        w.client.set_input_settings(after_game)
        w.client.set_phase("Lobby")
        p.wait_out("Saved keybindings for Ahri", timeout=TURN)
        self.assertEqual(h.read_file(w.entry("ahri.json")), h.stored_text(after_game))
        self.assertEqual(p.stdout(), [h.DATA_DIR_TEXT, h.BANNER, h.HELP_POINTER, unknown,
                                      "Successfully set keybindings for Ahri",
                                      "Saved keybindings for Ahri"])
        self.assertEqual(p.count_log("loop failed"), 0)
        h.assert_hygiene(self, w, p)


class EndOfInput(E2E):
    def test_console_stops_for_good_background_goes_on(self):
        w = self.world()
        w.put_entry("default.json", h.stored_text(h.input_settings()))
        w.client.set_phase("ChampSelect")
        w.show_client()
        p = w.start()
        p.wait_out(h.BANNER, timeout=TURN)
        p.wait_log(r"^Background loop started$", timeout=TURN)
        p.send("Ahr")  # a name without its line end is not saved
        p.close_stdin()
        p.wait_log(r"^ui loop failed: ", timeout=TURN)
        listings = len(w.stand_ins.calls())

        w.client.set_champion("103")
        p.wait_out("Successfully set keybindings for Ahri (default)", timeout=TURN)
        self.wait_turns(p, "Champ select", 3)
        self.assertEqual(p.count_log(r"^ui loop failed: "), 1)
        self.assertEqual(p.count_out(h.BANNER), 1)
        self.assertEqual(len(w.stand_ins.calls()), listings, "the console side was rebuilt")
        self.assertFalse(os.path.exists(w.entry("ahr.json")))
        self.assertTrue(p.running())
        h.assert_hygiene(self, w, p)


class FatalStarts(E2E):
    """Failures while a side is built end the program with exit status 1 and one line;
    static data that cannot be had never does."""

    def run_to_exit(self, w, message):
        p = w.start()
        self.assertEqual(p.wait_exit(timeout=TURN), 1, p.transcript())
        p.wait_log(message, timeout=5)
        h.assert_hygiene(self, w, p)
        return p

    def test_settings_store_cannot_be_opened(self):
        """A plain file where the data directory belongs: the program never runs
        without its store."""
        w = self.world()
        w.show_client()
        os.makedirs(os.path.dirname(w.data_dir))
        with open(w.data_dir, "w") as f:
            f.write("not a directory")
        p = self.run_to_exit(w, "^unable to change into settings directory: .")
        self.assertEqual(p.stdout(), [h.DATA_DIR_TEXT])
        self.assertEqual(w.stand_ins.calls(), [])
        self.assertEqual(w.client.requests(), [])

    def run_without_champion_data(self, w, message):
        """No static data and nothing cached: the program keeps running, logs `message`
        at each paced try of the background setup, says once that champion data is
        unavailable, and the console side works."""
        p = w.start()
        p.wait_log(message, count=2, timeout=TURN)
        p.wait_out(h.BANNER, timeout=TURN)
        p.send("Ahri\n")
        p.wait_until(lambda: os.path.exists(w.entry("ahri.json")), TURN, "ahri.json")
        unavailable = [line for line in p.stdout()
                       if line.startswith("Champion data is unavailable (")]
        self.assertEqual(len(unavailable), 1, p.stdout())
        self.assertTrue(unavailable[0].endswith(
            "). Champion select is not handled until it can be downloaded."), unavailable[0])
        self.assertEqual(p.count_log("^Background loop started$"), 0)
        self.assertTrue(p.running())
        h.assert_hygiene(self, w, p)
        return p

    def test_static_data_unreachable(self):
        cases = [
            ("nothing listens", "versions", None),
            ("versions answered with an error page", "versions", "status:503"),
            ("versions connection closed", "versions", "close"),
            ("champion list answered with an error page", "champions", "status:500"),
        ]
        for name, resource, mode in cases:
            with self.subTest(name):
                w = self.world()
                w.show_client()
                if mode is None:
                    w.static_data.stop()
                    w.static_data = None
                else:
                    w.static_data.fail(resource, mode)
                line = ("^unable to get most recent datadragon version: ." if resource == "versions"
                        else "^unable to get champion map by key: .")
                self.run_without_champion_data(w, line)
                w.close()

    def test_static_data_certificate_not_trusted(self):
        """The static-data service is checked against the trusted authorities: a
        certificate signed by anyone else is refused."""
        for name, ca in [("no test authority", None), ("another authority", "client")]:
            with self.subTest(name):
                w = self.world()
                w.show_client()
                if ca is None:
                    del w.env["SSL_CERT_FILE"]
                else:
                    other = os.path.join(w.root, "other-ca")
                    os.makedirs(other)
                    w.env["SSL_CERT_FILE"] = h.fakeclient.make_certificates(other)[0]
                self.run_without_champion_data(
                    w, "^unable to get most recent datadragon version: .")
                self.assertEqual(w.static_data.requests, [])
                w.close()

    def test_failing_listing_never_ends_the_program(self):
        """A listing that fails is said once per outage and looked at again after each
        pause; once a listing works the client is found, and the program never ends."""
        not_found = 'exec: "%s": executable file not found in $PATH'
        cases = [
            ("wmic ends with a non-zero status", ["wmic"], ["wmic"],
             "exit status 3; " + not_found % "powershell"),
            ("neither wmic nor powershell", [], [],
             not_found % "wmic" + "; " + not_found % "powershell"),
            ("no wmic, powershell ends with a non-zero status", ["powershell"], ["powershell"],
             not_found % "wmic" + "; exit status 3"),
            ("both fail", ["wmic", "powershell"], ["wmic", "powershell"],
             "exit status 3; exit status 3"),
        ]
        for name, installed, failing, reason in cases:
            with self.subTest(name):
                w = self.world()
                w.env["PATH"] = w.stand_ins.bin  # nothing else to find
                if "wmic" not in installed:
                    w.stand_ins.remove("wmic")
                if "powershell" in installed:
                    w.stand_ins.install("powershell")
                for program in failing:
                    w.stand_ins.fail(program)
                p = w.start()
                told = ("Lumo cannot look for the League client (Unable to get current "
                        "windows processes: %s). It keeps trying." % reason)
                p.wait_out(told, timeout=TURN)
                logged = ("^error getting port and auth token: Unable to get current windows "
                          "processes: %s$" % re.escape(reason))
                p.wait_log(logged, count=3, timeout=TURN)
                self.assertTrue(p.running(), p.transcript())
                # The listing works again: the client is found.
                listed_by = "wmic" if "wmic" in installed else "powershell"
                if listed_by == "powershell":
                    w.stand_ins.install("powershell")
                for program in failing:
                    w.stand_ins.fail(program, failing=False)
                w.stand_ins.show_client(w.client.port, w.token, name=listed_by)
                p.wait_log(r"^Background loop started$", timeout=TURN)
                p.wait_out(h.BANNER, timeout=TURN)
                self.assertEqual(p.count_out(told), 1, p.transcript())
                self.assertTrue(p.running(), p.transcript())
                h.assert_hygiene(self, w, p)
                w.close()

    def test_powershell_lists_processes_when_wmic_is_missing(self):
        w = self.world()
        w.env["PATH"] = w.stand_ins.bin
        w.stand_ins.remove("wmic")
        w.stand_ins.install("powershell")
        w.stand_ins.show_client(w.client.port, w.token, name="powershell")
        p = w.start()
        p.wait_out(h.BANNER, timeout=TURN)
        p.wait_log(r"^Background loop started$", timeout=TURN)
        calls = w.stand_ins.calls("powershell")
        self.assertTrue(calls)
        args, stdin = calls[0]
        self.assertIn("-NoProfile", args)
        self.assertIn("-NonInteractive", args)
        self.assertIn("LeagueClientUx.exe", " ".join(args))
        self.assertEqual(stdin, "/dev/null")
        h.assert_hygiene(self, w, p)


def setLumo(path):
    global LUMO
    LUMO = path


if __name__ == "__main__":
    h.main(sys.modules[__name__], LUMO, setLumo)
