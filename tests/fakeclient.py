#!/usr/bin/env python3
"""A fake League client for tests: the client's local HTTPS interface, scriptable.

It serves, over HTTPS on 127.0.0.1, the four requests that Lumo makes:

    GET   /lol-gameflow/v1/session              the session document
    GET   /lol-champ-select/v1/current-champion the locked champion's number
    GET   /lol-game-settings/v1/input-settings  the input-settings document
    PATCH /lol-game-settings/v1/input-settings  answered with the PATCH status

Every request must carry "Authorization: Basic " + base64("riot:" + token);
any other request is answered 401 with a JSON error document and is not
served. Unknown paths get 404 and other methods 405, both with a JSON error
document. Every answer is HTTP/1.1 with Content-Length, so connections are
kept alive; each connection is served by its own thread.

Defaults (restored by POST /reset), taken from testdata/client/:
    session         session-lobby.json, status 200 (a client idle in a lobby)
    champion        "0", status 200 (nothing locked)
As the client does, the current-champion request is answered only in champion
select: while the session served is the "no session" answer (status 404) or a
document whose "phase" is another text than "ChampSelect", it gets the client's
404 "No active delegate" (current-champion-none-404.json) whatever champion
answer is set. A session document without a "phase" text (a test's scripted
oddity) leaves the champion answer as set.
    input settings  input-settings.json, status 200
    PATCH answer    "200 OK", empty body
A PATCH answered with a 2xx status merges its JSON object body into the
input-settings document (objects member by member, other values replaced), as
the client applies the settings it is sent; so a later GET reads them back.

Every request to the API is recorded, in arrival order, with its method, path
(query included), HTTP version, headers (in order, as sent), body text, the
number of the TLS connection that carried it (1, 2, ... in accept order) and
whether it was authorized.

Running it:

    python3 tests/fakeclient.py --token TOKEN [--cert PEM --key PEM]
        [--port N] [--control-port N] [--fixtures DIR]

Without --cert/--key it uses the run's test certificates (tests/testcerts.py).
When ready it prints one line on standard output, "ready <port> <controlPort>",
and flushes it. SIGTERM, SIGINT or POST /shutdown end it cleanly (status 0).

Control API, plain HTTP on 127.0.0.1:<controlPort>, no authentication.
A "?status=N" query on the PUTs below sets the HTTP status served with the
document (default 200). Bodies are raw text. Answers are JSON; errors 400.

    GET    /state            {"port": N, "controlPort": M, "serving": bool}
    POST   /reset            defaults back, fault off, request log cleared
                             (token and port unchanged)
    PUT    /session          body: the session document, served as is
    PUT    /phase            body: a phase text; the session becomes the lobby
                             document with its "phase" set to that text
    POST   /no-session       the session answer becomes the client's own
                             "no session" answer (session-none-404.json, 404)
    PUT    /champion         body: the champion answer, e.g. "157" or "null"
    POST   /quick-round      body: a champion answer, optionally followed by a blank
                             and the seconds of champion select (default 1): plays
                             a round of the quick modes, where champions are picked
                             in the lobby: "ReadyCheck" for 0.2 s, "ChampSelect"
                             with that champion locked for the seconds given,
                             "GameStart" for 0.2 s, then "InProgress", which stays;
                             answers once the game is in progress
    PUT    /input-settings   body: the input-settings document
    GET    /input-settings   the current input-settings document (raw text)
    PUT    /patch-status     body: "204", or a code and reason: "500 Odd Reason"
    PUT    /patch-body       body: what the PATCH answer carries (default empty)
    PUT    /input-settings-error  body: a status, e.g. "503": the settings read
                             is answered with that status and the client's
                             JSON error document
    PUT    /fault            body: a mode, optionally followed by a blank and a
                             path; with a path, only requests for that path
                             get the fault. Modes:
                               none     normal answers
                               close    read each API request, then close the
                                        connection without an answer
                               silent   read each API request, never answer,
                                        hold the connection open
                               endless  answer 200 with a chunked body that
                                        never ends (cut after 1 GiB)
                               silent-accept  accept each TCP connection and
                                        never begin TLS (no path)
    GET    /requests         the request log: [{"method", "path", "version",
                             "headers": [[name, value], ...], "body",
                             "connection", "authorized"}, ...]
    DELETE /requests         clears the request log
    POST   /stop             stops serving the API: the port is closed and
                             every open connection is cut (a closed client)
    POST   /start            body: optional JSON {"token": T, "port": N};
                             serves the API again (port 0 or absent: a new
                             free port), answers {"port": N}
    POST   /shutdown         ends the process

Importing it: FakeClient runs the fake inside a Python test process (with the
same operations as methods), Control drives one that runs as a separate
process, and make_certificates() (from tests/testcerts.py) makes a CA and a
server certificate.
"""

