#!/usr/bin/env python3
"""End-to-end tests of the games of today's queues: a quick-mode round, whose champion
select lasts about a second between the ready check and the game start, and a game with
no champion select at all.

    python3 tests/e2e_quick_test.py --lumo build/tests/lumo_fast --divisor 50
"""

import os
import sys

import e2e_harness as h
import e2e_test

TURN = e2e_test.TURN
NO_LOCK = "Lumo saw no locked champion before this game. Keybindings not adjusted."


class QuickModes(e2e_test.E2E):
    def test_a_quick_round_is_applied_and_saved(self):
        """The program waits in matchmaking; the round's short champion select is seen,
        the default is written for Ahri, and the game's changed keys become her own
        entry."""
        w = self.world()
        default = h.stored_text(h.input_settings(evtCastSpell1="[1]", evtCastSpell2="[2]"))
        w.put_entry("default.json", default)
        w.client.set_phase("Matchmaking")
        w.show_client()
        p = w.start()
        self.wait_turns(p, "Matchmaking", 2)

        # A champion select of 5 s on the program's clock: shorter than its pause in
        # the lobby (10 s), ten times its pause in matchmaking.
        w.client.quick_round("103", h.scaled(5))
        p.wait_out("Successfully set keybindings for Ahri (default)", timeout=TURN)
        self.assertEqual(set(w.patches()), {default})
        self.wait_turns(p, "In progress", 1)
        after_game = h.input_settings(evtCastSpell1="[1]", evtCastSpell2="[2]",
                                      evtCastSpell4="[d]")
        w.client.set_input_settings(after_game)
        w.client.set_phase("EndOfGame")
        p.wait_out("Saved keybindings for Ahri", timeout=TURN)
        self.assert_entry(w, "ahri.json", h.stored_text(after_game))
        self.assertEqual(p.stdout(), [h.DATA_DIR_TEXT, h.BANNER, h.HELP_POINTER,
                                      "Successfully set keybindings for Ahri (default)",
                                      "Saved keybindings for Ahri"])
        self.assertEqual(p.count_log("loop failed"), 0)
        h.assert_hygiene(self, w, p)

    def test_an_unchanged_quick_round_keeps_the_default(self):
        w = self.world()
        default = h.stored_text(h.input_settings())
        w.put_entry("default.json", default)
        w.client.set_phase("ReadyCheck")
        w.show_client()
        p = w.start()
        self.wait_turns(p, "Unknown", 2)
        w.client.quick_round("103", h.scaled(5))
        p.wait_out("Successfully set keybindings for Ahri (default)", timeout=TURN)
        self.wait_turns(p, "In progress", 1)
        w.client.set_phase("Lobby")
        unchanged = "Key bindings for Ahri unchanged in the game; it keeps the default ones."
        p.wait_out(unchanged, timeout=TURN)
        self.assertFalse(os.path.exists(w.entry("ahri.json")))
        self.assertFalse(os.path.exists(w.entry("history/ahri.json")))
        self.assertEqual(p.count_out("Saved keybindings for Ahri"), 0)
        h.assert_hygiene(self, w, p)

    def test_a_game_without_champion_select_is_told_once(self):
        """No champion select before the game: told once for the game, nothing written,
        nothing saved; the next such game is told again."""
        w = self.world()
        w.put_entry("default.json", h.stored_text(h.input_settings()))
        w.client.set_phase("Lobby")
        w.show_client()
        p = w.start()
        self.wait_turns(p, "Lobby", 1)
        w.client.set_phase("GameStart")
        self.wait_turns(p, "Unknown", 2)
        w.client.set_phase("InProgress")
        self.wait_turns(p, "In progress", 3)
        w.client.set_phase("Lobby")
        self.wait_turns(p, "Lobby", 2)
        self.assertEqual(p.count_out(NO_LOCK), 1)

        w.client.set_phase("InProgress")
        p.wait_out(NO_LOCK, count=2, timeout=TURN)
        w.client.set_phase("Lobby")
        self.wait_turns(p, "Lobby", 2)
        self.assertEqual(p.stdout(), [h.DATA_DIR_TEXT, h.BANNER, h.HELP_POINTER, NO_LOCK,
                                      NO_LOCK])
        self.assertEqual(w.patches(), [])
        self.assertEqual(sorted(os.listdir(w.data_dir)),
                         [".lumo.lock", "default.json", "lumo.log", "static-data"])
        self.assertEqual(p.count_log("loop failed"), 0)
        h.assert_hygiene(self, w, p)


def setLumo(path):
    e2e_test.LUMO = path


if __name__ == "__main__":
    h.main(sys.modules[__name__], e2e_test.LUMO, setLumo)
