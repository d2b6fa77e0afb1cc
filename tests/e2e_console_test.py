#!/usr/bin/env python3
"""End-to-end tests of the console: names typed by a player and the "/" commands, through
the built program as a real process against the fake client and the fake static-data
service (see e2e_harness.py).

    python3 tests/e2e_console_test.py --lumo build/tests/lumo_fast --divisor 50 [unittest arguments]
"""

import os
import sys
import unittest

import e2e_harness as h

LUMO = os.environ.get("LUMO_BIN", os.path.join(h.REPO, "build", "lumo"))


def entries(data_dir):
    """The files of the data directory, less the champion data cache, the earlier texts
    kept for /undo, the lock and the log."""
    return sorted(n for n in os.listdir(data_dir)
                  if n not in ("static-data", "history", ".lumo.lock", "lumo.log", "lumo.log.1"))


# Deadlines for one answer or one background turn; generous, and not what is tested.
TURN = 40

HELP = [
    "/help          shows these commands",
    "/list          lists the saved key bindings",
    "/show NAME     shows the key bindings saved for NAME as a table",
    "/apply NAME    writes the key bindings saved for NAME into the client now",
    "/delete NAME   deletes the key bindings saved for NAME",
    "/undo NAME     undoes the last change to the key bindings saved for NAME",
    'NAME           saves the client\'s current key bindings for NAME (or "default")',
]

# /show of the client's settings in testdata.
FIXTURE_TABLE = [
    "                                  Q           W           E           R",
    "cast                              [q]         [w]         [e]         [x]",
    "normal cast                       -           -           -           -",
    "self cast                         [Alt][q],   [Alt][w],   [Alt][e],   [Alt][r],",
    "smart cast                        -           -           -           [Shift][r]",
    "smart cast with indicator         [Shift][q]  [Shift][w]  [Shift][e]  -",
    "smart + self cast                 -           -           -           -",
    "smart + self cast with indicator  -           -           -           -",
]


class Console(unittest.TestCase):
    maxDiff = None

    def start(self, champions=True):
        """A world with the client open, and the program started in it; waits for the
        console and, with `champions`, for the champion data of the background side.
        Without `champions` the static data never answers, so no champion data is had."""
        w = h.World(LUMO)
        self.addCleanup(w.close)
        if os.environ.get("E2E_TRANSCRIPT"):
            # Under ctest, whose output is shown only when a test fails.
            self.addCleanup(lambda: [sys.stderr.write("\n%s\n%s" % (self.id(), p.transcript()))
                                     for p in w.programs])
        if not champions:
            w.static_data.fail("versions", "hang")
        w.show_client()
        p = w.start()
        p.wait_out(h.HELP_POINTER, timeout=TURN)
        if champions:
            p.wait_log(r"^Background loop started$", timeout=TURN)
        else:
            # The client is found (and its address published) before the version list
            # is asked for.
            p.wait_until(lambda: w.static_data.requests, timeout=TURN,
                         what="a request for the version list")
        self.assertEqual(p.stdout(), [h.DATA_DIR_TEXT, h.BANNER, h.HELP_POINTER])
        return w, p

    def ask(self, p, line, last_answer_line):
        """Sends `line` and waits for the last line of its answer (which must be new)."""
        count = p.count_out(last_answer_line) + 1
        p.send(line)
        p.wait_out(last_answer_line, count=count, timeout=TURN)

    def assert_clean(self, w, p):
        """No failed loop, no control character on standard output, and what holds for
        every run (no token anywhere, complete and stamped lines); still running."""
        self.assertEqual(p.count_log("loop failed"), 0)
        out = p.raw_stdout()
        self.assertFalse([b for b in out if b < 0x20 and b != 0x0A], "control bytes on stdout")
        h.assert_hygiene(self, w, p)
        self.assertTrue(p.running())