import argparse
import base64
import http.client
import http.server
import json
import os
import select
import signal
import socket
import ssl
import sys
import threading
import time
import urllib.parse

from testcerts import make_certificates, test_certificates  # noqa: F401 (for importers)

FIXTURES_DIR = os.path.join(
    os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "testdata", "client")

SESSION_PATH = "/lol-gameflow/v1/session"
CHAMPION_PATH = "/lol-champ-select/v1/current-champion"
SETTINGS_PATH = "/lol-game-settings/v1/input-settings"

FAULTS = ("none", "close", "silent", "endless", "silent-accept")
# What an endless answer sends at most, so that the fake's own output stays bounded
# even when the reader never stops.
ENDLESS_CAP = 1 << 30


# How long a quick-mode round stays in "ReadyCheck" and in "GameStart".
QUICK_STEP = 0.2


def _read_fixture(fixtures, name):
    with open(os.path.join(fixtures, name), "rb") as f:
        return f.read()


def _merge(into, patch):
    """Merges JSON object `patch` into object `into`, member by member."""
    for name, value in patch.items():
        if isinstance(value, dict) and isinstance(into.get(name), dict):
            _merge(into[name], value)
        else:
            into[name] = value


def _compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False).encode("utf-8")


def _error_document(status, message):
    return _compact({"errorCode": "RPC_ERROR", "httpStatus": status,
                     "implementationDetails": {}, "message": message})


def _parse_status_line(text):
    """"204" -> (204, None); "500 Odd Reason" -> (500, "Odd Reason")."""
    code, _, reason = text.strip().partition(" ")
    number = int(code)
    if not 100 <= number <= 999:
        raise ValueError("status out of range: %r" % text)
    return number, (reason if reason else None)


