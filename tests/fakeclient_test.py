#!/usr/bin/env python3
"""Checks the fake League client: what it serves, records and lets tests script."""

import base64
import http.client
import json
import os
import ssl
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fakeclient  # noqa: E402

TOKEN = "fake-token_0123"


def authorization(token):
    return "Basic " + base64.b64encode(("riot:" + token).encode()).decode()


class FakeClientTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ca, cert, key = fakeclient.test_certificates()
        cls.fake = fakeclient.FakeClient(TOKEN, cert, key)

    @classmethod
    def tearDownClass(cls):
        cls.fake.close()

    def setUp(self):
        self.fake.reset()
        self.tls = ssl.create_default_context(cafile=self.ca)

    def connect(self):
        connection = http.client.HTTPSConnection("127.0.0.1", self.fake.port, context=self.tls,
                                                 timeout=30)
        self.addCleanup(connection.close)
        return connection

    def call(self, connection, method, path, body=None, token=TOKEN):
        headers = {"Authorization": authorization(token)} if token is not None else {}
        connection.request(method, path, body=body, headers=headers)
        response = connection.getresponse()
        return response.status, response.reason, response.read()

    def test_serves_the_real_documents_by_default(self):
        c = self.connect()
        fixtures = fakeclient.FIXTURES_DIR
        cases = [
            (fakeclient.SESSION_PATH, "session-lobby.json"),
            (fakeclient.SETTINGS_PATH, "input-settings.json"),
        ]
        for path, fixture in cases:
            with self.subTest(path=path):
                with open(os.path.join(fixtures, fixture), "rb") as f:
                    self.assertEqual(self.call(c, "GET", path), (200, "OK", f.read()))
        # A client idle in a lobby has no champion select to answer for.
        with open(os.path.join(fixtures, "current-champion-none-404.json"), "rb") as f:
            self.assertEqual(self.call(c, "GET", fakeclient.CHAMPION_PATH),
                             (404, "Not Found", f.read()))
        self.fake.set_phase("ChampSelect")
        self.assertEqual(self.call(c, "GET", fakeclient.CHAMPION_PATH), (200, "OK", b"0"))

    def test_bad_or_missing_token_gets_401_with_an_error_document(self):
        c = self.connect()
        for token in ("wrong", None, TOKEN + "x"):
            with self.subTest(token=token):
                status, _, body = self.call(c, "GET", fakeclient.SESSION_PATH, token=token)
                self.assertEqual(status, 401)
                self.assertEqual(json.loads(body)["httpStatus"], 401)
        self.assertEqual([r["authorized"] for r in self.fake.requests()], [False] * 3)

    def test_keeps_the_connection_alive_and_records_requests(self):
        c = self.connect()
        self.call(c, "GET", fakeclient.CHAMPION_PATH)
        self.call(c, "PATCH", fakeclient.SETTINGS_PATH, body=b'{"GameEvents":{}}')
        log = self.fake.requests()
        self.assertEqual([(r["method"], r["path"], r["connection"]) for r in log],
                         [("GET", fakeclient.CHAMPION_PATH, log[0]["connection"]),
                          ("PATCH", fakeclient.SETTINGS_PATH, log[0]["connection"])])
        self.assertEqual(log[1]["body"], '{"GameEvents":{}}')
        self.assertIn(["Authorization", authorization(TOKEN)], log[1]["headers"])
        self.assertEqual(log[1]["version"], "HTTP/1.1")

    def test_patch_status_and_merge(self):
        c = self.connect()
        patch = b'{"GameEvents":{"evtCastSpell1":"[z]"}}'
        cases = [("200", 200, "OK", b"", True), ("204", 204, "No Content", b"", True),
                 ("200 Fine", 200, "Fine", b"{}", True),
                 ("500 Odd Reason", 500, "Odd Reason", b"oops", False)]
        for line, status, reason, answer, merged in cases:
            with self.subTest(line=line):
                self.fake.reset()
                self.fake.set_patch_status(line)
                self.fake.set_patch_body(answer)
                self.assertEqual(self.call(c, "PATCH", fakeclient.SETTINGS_PATH, patch),
                                 (status, reason, answer))
                settings = json.loads(self.fake.input_settings())
                self.assertEqual(settings["GameEvents"]["evtCastSpell1"],
                                 "[z]" if merged else "[q]")
                # Members the PATCH did not name are kept.
                self.assertEqual(settings["GameEvents"]["evtCastSpell2"], "[w]")
                self.assertIn("HUDEvents", settings)

    def test_scripted_documents(self):
        c = self.connect()
        self.fake.set_champion(b"null")
        self.fake.set_phase("ChampSelect")
        self.assertEqual(self.call(c, "GET", fakeclient.CHAMPION_PATH)[2], b"null")
        self.fake.set_session(b"", 404)
        self.assertEqual(self.call(c, "GET", fakeclient.SESSION_PATH), (404, "Not Found", b""))
        self.fake.set_phase("ChampSelect")
        body = self.call(c, "GET", fakeclient.SESSION_PATH)[2]
        self.assertEqual(json.loads(body)["phase"], "ChampSelect")
        self.fake.set_no_session()
        status, _, body = self.call(c, "GET", fakeclient.SESSION_PATH)
        self.assertEqual((status, json.loads(body)["httpStatus"]), (404, 404))

    def test_champion_is_answered_only_in_champion_select(self):
        c = self.connect()
        self.fake.set_champion(b"157")
        cases = [
            ("ChampSelect", None, 200),
            ("Lobby", None, 404),
            ("ReadyCheck", None, 404),
            ("GameStart", None, 404),
            ("", None, 404),
            (None, b"", 404),  # the client's "no session" answer
            (None, b'{"phase": 5}', 200),  # no phase text: the answer as set
            (None, b"{broken", 200),
        ]
        for phase, session, want in cases:
            with self.subTest(phase=phase, session=session):
                if session is None:
                    self.fake.set_phase(phase)
                else:
                    self.fake.set_session(session, 404 if session == b"" else 200)
                status, _, body = self.call(c, "GET", fakeclient.CHAMPION_PATH)
                self.assertEqual(status, want)
                if want == 404:
                    document = json.loads(body)
                    self.assertEqual((document["httpStatus"], document["message"]),
                                     (404, "No active delegate"))
                else:
                    self.assertEqual(body, b"157")

    def test_quick_round_passes_through_a_short_champion_select(self):
        """Read as Lumo reads it, every 50 ms: each phase in turn, the champion locked
        while champion select lasts, and the game left in progress."""
        c = self.connect()
        phases, champions = [], []
        done = threading.Event()

        def watch():
            while not done.is_set():
                phase = json.loads(self.call(c, "GET", fakeclient.SESSION_PATH)[2])["phase"]
                status, _, body = self.call(c, "GET", fakeclient.CHAMPION_PATH)
                if not phases or phases[-1] != phase:
                    phases.append(phase)
                champions.append(body if status == 200 else status)
                time.sleep(0.05)

        watcher = threading.Thread(target=watch)
        watcher.start()
        try:
            self.fake.quick_round("103", 0.5)
            time.sleep(0.2)
        finally:
            done.set()
            watcher.join()
        self.assertEqual([p for p in phases if p != "Lobby"],
                         ["ReadyCheck", "ChampSelect", "GameStart", "InProgress"])
        self.assertIn(b"103", champions)
        self.assertEqual(set(champions), {b"103", 404})
        self.assertEqual(champions[-1], 404)

    def test_close_fault_answers_nothing(self):
        self.fake.set_fault("close")
        with self.assertRaises((http.client.RemoteDisconnected, ConnectionError)):
            self.call(self.connect(), "GET", fakeclient.SESSION_PATH)
        self.assertEqual(len(self.fake.requests()), 1)

    def test_hostile_faults(self):
        """Silence after accepting, silence after the request, an endless answer (only
        for the path named), and the settings read answered with an error document."""
        self.fake.set_fault("silent-accept")
        connection = self.connect()
        connection.timeout = 0.5
        with self.assertRaises((TimeoutError, ssl.SSLError, OSError)):
            self.call(connection, "GET", fakeclient.SESSION_PATH)
        self.assertEqual(self.fake.requests(), [])

        self.fake.set_fault("silent")
        connection = self.connect()
        connection.timeout = 0.5
        with self.assertRaises(TimeoutError):
            self.call(connection, "GET", fakeclient.SESSION_PATH)
        self.assertEqual(len(self.fake.requests()), 1)

        self.fake.set_fault("endless", fakeclient.SESSION_PATH)
        c = self.connect()
        self.assertEqual(self.call(c, "GET", fakeclient.SETTINGS_PATH)[0], 200)
        c.request("GET", fakeclient.SESSION_PATH, headers={"Authorization": authorization(TOKEN)})
        response = c.getresponse()
        self.assertEqual((response.status, response.getheader("Transfer-Encoding")),
                         (200, "chunked"))
        first = response.read(3 << 20)
        self.assertTrue(first.startswith(b'{"phase":"xxx'))
        self.assertEqual(len(first), 3 << 20)
        c.close()

        self.fake.set_fault("none")
        self.fake.set_settings_error(503)
        status, _, body = self.call(self.connect(), "GET", fakeclient.SETTINGS_PATH)
        self.assertEqual((status, json.loads(body)["httpStatus"]), (503, 503))
        with self.assertRaises(ValueError):
            self.fake.set_fault("sometimes")

    def test_stop_cuts_connections_and_start_serves_a_new_token(self):
        c = self.connect()
        self.call(c, "GET", fakeclient.CHAMPION_PATH)
        self.fake.stop_serving()
        with self.assertRaises((http.client.RemoteDisconnected, ConnectionError, ssl.SSLError)):
            self.call(c, "GET", fakeclient.CHAMPION_PATH)
        self.fake.start_serving("new-token")
        try:
            c = self.connect()
            self.assertEqual(self.call(c, "GET", fakeclient.CHAMPION_PATH)[0], 401)
            self.assertEqual(self.call(c, "GET", fakeclient.SETTINGS_PATH, token="new-token")[0],
                             200)
        finally:
            self.fake.start_serving(TOKEN)