class ConsoleNames(Console):
    def test_names_resolve_to_the_entry_champion_select_reads(self):
        w, p = self.start()
        settings = h.stored_text(w.client.input_settings())

        self.ask(p, "kaisa\n", h.saved_for("Kai'Sa"))
        self.ask(p, "Kai Sa\r\n", h.saved_for("Kai'Sa"))
        self.ask(p, "nunu\n", h.saved_for("Nunu & Willump"))
        self.ask(p, "monkeyking\n", h.saved_for("Wukong"))
        self.ask(p, '" drmundo"\n', h.saved_for("Dr. Mundo"))
        self.ask(p, "DEFAULT\n", h.SAVED_FROM_CONSOLE)
        self.assertEqual(entries(w.data_dir),
                         ["default.json", "dr. mundo.json", "kai'sa.json",
                          "nunu & willump.json", "wukong.json"])
        for name in entries(w.data_dir):
            self.assertEqual(h.read_file(w.entry(name)), settings, name)

        # A typo saves nothing and asks nothing of the client; control characters in
        # what was typed come back escaped.
        w.client.clear_requests()
        self.ask(p, "ahrii\n", 'No champion is called "ahrii". Did you mean Ahri?')
        self.ask(p, "ka\n", 'No champion is called "ka". Did you mean Kai\'Sa, Kalista or Karma?')
        self.ask(p, "xyzzyq\n", 'No champion is called "xyzzyq". Nothing saved.')
        self.ask(p, "zed\x1b[2J\n", 'No champion is called "zed\\x1b[2J". Did you mean Zed?')
        self.assertEqual(w.client.requests(), [])
        self.assertFalse(os.path.exists(w.entry("ahri.json")))

        # What "kaisa" saved is what champion select sends for Kai'Sa.
        w.client.set_input_settings(h.input_settings(evtCastSpell1="[a]"))
        w.client.set_phase("ChampSelect")
        w.client.set_champion("145")
        p.wait_out("Successfully set keybindings for Kai'Sa", timeout=TURN)
        self.assertEqual(set(w.patches()), {settings})
        self.assert_clean(w, p)

    def test_without_champion_data_names_are_saved_as_typed(self):
        w, p = self.start(champions=False)
        self.ask(p, "kaisa\n", h.NOT_CHECKED)
        self.assertEqual(entries(w.data_dir), ["kaisa.json"])
        # A name the store refuses is answered, and the console goes on.
        refused = 'invalid champion name "../ahri": holds a path separator'
        self.ask(p, "../ahri\n", refused)
        self.ask(p, "/list\n", "  kaisa")
        self.assertEqual(p.stdout()[3:], [
            h.SAVED_FROM_CONSOLE, h.NOT_CHECKED, refused, "Key bindings are saved for:", "  kaisa",
        ])
        self.assertEqual(entries(w.data_dir), ["kaisa.json"])
        self.assertEqual(p.count_log(r"^Background loop started$"), 0)
        self.assert_clean(w, p)