class State:
    """What the fake serves and what it has seen; shared by every thread."""

    def __init__(self, token, fixtures):
        self.lock = threading.Lock()
        self.fixtures = fixtures
        self.token = token
        self.reset()

    def reset(self):
        with self.lock:
            self.session = (200, _read_fixture(self.fixtures, "session-lobby.json"))
            self.champion = (200, b"0")
            self.no_delegate = _read_fixture(self.fixtures, "current-champion-none-404.json")
            self.settings = (200, _read_fixture(self.fixtures, "input-settings.json"))
            self.patch_status = (200, None)
            self.patch_body = b""
            self.fault = ("none", None)
            self.requests = []

    def set_session(self, body, status=200):
        with self.lock:
            self.session = (status, _bytes(body))

    def set_phase(self, phase):
        document = json.loads(_read_fixture(self.fixtures, "session-lobby.json"))
        document["phase"] = phase
        self.set_session(_compact(document))

    def set_no_session(self):
        self.set_session(_read_fixture(self.fixtures, "session-none-404.json"), 404)

    def champion_answer(self):
        """(status, body) of the current-champion request, as the client answers it
        now: the champion answer set, or 404 "No active delegate" outside champion
        select. Called with the lock held."""
        status, session = self.session
        if status == 404:
            return 404, self.no_delegate
        try:
            phase = json.loads(session).get("phase")
        except (ValueError, AttributeError, UnicodeDecodeError, RecursionError):
            phase = None
        if isinstance(phase, str) and phase != "ChampSelect":
            return 404, self.no_delegate
        return self.champion

    def set_champion(self, body, status=200):
        with self.lock:
            self.champion = (status, _bytes(body))

    def set_input_settings(self, body, status=200):
        with self.lock:
            self.settings = (status, _bytes(body))

    def input_settings(self):
        with self.lock:
            return self.settings[1]

    def set_patch_status(self, line):
        parsed = _parse_status_line(str(line))
        with self.lock:
            self.patch_status = parsed

    def set_patch_body(self, body):
        with self.lock:
            self.patch_body = _bytes(body)

    def set_settings_error(self, status):
        self.set_input_settings(_error_document(int(status), "Service error"), int(status))

    def set_fault(self, mode, path=None):
        if mode not in FAULTS:
            raise ValueError("unknown fault %r" % mode)
        with self.lock:
            self.fault = (mode, path or None)

    def accept_fault(self):
        """The fault for a new connection, before any request: "silent-accept" or
        "none"."""
        with self.lock:
            return "silent-accept" if self.fault[0] == "silent-accept" else "none"

    def set_token(self, token):
        with self.lock:
            self.token = token

    def log(self):
        with self.lock:
            return list(self.requests)

    def clear_log(self):
        with self.lock:
            self.requests = []

    def authorized(self, header):
        with self.lock:
            want = "Basic " + base64.b64encode(("riot:" + self.token).encode()).decode()
        return header == want

    def record(self, entry):
        """Logs a request; returns the fault it gets."""
        with self.lock:
            self.requests.append(entry)
            mode, path = self.fault
            if path is not None and urllib.parse.urlsplit(entry["path"]).path != path:
                return "none"
            return mode

    def patch(self, body):
        """Applies a PATCH; returns (status, reason, answer body)."""
        with self.lock:
            status, reason = self.patch_status
            if 200 <= status < 300:
                try:
                    patch = json.loads(body)
                    current = json.loads(self.settings[1])
                    if isinstance(patch, dict) and isinstance(current, dict):
                        _merge(current, patch)
                        self.settings = (self.settings[0], _compact(current))
                except ValueError:
                    pass
            return status, reason, self.patch_body


def _bytes(body):
    if isinstance(body, bytes):
        return body
    if isinstance(body, int) and not isinstance(body, bool):
        return str(body).encode()
    return str(body).encode()


class _ApiHandler(http.server.BaseHTTPRequestHandler):
    """The client's API, one thread per TLS connection."""

    protocol_version = "HTTP/1.1"

    def version_string(self):
        return "FakeLeagueClient"

    def setup(self):
        server = self.server
        with server.connections_lock:
            server.connection_count += 1
            self.connection_number = server.connection_count
        # Headers and body go out in separate writes; without this, the second one
        # waits for the peer's delayed acknowledgement.
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if server.state.accept_fault() == "silent-accept":
            _hold(self.request, server.stopping)
            raise ConnectionAbortedError("silent after accepting")
        # The handshake runs here, in this connection's own thread.
        self.request = server.tls.wrap_socket(self.request, server_side=True)
        with server.connections_lock:
            server.connections.add(self.request)
            cut = server.cut
        if cut:
            # The port closed while this connection was being set up: cut it too, so
            # that no connection outlives the server it came to.
            socket.socket.shutdown(self.request, socket.SHUT_RDWR)
        super().setup()

    def finish(self):
        try:
            super().finish()
        finally:
            with self.server.connections_lock:
                self.server.connections.discard(self.request)
            # The server closes only the plain socket it accepted, which the
            # TLS socket has taken over; so close the TLS socket here.
            self.request.close()

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def _body(self):
        length = self.headers.get("Content-Length")
        if length is not None:
            return self.rfile.read(int(length))
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            data = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0], 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return data
                data += self.rfile.read(size)
                self.rfile.readline()
        return b""

    def _answer(self, status, body, reason=None):
        self.send_response(status, reason)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def _endless(self):
        """A 200 answer whose chunked body, the start of a JSON object with an endless
        string, goes on until the reader stops, the API stops or ENDLESS_CAP is sent."""
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        start = b'{"phase":"'
        self.wfile.write(b"%x\r\n%s\r\n" % (len(start), start))
        chunk = b"x" * 65536
        framed = b"%x\r\n%s\r\n" % (len(chunk), chunk)
        sent = 0
        while sent < ENDLESS_CAP and not self.server.stopping.is_set():
            self.wfile.write(framed)
            sent += len(chunk)

    def _serve(self):
        state = self.server.state
        body = self._body()
        authorized = state.authorized(self.headers.get("Authorization"))
        fault = state.record({
            "method": self.command,
            "path": self.path,
            "version": self.request_version,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": body.decode("utf-8", "replace"),
            "connection": self.connection_number,
            "authorized": authorized,
        })
        if fault == "close":
            self.close_connection = True
            return
        if fault == "silent":
            self.close_connection = True
            _hold(self.request, self.server.stopping)
            return
        if fault == "endless":
            self.close_connection = True
            self._endless()
            return
        if not authorized:
            self._answer(401, _error_document(401, "Unauthorized"))
            return
        path = urllib.parse.urlsplit(self.path).path
        with state.lock:
            documents = {SESSION_PATH: state.session, CHAMPION_PATH: state.champion_answer(),
                         SETTINGS_PATH: state.settings}
        if path not in documents:
            self._answer(404, _error_document(404, "Invalid URI format"))
        elif self.command == "GET":
            status, document = documents[path]
            self._answer(status, document)
        elif self.command == "PATCH" and path == SETTINGS_PATH:
            status, reason, answer = state.patch(body)
            self._answer(status, answer, reason)
        else:
            self._answer(405, _error_document(405, "Method not allowed"))

    do_GET = _serve
    do_PATCH = _serve
    do_POST = _serve
    do_PUT = _serve
    do_DELETE = _serve


