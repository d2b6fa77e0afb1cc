#!/usr/bin/env python3
"""End-to-end tests of champion data without the network: the built program as a real
process, with the fake client and a fake static-data service that goes down and comes
back. Same set-up as tests/e2e_test.py (whose base class and deadlines they share).

    python3 tests/e2e_offline_test.py --lumo build/tests/lumo_fast --divisor 50 [unittest arguments]
"""

import os
import re
import sys

import e2e_harness as h
import e2e_test

DISCOVERY = e2e_test.DISCOVERY
TURN = e2e_test.TURN
# The background setup is tried again after 1, 2, 4, ... up to 30 s while it fails.
RECOVERY = 90

NEWEST = e2e_test.newest_version()
FIXTURE_LIST = h.read_file(os.path.join(h.TESTDATA, "static-data", "champion-en_US-15.2.1.json"))
NOT_UPDATED = "Champion data could not be updated ("
USING = "). Using the champion list of version %s."
UNAVAILABLE = "Champion data is unavailable ("
NOT_HANDLED = "). Champion select is not handled until it can be downloaded."
STARTED = r"^Background loop started$"


def list_of(version):
    """The fixture's champion list as the service gives it for `version`: saying, as
    the real one does, that it is that version (a cached list is used only then)."""
    return FIXTURE_LIST.replace(b'"version":"15.2.1"', b'"version":"%s"' % version.encode(), 1)


SERVED_LIST = list_of(NEWEST)


def champion_path(version):
    return "/cdn/%s/data/en_US/champion.json" % version


class CachedLists(e2e_test.E2E):
    """A world whose static-data service serves the fixture's list as the newest version,
    with helpers for the cached lists."""

    def world(self, **options):
        w = super().world(**options)
        w.static_data.set_champions(body=SERVED_LIST, version=NEWEST)
        return w

    def cache_dir(self, w):
        return os.path.join(w.data_dir, "static-data")

    def cached(self, w, version):
        return os.path.join(self.cache_dir(w), "champion-%s.json" % version)

    def put_cached(self, w, version, data):
        os.makedirs(self.cache_dir(w), exist_ok=True)
        with open(self.cached(w, version), "wb") as f:
            f.write(data)

    def lines_starting(self, p, start):
        return [line for line in p.stdout() if line.startswith(start)]

    def wait_line_starting(self, p, start, timeout):
        p.wait_until(lambda: any(l.startswith(start) for l in p.stdout()), timeout,
                     "a line starting %r" % start)