class ConsoleCommands(Console):
    def test_list_show_apply_delete(self):
        w, p = self.start()
        # What is not an entry: the cache folder, the lock file, a temporary file.
        os.makedirs(os.path.join(w.data_dir, "static-data"), exist_ok=True)
        w.put_entry(os.path.join("static-data", "champion-15.2.1.json"), b"{}")
        w.put_entry(".lumo.lock", b"")
        w.put_entry(".lumo-1-1.tmp", b"{}")

        self.ask(p, "/help\n", HELP[-1])
        self.ask(p, "/list\n", "No key bindings saved yet.")
        kaisa = h.stored_text(w.client.input_settings())
        self.ask(p, "kaisa\n", h.saved_for("Kai'Sa"))
        changed = h.input_settings(evtCastSpell1="[a]")
        w.client.set_input_settings(changed)
        self.ask(p, "default\n", h.SAVED_FROM_CONSOLE)
        self.ask(p, "Zed\n", h.saved_for("Zed"))
        self.ask(p, "/list\n", "  zed")
        self.ask(p, "/show KAISA\n", FIXTURE_TABLE[-1])
        self.ask(p, "/apply kai sa\n", "Key bindings for Kai'Sa written into the client.")
        self.assertEqual(w.patches(), [kaisa])
        self.ask(p, "/delete kaisa\n", "Key bindings for Kai'Sa deleted.")
        self.assertFalse(os.path.exists(w.entry("kai'sa.json")))
        self.ask(p, "/delete kaisa\n", "No key bindings are saved for Kai'Sa.")
        self.ask(p, "/apply kaisa\n", "No key bindings are saved for Kai'Sa.")
        self.ask(p, "/show ahrii\n", 'No champion is called "ahrii". Did you mean Ahri?')
        self.ask(p, "/remove zed\n", 'Unknown command "/remove". Enter /help for the commands.')
        self.ask(p, "/list\n", "  zed")
        self.assertEqual(w.patches(), [kaisa])

        self.assertEqual(p.stdout()[3:], HELP + [
            "No key bindings saved yet.",
            h.saved_for("Kai'Sa"),
            h.SAVED_FROM_CONSOLE,
            h.saved_for("Zed"),
            "Key bindings are saved for:", "  default", "  kai'sa", "  zed",
            "Key bindings saved for Kai'Sa:"] + FIXTURE_TABLE + [
            "Key bindings for Kai'Sa written into the client.",
            "Key bindings for Kai'Sa deleted.",
            "No key bindings are saved for Kai'Sa.",
            "No key bindings are saved for Kai'Sa.",
            'No champion is called "ahrii". Did you mean Ahri?',
            'Unknown command "/remove". Enter /help for the commands.',
            "Key bindings are saved for:", "  default", "  zed",
        ])
        self.assertEqual(sorted(os.listdir(w.data_dir)),
                         [".lumo-1-1.tmp", ".lumo.lock", "default.json", "history", "lumo.log",
                          "static-data", "zed.json"])
        self.assertEqual(h.read_file(w.entry("default.json")), h.stored_text(changed))
        self.assert_clean(w, p)

    def test_entries_saved_before_names_were_checked(self):
        """Entries under other names (from earlier versions) are listed, shown, applied
        and deleted by the name the list shows."""
        w, p = self.start()
        own = h.stored_text(h.input_settings(evtCastSpell1="[1]"))
        w.put_entry("kaisa.json", own)
        w.put_entry("ahri.json", own)
        self.ask(p, "/list\n", "  kaisa")
        self.ask(p, "/show kaisa\n", FIXTURE_TABLE[-1])
        self.assertIn("cast                              [1]         [w]         [e]         [x]",
                      p.stdout())
        self.ask(p, "/apply kaisa\n", "Key bindings for kaisa written into the client.")
        self.ask(p, "/apply AHRI\n", "Key bindings for Ahri written into the client.")
        self.assertEqual(w.patches(), [own, own])
        self.ask(p, "/delete kaisa\n", "Key bindings for kaisa deleted.")
        self.assertEqual(entries(w.data_dir), ["ahri.json"])
        self.assert_clean(w, p)

    def test_after_the_client_closes_it_is_not_open(self):
        w, p = self.start()
        self.ask(p, "ahri\n", h.saved_for("Ahri"))
        w.stand_ins.show_no_client()
        w.client.stop_serving()
        self.ask(p, "zed\n", "The League client is not open. Nothing saved.")
        self.ask(p, "/apply ahri\n", "The League client is not open. Nothing written.")
        self.assertEqual(p.stdout()[-2:], ["The League client is not open. Nothing saved.",
                                           "The League client is not open. Nothing written."])
        self.assertEqual(entries(w.data_dir), ["ahri.json"])
        self.assertTrue(p.running())

    def test_apply_that_the_client_refuses_is_answered_with_its_reason(self):
        w, p = self.start()
        w.put_entry("default.json", h.stored_text(w.client.input_settings()))
        w.client.set_patch_status("500 Internal Server Error")
        self.ask(p, "/apply default\n", "Key bindings could not be written into the League "
                 "client (PatchKeyBindings response code is not 200: 500 Internal Server Error).")
        p.wait_log(r"^console apply failed: PatchKeyBindings response code is not 200: "
                   r"500 Internal Server Error$", timeout=TURN)
        self.assertEqual(p.count_out(h.HELP_POINTER), 1)
        w.client.set_patch_status("200 OK")
        self.ask(p, "/apply default\n", "Key bindings for default written into the client.")
        self.assertTrue(p.running())


def setLumo(path):
    global LUMO
    LUMO = path


if __name__ == "__main__":
    h.main(sys.modules[__name__], LUMO, setLumo)