def _hold(sock, stopping):
    """Keeps a connection open without a word until the peer closes it or `stopping`
    is set; whatever the peer sends is read and dropped."""
    while not stopping.is_set():
        try:
            readable, _, _ = select.select([sock], [], [], 0.05)
            if readable and not sock.recv(65536):
                return
        except ssl.SSLWantReadError:
            continue
        except (OSError, ValueError):
            return


class _ApiServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port, state, tls):
        self.stopping = threading.Event()
        self.state = state
        self.tls = tls
        self.connections = set()
        self.connections_lock = threading.Lock()
        self.connection_count = 0
        self.cut = False
        super().__init__(("127.0.0.1", port), _ApiHandler)

    def handle_error(self, request, client_address):
        # Handshake failures and cut connections are the peers' business.
        error = sys.exc_info()[1]
        if isinstance(error, (ssl.SSLError, ConnectionError, OSError)):
            return
        super().handle_error(request, client_address)

    def cut_connections(self):
        with self.connections_lock:
            self.cut = True
            connections = list(self.connections)
        for connection in connections:
            try:
                socket.socket.shutdown(connection, socket.SHUT_RDWR)
            except OSError:
                pass


class FakeClient:
    """The fake client inside this process: API server plus control server."""

    def __init__(self, token, certfile=None, keyfile=None, port=0, control_port=0,
                 fixtures=FIXTURES_DIR):
        if certfile is None or keyfile is None:
            _, certfile, keyfile = test_certificates()
        self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.tls.load_cert_chain(certfile, keyfile)
        self.tls.set_alpn_protocols(["http/1.1"])
        self.state = State(token, fixtures)
        self._lock = threading.Lock()
        self._api = None
        self._api_thread = None
        self._stopped = threading.Event()
        self._control = _ControlServer(control_port, self)
        self._control_thread = threading.Thread(target=self._control.serve_forever,
                                                args=(0.05,), daemon=True)
        self._control_thread.start()
        self.start_serving(port=port)

    @property
    def port(self):
        with self._lock:
            return self._api.server_address[1] if self._api else None

    @property
    def control_port(self):
        return self._control.server_address[1]

    def serving(self):
        with self._lock:
            return self._api is not None

    def start_serving(self, token=None, port=0):
        """Serves the API (again), with a new token when one is given."""
        self.stop_serving()
        if token is not None:
            self.state.set_token(token)
        api = _ApiServer(port, self.state, self.tls)
        thread = threading.Thread(target=api.serve_forever, args=(0.05,), daemon=True)
        thread.start()
        with self._lock:
            self._api, self._api_thread = api, thread
        return api.server_address[1]

    def stop_serving(self):
        """Closes the API port and cuts every open connection."""
        with self._lock:
            api, thread = self._api, self._api_thread
            self._api = self._api_thread = None
        if api is None:
            return
        api.stopping.set()
        api.shutdown()
        api.server_close()
        api.cut_connections()
        thread.join()

    def close(self):
        self.stop_serving()
        self._control.shutdown()
        self._control.server_close()
        self._control_thread.join()
        self._stopped.set()

    def request_shutdown(self):
        self._stopped.set()

    def wait(self):
        while not self._stopped.wait(0.05):
            pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # The scripting operations, also reachable through the control API.
    def reset(self):
        self.state.reset()

    def set_session(self, body, status=200):
        self.state.set_session(body, status)

    def set_phase(self, phase):
        self.state.set_phase(phase)

    def set_no_session(self):
        self.state.set_no_session()

    def set_champion(self, body, status=200):
        self.state.set_champion(body, status)

    def set_input_settings(self, body, status=200):
        self.state.set_input_settings(body, status)

    def quick_round(self, champion, seconds=1.0):
        """A round of the quick modes: "ReadyCheck", a champion select of `seconds`
        with `champion` locked throughout, "GameStart", then "InProgress" (which
        stays). Returns once the game is in progress."""
        self.state.set_phase("ReadyCheck")
        time.sleep(QUICK_STEP)
        self.state.set_champion(champion)
        self.state.set_phase("ChampSelect")
        time.sleep(seconds)
        self.state.set_phase("GameStart")
        time.sleep(QUICK_STEP)
        self.state.set_phase("InProgress")

    def input_settings(self):
        return self.state.input_settings()

    def set_patch_status(self, line):
        self.state.set_patch_status(line)

    def set_patch_body(self, body):
        self.state.set_patch_body(body)

    def set_settings_error(self, status):
        self.state.set_settings_error(status)

    def set_fault(self, mode, path=None):
        self.state.set_fault(mode, path)

    def requests(self):
        return self.state.log()

    def clear_requests(self):
        self.state.clear_log()


