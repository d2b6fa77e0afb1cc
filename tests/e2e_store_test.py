#!/usr/bin/env python3
"""End-to-end tests of the data directory's one user, clean output and standard input:
the built program as real processes, with the fake client and the fake static-data
service. Same set-up as tests/e2e_test.py (whose base class and deadlines they share).

    python3 tests/e2e_store_test.py --lumo build/tests/lumo_fast --divisor 50 [unittest arguments]
"""

import json
import os
import subprocess
import sys
import threading

import e2e_harness as h
import e2e_test

DISCOVERY = e2e_test.DISCOVERY
TURN = e2e_test.TURN
ALREADY_RUNNING = "Lumo is already running."


class OneLumoPerFolder(e2e_test.E2E):
    def test_second_start_ends_and_leftovers_go(self):
        w = self.world()
        w.put_entry(".lumo-99999-0.tmp", b"half a write of an earlier run")
        w.put_entry("ahri.json", h.stored_text(h.input_settings()))
        w.show_client()
        first = w.start()
        first.wait_out(h.BANNER, timeout=DISCOVERY)
        first.wait_log(r"^Background loop started$", timeout=TURN)
        self.assertFalse(os.path.exists(w.entry(".lumo-99999-0.tmp")))
        self.assertTrue(os.path.exists(w.entry(".lumo.lock")))
        self.assertTrue(os.path.exists(w.entry("ahri.json")))

        # A second copy over the same folder: the line, status 1, nothing touched.
        w.put_entry(".lumo-1-0.tmp", b"a write of the first copy")
        listings = len(w.stand_ins.calls())
        second = w.start()
        self.assertEqual(second.wait_exit(timeout=TURN), 1, second.transcript())
        self.assertEqual(second.stdout(), [h.DATA_DIR_TEXT, ALREADY_RUNNING])
        # It never started: its log, which would begin once the folder was its own, is empty.
        self.assertEqual(second.log(), [])
        self.assertTrue(os.path.exists(w.entry(".lumo-1-0.tmp")))
        self.assertEqual(len(w.stand_ins.calls()), listings,
                         "the second copy looked for the client")
        self.assertTrue(first.running())

        # The lock ends with its process, however it ends.
        first.stop()
        third = w.start()
        third.wait_out(h.BANNER, timeout=DISCOVERY)
        self.assertEqual(third.count_out(ALREADY_RUNNING), 0)
        self.assertFalse(os.path.exists(w.entry(".lumo-1-0.tmp")))
        h.assert_hygiene(self, w, third)


class CleanOutput(e2e_test.E2E):
    def test_champion_name_with_controls_prints_one_escaped_line(self):
        forged = "Ahri\nSaved keybindings for Ahri\x1b[2J\x07"
        shown = "Ahri\\nSaved keybindings for Ahri\\x1b[2J\\x07"
        champions = json.loads(h.read_file(os.path.join(
            h.TESTDATA, "static-data", "champion-en_US-15.2.1.json")))
        champions["data"]["Ahri"]["name"] = forged
        w = self.world()
        w.static_data.set_champions(body=json.dumps(champions).encode("utf-8"))
        w.put_entry("default.json", h.stored_text(h.input_settings()))
        w.client.set_phase("ChampSelect")
        w.client.set_champion("103")
        w.show_client()
        p = w.start()
        p.wait_out("Successfully set keybindings for " + shown + " (default)", timeout=DISCOVERY)
        w.client.set_phase("InProgress")
        self.wait_turns(p, "In progress", 1)
        # A key changed in the game, so that the game makes her own entry.
        w.client.set_input_settings(h.input_settings(evtCastSpell4="[d]"))
        w.client.set_phase("Lobby")
        p.wait_out("Saved keybindings for " + shown, timeout=TURN)
        self.assertEqual(p.count_out("Saved keybindings for Ahri"), 0, p.transcript())
        self.assertNotIn(b"\x1b", p.raw_stdout() + p.raw_stderr())
        self.assertNotIn(b"\x07", p.raw_stdout() + p.raw_stderr())
        # The entry keeps the real name.
        self.assertTrue(os.path.exists(w.entry(forged.lower() + ".json")))
        h.assert_hygiene(self, w, p)

    def test_ten_megabyte_console_line_gives_a_short_answer(self):
        w = self.world()
        w.show_client()
        p = w.start()
        p.wait_out(h.BANNER, timeout=DISCOVERY)
        p.wait_log(r"^Background loop started$", timeout=TURN)
        name = "\x1b[31m" + "A" * (10 << 20)
        writer = threading.Thread(target=p.send, args=(name + "\n",), daemon=True)
        writer.start()
        # No champion is called that: the answer quotes the name escaped and cut.
        answer = 'No champion is called "\\x1b[31m%s...". Nothing saved.' % ("A" * 251)
        p.wait_out(answer, timeout=TURN)
        writer.join(TURN)
        for line in p.raw_stdout().splitlines() + p.raw_stderr().splitlines():
            self.assertLess(len(line), 1000)
        self.assertNotIn(b"\x1b", p.raw_stdout() + p.raw_stderr())
        h.assert_hygiene(self, w, p)