class OfflineChampionData(CachedLists):
    def assert_champion_select_works(self, w, p, count=1, own=False):
        """Ahri locked with a default entry stored (and an entry of her own when `own`):
        her bindings are sent and told."""
        w.client.set_champion("103")
        line = "Successfully set keybindings for Ahri" + ("" if own else " (default)")
        p.wait_out(line, count=count, timeout=TURN)
        w.client.set_champion("0")

    def test_online_start_caches_then_offline_start_uses_the_cache(self):
        w = self.world()
        w.put_entry("default.json", h.stored_text(h.input_settings()))
        w.client.set_phase("ChampSelect")
        w.show_client()
        p = w.start()
        p.wait_log(STARTED, timeout=TURN)
        self.assertEqual([r["path"] for r in w.static_data.requests],
                         ["/api/versions.json", champion_path(NEWEST)])
        self.assertEqual(h.read_file(self.cached(w, NEWEST)), SERVED_LIST)
        self.assertEqual(os.listdir(self.cache_dir(w)), ["champion-%s.json" % NEWEST])
        self.assertEqual(sorted(os.listdir(w.data_dir)),
                         [".lumo.lock", "default.json", "lumo.log", "static-data"])

        # A client restart with the same newest version costs the version list only.
        w.static_data.reset_requests()
        w.restart_client()
        p.wait_log(STARTED, count=2, timeout=TURN)
        self.assertEqual([r["path"] for r in w.static_data.requests], ["/api/versions.json"])
        self.assert_champion_select_works(w, p)
        p.stop()

        # A second start with the service down uses the cached list.
        w.static_data.go_down()
        p = w.start()
        p.wait_log(STARTED, timeout=TURN)
        p.wait_log("^unable to get most recent datadragon version: Unable to get version list",
                   timeout=5)
        self.assert_champion_select_works(w, p)
        said = self.lines_starting(p, NOT_UPDATED)
        self.assertEqual(len(said), 1, p.stdout())
        self.assertTrue(said[0].endswith(USING % NEWEST), said[0])

        # Said once per run: a rebuild of the background side, still offline, says nothing.
        w.restart_client()
        p.wait_log(STARTED, count=2, timeout=TURN)
        self.assert_champion_select_works(w, p, count=2)
        self.assertEqual(len(self.lines_starting(p, NOT_UPDATED)), 1, p.stdout())
        self.assertEqual(h.read_file(self.cached(w, NEWEST)), SERVED_LIST)
        self.assertEqual(p.count_out(h.BANNER), 1)
        self.assertTrue(p.running())
        h.assert_hygiene(self, w, p)

    def test_no_cache_and_service_down_then_up_recovers_without_restart(self):
        w = self.world()
        w.put_entry("default.json", h.stored_text(h.input_settings()))
        w.client.set_phase("ChampSelect")
        w.show_client()
        w.static_data.go_down()
        p = w.start()
        self.wait_line_starting(p, UNAVAILABLE, timeout=TURN)
        # Tried again, paced, and said only once in the outage.
        p.wait_log("^unable to get most recent datadragon version: ", count=3, timeout=RECOVERY)
        said = self.lines_starting(p, UNAVAILABLE)
        self.assertEqual(len(said), 1, p.stdout())
        self.assertTrue(said[0].endswith(NOT_HANDLED), said[0])
        self.assertEqual(p.count_log(STARTED), 0)

        # The console side works meanwhile.
        p.wait_out(h.BANNER, timeout=TURN)
        p.send("Ahri\n")
        p.wait_until(lambda: os.path.exists(w.entry("ahri.json")), TURN, "ahri.json")
        self.assertEqual(h.read_file(w.entry("ahri.json")),
                         h.stored_text(w.client.input_settings()))

        # The service comes back: champion data is had without a restart.
        w.static_data.come_back()
        p.wait_log(STARTED, timeout=RECOVERY)
        self.assertEqual(h.read_file(self.cached(w, NEWEST)), SERVED_LIST)
        self.assert_champion_select_works(w, p, own=True)
        self.assertEqual(len(self.lines_starting(p, UNAVAILABLE)), 1)
        self.assertEqual(self.lines_starting(p, NOT_UPDATED), [])
        self.assertTrue(p.running())
        h.assert_hygiene(self, w, p)

    def test_corrupt_cached_lists_are_deleted(self):
        w = self.world()
        w.put_entry("default.json", h.stored_text(h.input_settings()))
        w.client.set_phase("ChampSelect")
        w.show_client()
        # The newest cached list says it is another version, the next is cut short, the
        # next one is empty; an older one is good.
        self.put_cached(w, "13.7.1", list_of("13.4.1"))
        self.put_cached(w, "13.6.1", list_of("13.6.1")[:1000])
        self.put_cached(w, "13.5.1", b"")
        self.put_cached(w, "13.4.1", list_of("13.4.1"))
        w.static_data.go_down()
        p = w.start()
        p.wait_log(STARTED, timeout=TURN)
        self.assert_champion_select_works(w, p)
        said = self.lines_starting(p, NOT_UPDATED)
        self.assertEqual(len(said), 1, p.stdout())
        self.assertTrue(said[0].endswith(USING % "13.4.1"), said[0])
        self.assertEqual(os.listdir(self.cache_dir(w)), ["champion-13.4.1.json"])
        self.assertEqual(p.count_log("^deleting the cached champion list of version 13.7.1: "
                                     "the list says it is version 13.4.1$"), 1)
        self.assertEqual(p.count_log("^deleting the cached champion list of version 13.6.1: "), 1)
        self.assertEqual(p.count_log("^deleting the cached champion list of version 13.5.1: "), 1)
        p.stop()

        # Online, a corrupt list of the newest version is replaced by a download.
        w.static_data.come_back()
        self.put_cached(w, NEWEST, b'{"data": {"Ahri": {"key": "103", "name": "Ah')
        p = w.start()
        p.wait_log(STARTED, timeout=TURN)
        self.assertEqual(h.read_file(self.cached(w, NEWEST)), SERVED_LIST)
        self.assertEqual(p.count_log("^deleting the cached champion list of version %s: " %
                                     NEWEST.replace(".", r"\.")), 1)
        self.assert_champion_select_works(w, p)
        self.assertEqual(self.lines_starting(p, NOT_UPDATED), [])
        h.assert_hygiene(self, w, p)

    def test_a_fifo_as_the_cached_list_is_replaced_by_a_download(self):
        w = self.world()
        w.put_entry("default.json", h.stored_text(h.input_settings()))
        w.client.set_phase("ChampSelect")
        w.show_client()
        os.makedirs(self.cache_dir(w), exist_ok=True)
        os.mkfifo(self.cached(w, NEWEST))  # no writer: a read that waits would never end
        p = w.start()
        p.wait_log(STARTED, timeout=TURN)
        self.assert_champion_select_works(w, p)
        self.assertEqual(p.count_log(
            "^deleting the cached champion list of version %s: read static-data/champion-%s"
            r"\.json: not a regular file$" % ((NEWEST.replace(".", r"\."),) * 2)), 1)
        self.assertEqual(h.read_file(self.cached(w, NEWEST)), SERVED_LIST)
        self.assertEqual(self.lines_starting(p, NOT_UPDATED), [])
        h.assert_hygiene(self, w, p)

    def test_a_fourth_version_prunes_the_oldest(self):
        w = self.world()
        w.client.set_phase("Lobby")
        w.show_client()
        for version in ("13.4.1", "13.6.1", "13.5.1"):
            self.put_cached(w, version, b'{"version": "%s", "data": {"Ahri": {"key": "103", '
                            b'"name": "Ahri"}}}' % version.encode())
        p = w.start()
        p.wait_log(STARTED, timeout=TURN)
        self.assertEqual(sorted(os.listdir(self.cache_dir(w))),
                         ["champion-13.5.1.json", "champion-13.6.1.json",
                          "champion-%s.json" % NEWEST])
        self.assertEqual(h.read_file(self.cached(w, NEWEST)), SERVED_LIST)
        h.assert_hygiene(self, w, p)