class _ControlHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def version_string(self):
        return "FakeLeagueClientControl"

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def _reply(self, status, body, content_type="application/json"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def _handle(self):
        fake = self.server.fake
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length)
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        status = int(query.get("status", ["200"])[0])
        route = (self.command, url.path)
        ok = b"{}"
        try:
            if route == ("GET", "/state"):
                ok = json.dumps({"port": fake.port, "controlPort": fake.control_port,
                                 "serving": fake.serving()}).encode()
            elif route == ("POST", "/reset"):
                fake.reset()
            elif route == ("PUT", "/session"):
                fake.set_session(body, status)
            elif route == ("PUT", "/phase"):
                fake.set_phase(body.decode("utf-8"))
            elif route == ("POST", "/no-session"):
                fake.set_no_session()
            elif route == ("PUT", "/champion"):
                fake.set_champion(body, status)
            elif route == ("POST", "/quick-round"):
                champion, _, seconds = body.decode("ascii").strip().partition(" ")
                fake.quick_round(champion, float(seconds) if seconds.strip() else 1.0)
            elif route == ("PUT", "/input-settings"):
                fake.set_input_settings(body, status)
            elif route == ("GET", "/input-settings"):
                ok = fake.input_settings()
            elif route == ("PUT", "/patch-status"):
                fake.set_patch_status(body.decode("ascii"))
            elif route == ("PUT", "/patch-body"):
                fake.set_patch_body(body)
            elif route == ("PUT", "/input-settings-error"):
                fake.set_settings_error(body.decode("ascii").strip())
            elif route == ("PUT", "/fault"):
                mode, _, path = body.decode("ascii").strip().partition(" ")
                fake.set_fault(mode, path.strip() or None)
            elif route == ("GET", "/requests"):
                ok = json.dumps(fake.requests()).encode()
            elif route == ("DELETE", "/requests"):
                fake.clear_requests()
            elif route == ("POST", "/stop"):
                fake.stop_serving()
            elif route == ("POST", "/start"):
                options = json.loads(body) if body.strip() else {}
                port = fake.start_serving(options.get("token"), int(options.get("port") or 0))
                ok = json.dumps({"port": port}).encode()
            elif route == ("POST", "/shutdown"):
                self._reply(200, ok)
                fake.request_shutdown()
                return
            else:
                self._reply(404, json.dumps({"error": "no such control"}).encode())
                return
        except (ValueError, OSError) as e:
            self._reply(400, json.dumps({"error": str(e)}).encode())
            return
        self._reply(200, ok)

    do_GET = _handle
    do_PUT = _handle
    do_POST = _handle
    do_DELETE = _handle