class OneStepBack(e2e_test.E2E):
    def ask(self, p, line, answer):
        count = p.count_out(answer) + 1
        p.send(line)
        p.wait_out(answer, count=count, timeout=TURN)

    def assert_texts(self, w, entry, kept):
        """The entry kai'sa.json and the text kept for it, byte for byte (None: no file)."""
        for path, want in ((w.entry("kai'sa.json"), entry),
                           (w.entry(os.path.join("history", "kai'sa.json")), kept)):
            got = h.read_file(path) if os.path.exists(path) else None
            self.assertEqual(got, want, path)

    def test_console_save_after_game_save_and_delete_are_undone_and_redone(self):
        w = self.world()
        client = w.client
        w.show_client()
        p = w.start()
        p.wait_out(h.BANNER, timeout=DISCOVERY)
        p.wait_log(r"^Background loop started$", timeout=TURN)
        back = "Key bindings for Kai'Sa put back as they were before the last change."
        self.ask(p, "/undo kaisa\n", "There is no earlier version of Kai'Sa to put back.")

        # A console save over an entry.
        first = h.stored_text(client.input_settings())
        self.ask(p, "kaisa\n", h.saved_for("Kai'Sa"))
        client.set_input_settings(h.input_settings(evtCastSpell1="[a]"))
        second = h.stored_text(client.input_settings())
        self.ask(p, "Kai Sa\n", h.saved_for("Kai'Sa"))
        self.assert_texts(w, second, first)
        self.ask(p, "/undo kaisa\n", back)
        self.assert_texts(w, first, second)
        self.ask(p, "/undo kaisa\n", back)
        self.assert_texts(w, second, first)

        # The after-game save.
        client.set_phase("ChampSelect")
        client.set_champion("145")
        p.wait_out("Successfully set keybindings for Kai'Sa", timeout=TURN)
        client.set_phase("InProgress")
        self.wait_turns(p, "In progress", 1)
        client.set_input_settings(h.input_settings(evtCastSpell3="[r]", evtCastSpell4="[e]"))
        after_game = h.stored_text(client.input_settings())
        client.set_phase("Lobby")
        p.wait_out("Saved keybindings for Kai'Sa", timeout=TURN)
        self.assert_texts(w, after_game, second)
        self.ask(p, "/undo kaisa\n", back)
        self.assert_texts(w, second, after_game)
        self.ask(p, "/undo kaisa\n", back)
        self.assert_texts(w, after_game, second)

        # A delete.
        self.ask(p, "/delete kaisa\n", "Key bindings for Kai'Sa deleted.")
        self.assert_texts(w, None, after_game)
        self.ask(p, "/undo kaisa\n", back)
        self.assert_texts(w, after_game, b"")
        self.ask(p, "/undo kaisa\n", back)
        self.assert_texts(w, None, after_game)
        self.ask(p, "/undo kaisa\n", back)
        self.assert_texts(w, after_game, b"")
        self.ask(p, "/list\n", "  kai'sa")
        self.assertEqual(p.stdout()[-2:], ["Key bindings are saved for:", "  kai'sa"])
        self.assertEqual(p.count_log("loop failed"), 0)
        self.assertTrue(p.running())
        h.assert_hygiene(self, w, p)