def adopted(typed, champion):
    return 'Key bindings saved as "%s" are now used for %s.' % (typed, champion)


class TypedEntries(CachedLists):
    """Entries saved under typed names go to their champion once champion data is had:
    at start from the cached list, before the console answers."""

    def test_typed_entries_are_renamed_at_start_from_the_cache(self):
        cases = [
            ("one typed entry", {"kaisa.json": b"typed"}, {"kai'sa.json": b"typed"},
             [adopted("kaisa", "Kai'Sa")]),
            ("a pair", {"kaisa.json": b"typed", "kai'sa.json": b"own"},
             {"kaisa.json": b"typed", "kai'sa.json": b"own"}, []),
            ("by id and by part of the name", {"monkeyking.json": b"m", "nunu.json": b"n"},
             {"wukong.json": b"m", "nunu & willump.json": b"n"},
             [adopted("monkeyking", "Wukong"), adopted("nunu", "Nunu & Willump")]),
        ]
        for name, before, after, lines in cases:
            with self.subTest(name):
                w = self.world()
                self.put_cached(w, NEWEST, SERVED_LIST)
                for file, data in before.items():
                    w.put_entry(file, data)
                p = w.start()
                p.wait_out(h.BANNER, timeout=DISCOVERY)
                out = p.stdout()
                # Told once each, before the banner.
                self.assertEqual(out[1:1 + len(lines)], lines, out)
                self.assertEqual([l for l in out if l.startswith("Key bindings saved as")], lines)
                for line in lines:
                    self.assertEqual(p.count_log("^" + re.escape(line) + "$"), 1, p.log())
                entries = {f: h.read_file(w.entry(f)) for f in os.listdir(w.data_dir)
                           if f.endswith(".json")}
                self.assertEqual(entries, after)
                h.assert_hygiene(self, w, p)
                p.stop()

    def test_an_adopted_entry_is_applied_in_champion_select(self):
        w = self.world()
        typed = h.stored_text(h.input_settings(evtCastSpell1="[j]"))
        self.put_cached(w, NEWEST, SERVED_LIST)
        w.put_entry("kaisa.json", typed)
        w.client.set_phase("ChampSelect")
        w.client.set_champion("145")
        w.show_client()
        p = w.start()
        p.wait_out("Successfully set keybindings for Kai'Sa", timeout=DISCOVERY)
        self.assertEqual(p.count_out(adopted("kaisa", "Kai'Sa")), 1)
        self.assertEqual(set(w.patches()), {typed})
        self.assertFalse(os.path.exists(w.entry("kaisa.json")))
        h.assert_hygiene(self, w, p)

    def test_a_typed_entry_is_renamed_once_a_list_is_downloaded(self):
        w = self.world()
        w.put_entry("kaisa.json", b"typed")
        w.client.set_phase("Lobby")
        w.show_client()
        p = w.start()
        p.wait_log(STARTED, timeout=DISCOVERY)
        p.wait_out(adopted("kaisa", "Kai'Sa"), timeout=TURN)
        self.assertEqual(h.read_file(w.entry("kai'sa.json")), b"typed")
        self.assertFalse(os.path.exists(w.entry("kaisa.json")))
        self.assertEqual(p.count_out(adopted("kaisa", "Kai'Sa")), 1)
        h.assert_hygiene(self, w, p)


def setLumo(path):
    e2e_test.LUMO = path


if __name__ == "__main__":
    h.main(sys.modules[__name__], e2e_test.LUMO, setLumo)