class _ControlServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port, fake):
        self.fake = fake
        super().__init__(("127.0.0.1", port), _ControlHandler)


class Control:
    """Drives a fake client that runs as a separate process, by its control port."""

    def __init__(self, control_port):
        self.control_port = control_port

    def _call(self, method, path, body=b""):
        connection = http.client.HTTPConnection("127.0.0.1", self.control_port, timeout=30)
        try:
            connection.request(method, path, body=_bytes(body))
            response = connection.getresponse()
            data = response.read()
            if response.status != 200:
                raise RuntimeError("fake client control %s %s: %d %s" %
                                   (method, path, response.status, data.decode()))
            return data
        finally:
            connection.close()

    def state(self):
        return json.loads(self._call("GET", "/state"))

    def reset(self):
        self._call("POST", "/reset")

    def set_session(self, body, status=200):
        self._call("PUT", "/session?status=%d" % status, body)

    def set_phase(self, phase):
        self._call("PUT", "/phase", phase.encode())

    def set_no_session(self):
        self._call("POST", "/no-session")

    def set_champion(self, body, status=200):
        self._call("PUT", "/champion?status=%d" % status, body)

    def set_input_settings(self, body, status=200):
        self._call("PUT", "/input-settings?status=%d" % status, body)

    def quick_round(self, champion, seconds=1.0):
        self._call("POST", "/quick-round", "%s %s" % (champion, seconds))

    def input_settings(self):
        return self._call("GET", "/input-settings")

    def set_patch_status(self, line):
        self._call("PUT", "/patch-status", str(line))

    def set_patch_body(self, body):
        self._call("PUT", "/patch-body", body)

    def set_settings_error(self, status):
        self._call("PUT", "/input-settings-error", str(status))

    def set_fault(self, mode, path=None):
        self._call("PUT", "/fault", mode if path is None else "%s %s" % (mode, path))

    def requests(self):
        return json.loads(self._call("GET", "/requests"))

    def clear_requests(self):
        self._call("DELETE", "/requests")

    def stop_serving(self):
        self._call("POST", "/stop")

    def start_serving(self, token=None, port=0):
        options = {"port": port}
        if token is not None:
            options["token"] = token
        return json.loads(self._call("POST", "/start", json.dumps(options)))["port"]

    def shutdown(self):
        self._call("POST", "/shutdown")


def main(argv=None):
    parser = argparse.ArgumentParser(description="A fake League client for tests.")
    parser.add_argument("--token", required=True, help="the access token the API accepts")
    parser.add_argument("--cert", help="server certificate (PEM)")
    parser.add_argument("--key", help="its private key (PEM)")
    parser.add_argument("--port", type=int, default=0, help="API port (0: a free one)")
    parser.add_argument("--control-port", type=int, default=0,
                        help="control port (0: a free one)")
    parser.add_argument("--fixtures", default=FIXTURES_DIR,
                        help="folder of the default documents")
    args = parser.parse_args(argv)

    fake = FakeClient(args.token, args.cert, args.key, args.port, args.control_port,
                      args.fixtures)
    signal.signal(signal.SIGTERM, lambda *_: fake.request_shutdown())
    signal.signal(signal.SIGINT, lambda *_: fake.request_shutdown())
    print("ready %d %d" % (fake.port, fake.control_port), flush=True)
    fake.wait()
    fake.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