class WholeChanges(e2e_test.E2E):
    ask = OneStepBack.ask
    assert_texts = OneStepBack.assert_texts

    def started(self, w):
        w.show_client()
        p = w.start()
        p.wait_out(h.BANNER, timeout=DISCOVERY)
        p.wait_log(r"^Background loop started$", timeout=TURN)
        return p

    def test_a_change_that_fails_changes_nothing_and_says_so(self):
        w = self.world()
        kept = h.stored_text(h.input_settings(evtCastSpell1="[k]"))
        lux = h.stored_text(h.input_settings(evtCastSpell1="[l]"))
        # A folder where Ahri's entry should be: the save cannot replace it.
        os.makedirs(w.entry("ahri.json"))
        os.makedirs(w.entry("history"))
        w.put_entry(os.path.join("history", "ahri.json"), kept)
        # A kept text that is not key bindings.
        w.put_entry("lux.json", lux)
        w.put_entry(os.path.join("history", "lux.json"), b"\x7fELF\x00\x01\x02")
        p = self.started(w)
        self.ask(p, "ahri\n", 'Key bindings for "Ahri" not saved: Is a directory')
        self.assertTrue(os.path.isdir(w.entry("ahri.json")))
        self.assertEqual(h.read_file(w.entry(os.path.join("history", "ahri.json"))), kept)
        self.ask(p, "/undo ahri\n", 'Key bindings for "ahri" not put back: read ahri.json: '
                 "not a regular file")
        self.assertEqual(h.read_file(w.entry(os.path.join("history", "ahri.json"))), kept)
        self.ask(p, "/list\n", "  lux")
        self.assertEqual(p.stdout()[-3:], ["Key bindings are saved for:",
                                           "  ahri (cannot be read)", "  lux"])

        said = [l for l in p.stdout() if l.startswith('The earlier version of "Lux"')]
        self.assertEqual(said, [])
        p.send("/undo lux\n")
        p.wait_until(lambda: any(l.startswith('The earlier version of "lux" cannot be read (')
                                 for l in p.stdout()), TURN, "the answer")
        said = [l for l in p.stdout() if l.startswith('The earlier version of "lux"')]
        self.assertTrue(said[0].endswith("). Nothing changed."), said)
        self.assertEqual(h.read_file(w.entry("lux.json")), lux)
        self.assertTrue(p.running())
        h.assert_hygiene(self, w, p)

    def test_history_as_a_link_is_never_followed(self):
        w = self.world()
        outside = os.path.join(w.root, "outside")
        os.makedirs(outside)
        os.makedirs(w.data_dir, exist_ok=True)
        os.symlink(outside, w.entry("history"))
        first = h.stored_text(h.input_settings(evtCastSpell1="[f]"))
        w.put_entry("zed.json", first)
        p = self.started(w)
        self.ask(p, "zed\n", 'Key bindings for "Zed" not saved: keep history/zed.json: '
                 "history is a symbolic link, not a folder")
        self.assertEqual(h.read_file(w.entry("zed.json")), first)
        self.assertEqual(os.listdir(outside), [])
        self.assertTrue(p.running())
        h.assert_hygiene(self, w, p)

    def test_the_kept_text_of_an_adopted_entry_goes_with_it(self):
        w = self.world()
        first = h.stored_text(h.input_settings(evtCastSpell1="[1]"))
        second = h.stored_text(h.input_settings(evtCastSpell1="[2]"))
        w.put_entry("kaisa.json", second)
        os.makedirs(w.entry("history"))
        w.put_entry(os.path.join("history", "kaisa.json"), first)
        p = self.started(w)
        p.wait_out('Key bindings saved as "kaisa" are now used for Kai\'Sa.', timeout=TURN)
        back = "Key bindings for Kai'Sa put back as they were before the last change."
        self.ask(p, "/undo kaisa\n", back)
        self.assert_texts(w, first, second)
        self.assertFalse(os.path.exists(w.entry("kaisa.json")))
        # The entry /list shows under exactly that name.
        self.ask(p, "/undo kai'sa\n", back.replace("Kai'Sa", "kai'sa"))
        self.assert_texts(w, second, first)
        self.assertFalse(os.path.exists(w.entry("kaisa.json")))
        h.assert_hygiene(self, w, p)