class ProcessTest(unittest.TestCase):
    def test_runs_as_a_process_driven_through_its_control_port(self):
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fakeclient.py")
        process = subprocess.Popen([sys.executable, script, "--token", TOKEN],
                                   stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
        try:
            word, port, control_port = process.stdout.readline().split()
            self.assertEqual(word, "ready")
            control = fakeclient.Control(int(control_port))
            self.assertEqual(control.state(), {"port": int(port),
                                               "controlPort": int(control_port),
                                               "serving": True})
            control.set_champion("157")
            control.set_phase("ChampSelect")
            control.stop_serving()
            self.assertFalse(control.state()["serving"])
            new_port = control.start_serving("other")
            self.assertEqual(control.state()["port"], new_port)
            tls = ssl._create_unverified_context()
            c = http.client.HTTPSConnection("127.0.0.1", new_port, context=tls, timeout=30)
            c.request("GET", fakeclient.CHAMPION_PATH,
                      headers={"Authorization": authorization("other")})
            self.assertEqual(c.getresponse().read(), b"157")
            self.assertEqual(len(control.requests()), 1)
            control.set_phase("Lobby")
            control.quick_round("145", 0.1)
            headers = {"Authorization": authorization("other")}
            c.request("GET", fakeclient.SESSION_PATH, headers=headers)
            self.assertEqual(json.loads(c.getresponse().read())["phase"], "InProgress")
            c.request("GET", fakeclient.CHAMPION_PATH, headers=headers)
            self.assertEqual(c.getresponse().status, 404)
            c.close()
            control.shutdown()
            self.assertEqual(process.wait(timeout=30), 0)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            process.stdout.close()


if __name__ == "__main__":
    unittest.main()