class UnreadableEntries(e2e_test.E2E):
    def test_an_unreadable_entry_is_told_once_per_lock(self):
        """Champion select meets a corrupt entry: told once while the champion stays
        locked, logged with the champion and the file, nothing sent, the loop goes on;
        a new lock tells it again."""
        told = ("The key bindings saved for Ahri cannot be read (unable parse data file "
                "into champion key bindings: ")
        w = self.world()
        w.put_entry("default.json", h.stored_text(h.input_settings()))
        w.put_entry("ahri.json", b"{not json")
        w.client.set_phase("ChampSelect")
        w.client.set_champion("103")
        w.show_client()
        p = w.start()
        p.wait_log(r"^Background loop started$", timeout=DISCOVERY)
        p.wait_until(lambda: any(l.startswith(told) for l in p.stdout()), TURN, "the line")
        self.wait_turns(p, "Champ select", 5)
        said = [l for l in p.stdout() if l.startswith(told)]
        self.assertEqual(len(said), 1, p.stdout())
        self.assertTrue(said[0].endswith("). Keybindings not adjusted."), said[0])
        logged = r"^unable to read the key bindings saved for Ahri \(ahri\.json\): unable parse "
        self.assertEqual(p.count_log(logged), 1, p.log())
        self.assertEqual(p.count_log(r"^background loop failed"), 0, p.log())
        self.assertEqual(w.patches(), [])

        # Another lock, and Ahri again: told again.
        w.client.set_champion("0")
        self.wait_turns(p, "Champ select", 2)
        w.client.set_champion("103")
        p.wait_until(lambda: sum(1 for l in p.stdout() if l.startswith(told)) == 2, TURN,
                     "the line again")
        self.wait_turns(p, "Champ select", 3)
        self.assertEqual(sum(1 for l in p.stdout() if l.startswith(told)), 2, p.stdout())
        self.assertEqual(p.count_log(logged), 2, p.log())
        self.assertEqual(w.patches(), [])
        self.assertEqual(p.count_log(r"^Background loop started$"), 1)
        h.assert_hygiene(self, w, p)


class StandardInputFailure(e2e_test.E2E):
    def test_read_error_rebuilds_the_console_side(self):
        """A standard input whose every read fails (a directory) is not its end: the
        console side is rebuilt, paced, again and again."""
        w = self.world()
        w.show_client()
        stdin = os.open(w.root, os.O_RDONLY)
        real_popen = subprocess.Popen

        def popen(*args, **kwargs):
            kwargs["stdin"] = stdin
            return real_popen(*args, **kwargs)

        subprocess.Popen = popen
        try:
            p = w.start()
        finally:
            subprocess.Popen = real_popen
            os.close(stdin)
        # The harness closes the program's standard input pipe when it stops it.
        p.process.stdin = open(os.devnull, "wb")
        p.wait_log(r"^ui loop failed: unable to read standard input$", count=3,
                   timeout=DISCOVERY)
        self.assertEqual(p.count_log(r"end of standard input"), 0, p.transcript())
        # Each rebuild shows the banner again (standard output may trail the log a little).
        p.wait_out(h.BANNER, count=3, timeout=TURN)
        self.assertTrue(p.running())
        h.assert_hygiene(self, w, p)


def setLumo(path):
    e2e_test.LUMO = path


if __name__ == "__main__":
    h.main(sys.modules[__name__], e2e_test.LUMO, setLumo)
