#!/usr/bin/env python3
"""A fake of the publisher's static-data service, over HTTPS on 127.0.0.1.

It serves the two resources the program reads:

  GET /api/versions.json                         the versions list
  GET /cdn/<version>/data/en_US/champion.json    the champion list of one version

By default the bodies are the real documents in testdata/static-data/: the
versions list as served, and the 15.2.1 champion list for every version. Any
other path answers 404 with a small HTML page. Only GET is served.

The server certificate is signed by the test certificate authority of the run
(tests/testcerts.py), or by one made in or reused from --cert-dir. Clients
trust it by pointing SSL_CERT_FILE at the CA file that the server reports.

Run as a program:

  python3 tests/fakedatadragon.py [options]

  --port N                  listen port (default 0: any free port)
  --cert-dir DIR            where ca.pem, server.pem and server.key live; they
                            are made when missing (default: the run's set)
  --versions FILE           body of api/versions.json
  --versions-body TEXT      body of api/versions.json, given literally
  --champions FILE          champion list body for every version
  --champions-body TEXT     champion list body for every version, given literally
  --champions-for V=FILE    champion list body for version V only (repeatable)
  --fail RESOURCE=MODE      make a resource fail; RESOURCE is "versions" or
                            "champions"; MODE is "close" (the connection is
                            closed without an answer), "hang" (no answer until
                            the client gives up), "status:CODE" (an HTML
                            error page with that status), "code:CODE" (the
                            resource's own body, with that status), or
                            "redirect:CODE:URL" (an empty answer with status
                            CODE, one of 301, 302, 303, 307, 308, sending the
                            client to URL) (repeatable)
  --down                    the service is down: nothing listens on its port, so
                            connections are refused (until the state is changed
                            again without --down)
  --log FILE                append one JSON line per request:
                            {"method": ..., "path": ..., "headers": {...}}
  --exit-on-eof             stop when standard input ends
  --control-stdin           take control lines on standard input (see below);
                            stop when it ends

When it listens it prints one JSON line on standard output and flushes it:

  {"url": "https://127.0.0.1:PORT/", "port": PORT, "ca": "/path/to/ca.pem"}

It runs until it gets SIGTERM or SIGINT; with --exit-on-eof or --control-stdin
it also stops when its standard input reaches end of file (so a parent that
holds a pipe to its standard input stops it by closing the pipe, or by dying).

With --control-stdin each line of standard input is a JSON array of the
options above that shape the answers (--versions, --versions-body,
--champions, --champions-body, --champions-for, --fail, --down, --log). The
fake goes back to the state it started in (listening again if it was down),
forgets the requests it recorded, applies the options, and answers one line:
"ok", or "error: " and what was wrong. So one running fake serves a whole
table of cases. The line "served" (a JSON text) changes nothing and is
answered with what was served since the last reset, as one JSON line:
{"requests": N, "bytes": N}.

While it runs it can be scripted over the same HTTPS port (these paths are the
fake's own; the real service has nothing like them):

  POST /__fake/script   a JSON object with any of
                          "versions": {"body": TEXT} | {"file": PATH} |
                                      {"fail": MODE}
                          "champions": same shape, for every version
                          "champions_for": {VERSION: same shape, ...}
                        "fail": null clears a failure.
  GET  /__fake/requests the requests served so far, as a JSON array
  GET  /__fake/served   how many requests were served and how many body bytes
                        were sent for them: {"requests": N, "bytes": N}
  POST /__fake/reset    forget the recorded requests

Every recorded request is {"method", "path", "headers", "time", "bytes"}:
"time" is when it arrived (time.time()), "bytes" the length of the body sent
for it (0 when the fake answered nothing). Requests to /__fake/ are not
recorded. Going down closes the port, so the HTTP paths above cannot bring
the fake back: that is done from Python or with a control line.

Used from Python (import tests/fakedatadragon.py as a module):

  with FakeDataDragon() as fake:
      os.environ["LUMO_DATA_DRAGON_URL"] = fake.url
      os.environ["SSL_CERT_FILE"] = fake.ca_file
      fake.set_versions(body=b'["1.0.0"]')
      fake.fail("champions", "close")
      fake.go_down()     # connections refused ...
      fake.come_back()   # ... until it listens again on the same port
      ...
      fake.requests  # list of {"method", "path", "headers", "time", "bytes"}
      fake.served    # {"requests": N, "bytes": N}

Python 3 standard library only, plus the openssl command line.
"""

import argparse
import http.server
import json
import os
import re
import signal
import socket
import ssl
import sys
import threading
import time

from testcerts import make_certificates, test_certificates

HERE = os.path.dirname(os.path.abspath(__file__))
STATIC_DATA = os.path.join(os.path.dirname(HERE), "testdata", "static-data")
DEFAULT_VERSIONS = os.path.join(STATIC_DATA, "versions.json")
DEFAULT_CHAMPIONS = os.path.join(STATIC_DATA, "champion-en_US-15.2.1.json")

CHAMPION_PATH = re.compile(r"^/cdn/([^/]+)/data/en_US/champion\.json$")
FAIL_MODES = re.compile(r"^(close|hang|(status|code):[1-5][0-9][0-9]|redirect:30[12378]:\S+)$")


class _Resource:
    """What one resource answers: a body, or a failure mode."""

    def __init__(self, body=b"", fail=None):
        self.body = body
        self.fail = fail


def _read(path):
    with open(path, "rb") as f:
        return f.read()


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "FakeStaticData/1.0"

    def log_message(self, format, *args):  # quiet: tests read their own output
        pass

    _entry = None  # the record of the request being answered, if it is recorded

    def _send(self, status, body, content_type):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        if self._entry is not None:
            with self.server.fake._lock:
                self._entry["bytes"] += len(body)

    def _answer(self, resource):
        fail = resource.fail
        if fail == "close":
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return
        if fail == "hang":
            self.close_connection = True
            self.server.fake._stopping.wait()
            return
        if fail and fail.startswith("status:"):
            code = int(fail.split(":", 1)[1])
            page = b"<html><body><h1>%d</h1>Service unavailable</body></html>\n" % code
            self._send(code, page, "text/html")
            return
        if fail and fail.startswith("redirect:"):
            _, code, location = fail.split(":", 2)
            self.send_response(int(code))
            self.send_header("Location", location)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if fail and fail.startswith("code:"):
            self._send(int(fail.split(":", 1)[1]), resource.body, "application/json")
            return
        self._send(200, resource.body, "application/json")

    def do_GET(self):
        fake = self.server.fake
        self._entry = None
        if self.path == "/__fake/requests":
            with fake._lock:
                body = json.dumps(fake._requests).encode()
            self._send(200, body, "application/json")
            return
        if self.path == "/__fake/served":
            self._send(200, json.dumps(fake.served).encode(), "application/json")
            return
        self._entry = fake._record(self)
        with fake._lock:
            if self.path == "/api/versions.json":
                resource = fake._versions
            elif (m := CHAMPION_PATH.match(self.path)) is not None:
                resource = fake._champions_for.get(m.group(1), fake._champions)
            else:
                resource = None
        if resource is None:
            self._send(404, b"<html><body>Not Found</body></html>\n", "text/html")
            return
        self._answer(resource)

    def do_POST(self):
        fake = self.server.fake
        self._entry = None
        length = int(self.headers.get("Content-Length") or 0)
        data = self.rfile.read(length)
        try:
            if self.path == "/__fake/script":
                fake.script(json.loads(data or b"{}"))
            elif self.path == "/__fake/reset":
                fake.reset_requests()
            else:
                self._send(404, b"not found\n", "text/plain")
                return
        except (ValueError, KeyError, TypeError, OSError) as e:
            self._send(400, (str(e) + "\n").encode(), "text/plain")
            return
        self._send(200, b"{}", "application/json")

    def _unsupported(self):
        self._entry = self.server.fake._record(self)
        self._send(405, b"<html><body>Method Not Allowed</body></html>\n", "text/html")

    do_PUT = do_PATCH = do_DELETE = do_HEAD = _unsupported


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # Clients that give up (a failed certificate check, a time limit) are expected.
        pass


class FakeDataDragon:
    """The fake static-data service. Start with start() or `with`."""

    def __init__(self, port=0, cert_dir=None, versions_file=DEFAULT_VERSIONS,
                 champions_file=DEFAULT_CHAMPIONS, log_file=None):
        self._lock = threading.Lock()
        self._stopping = threading.Event()
        self._requests = []
        self._start_files = (versions_file, champions_file, log_file)
        self._start_options = None  # parsed answer options, applied at every restore
        self._listening = threading.Lock()  # held while the port opens or closes
        self._server = None
        self._thread = None
        self._started = False
        self._down = False
        self._restore()
        if cert_dir is None:
            self.ca_file, self._cert, self._key = test_certificates()
        else:
            self.ca_file, self._cert, self._key = make_certificates(cert_dir)
        self._context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self._context.load_cert_chain(self._cert, self._key)
        self._server = self._listen(port)
        self.port = self._server.server_address[1]
        self.url = "https://127.0.0.1:%d/" % self.port

    def _listen(self, port):
        server = _Server(("127.0.0.1", port), _Handler)
        server.fake = self
        server.socket = self._context.wrap_socket(server.socket, server_side=True)
        return server

    def _serve(self):
        self._thread = threading.Thread(target=self._server.serve_forever, args=(0.05,),
                                        daemon=True)
        self._thread.start()

    def start(self):
        with self._listening:
            self._started = True
            if not self._down:
                self._serve()
        return self

    def stop(self):
        self._stopping.set()
        with self._listening:
            if not self._down:
                if self._thread is not None:
                    self._server.shutdown()
                self._server.server_close()
            self._down = True

    def go_down(self):
        """The service goes down: its port is closed, so connections are refused."""
        with self._listening:
            if self._down or self._server is None:
                self._down = True
                return
            if self._thread is not None:
                self._server.shutdown()
                self._thread = None
            self._server.server_close()
            self._down = True

    def come_back(self):
        """The service comes back on the same port."""
        with self._listening:
            if not self._down or self._stopping.is_set():
                return
            if self._server is not None:
                self._server = self._listen(self.port)
                if self._started:
                    self._serve()
            self._down = False

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    @property
    def requests(self):
        with self._lock:
            return [dict(r) for r in self._requests]

    @property
    def served(self):
        """How many requests were recorded, and the body bytes sent for them."""
        with self._lock:
            return {"requests": len(self._requests),
                    "bytes": sum(r["bytes"] for r in self._requests)}

    def _restore(self):
        versions_file, champions_file, log_file = self._start_files
        versions, champions = _Resource(_read(versions_file)), _Resource(_read(champions_file))
        with self._lock:
            self._versions = versions
            self._champions = champions
            self._champions_for = {}
            self._log_file = log_file
            self._requests.clear()
        self.come_back()
        if self._start_options is not None:
            apply_options(self, self._start_options)

    def start_with(self, args):
        """Makes parsed answer options part of the state the fake starts in."""
        self._start_options = args
        self._restore()

    def configure(self, options):
        """Goes back to the state the fake started in, forgets the recorded
        requests, and applies `options`: command-line words of the options that
        shape the answers (see the module text)."""
        args = _answer_options().parse_args(options)
        self._restore()
        apply_options(self, args)

    def reset_requests(self):
        with self._lock:
            self._requests.clear()

    def set_versions(self, body=None, file=None):
        with self._lock:
            self._versions = _Resource(body if file is None else _read(file))

    def set_champions(self, body=None, file=None, version=None):
        """Sets the champion list for `version`, or for every version."""
        resource = _Resource(body if file is None else _read(file))
        with self._lock:
            if version is None:
                self._champions = resource
            else:
                self._champions_for[version] = resource

    def fail(self, resource, mode, version=None):
        """Makes "versions" or "champions" fail with `mode` (see the module
        text); mode None answers normally again."""
        if mode is not None and not FAIL_MODES.match(mode):
            raise ValueError("unknown failure mode %r" % mode)
        with self._lock:
            if resource == "versions":
                self._versions.fail = mode
            elif resource == "champions" and version is None:
                self._champions.fail = mode
            elif resource == "champions":
                self._champions_for.setdefault(
                    version, _Resource(self._champions.body)).fail = mode
            else:
                raise ValueError("unknown resource %r" % resource)

    def script(self, spec):
        """Applies a script object as POST /__fake/script takes it."""

        def apply(resource, shape, version=None):
            if "body" in shape or "file" in shape:
                body = shape["body"].encode() if "body" in shape else None
                if resource == "versions":
                    self.set_versions(body, shape.get("file"))
                else:
                    self.set_champions(body, shape.get("file"), version)
            if "fail" in shape:
                self.fail(resource, shape["fail"], version)

        if "versions" in spec:
            apply("versions", spec["versions"])
        if "champions" in spec:
            apply("champions", spec["champions"])
        for version, shape in spec.get("champions_for", {}).items():
            apply("champions", shape, version)

    def _record(self, handler):
        """Records a request; returns its record, whose "bytes" grow as it is answered."""
        entry = {"method": handler.command, "path": handler.path,
                 "headers": {k: v for k, v in handler.headers.items()},
                 "time": time.time(), "bytes": 0}
        with self._lock:
            self._requests.append(entry)
            if self._log_file:
                with open(self._log_file, "a") as f:
                    f.write(json.dumps(entry) + "\n")
        return entry


class _OptionError(ValueError):
    pass


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        raise _OptionError(message)


def _answer_options(parser=None):
    """The options that shape the answers, added to `parser` (or to a new parser
    that raises _OptionError instead of ending the process)."""
    if parser is None:
        parser = _Parser(add_help=False)
    parser.add_argument("--versions")
    parser.add_argument("--versions-body")
    parser.add_argument("--champions")
    parser.add_argument("--champions-body")
    parser.add_argument("--champions-for", action="append", default=[], metavar="V=FILE")
    parser.add_argument("--fail", action="append", default=[], metavar="RESOURCE=MODE")
    parser.add_argument("--down", action="store_true")
    parser.add_argument("--log")
    return parser


def apply_options(fake, args):
    """Applies parsed answer options on top of the fake's current state."""
    if args.versions is not None:
        fake.set_versions(file=args.versions)
    if args.versions_body is not None:
        fake.set_versions(body=args.versions_body.encode())
    if args.champions is not None:
        fake.set_champions(file=args.champions)
    if args.champions_body is not None:
        fake.set_champions(body=args.champions_body.encode())
    for item in args.champions_for:
        version, _, path = item.partition("=")
        fake.set_champions(file=path, version=version)
    for item in args.fail:
        resource, _, mode = item.partition("=")
        fake.fail(resource, mode)
    if args.log is not None:
        with fake._lock:
            fake._log_file = args.log
    if args.down:
        fake.go_down()


def _serve_control_lines(fake):
    """Applies each control line of standard input until it ends."""
    for line in sys.stdin:
        try:
            options = json.loads(line)
            if options == "served":
                print(json.dumps(fake.served), flush=True)
                continue
            if not isinstance(options, list) or not all(isinstance(o, str) for o in options):
                raise ValueError("a control line is a JSON array of texts")
            fake.configure(options)
            answer = "ok"
        except (ValueError, KeyError, OSError) as e:
            answer = "error: " + " ".join(str(e).split())
        print(answer, flush=True)


def main(argv):
    parser = argparse.ArgumentParser(description="Fake static-data service over HTTPS.")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert-dir")
    _answer_options(parser)
    parser.add_argument("--exit-on-eof", action="store_true")
    parser.add_argument("--control-stdin", action="store_true")
    args = parser.parse_args(argv)

    # SIGTERM ends the process through the `finally` below, so a temporary
    # certificate directory does not outlive it.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    fake = FakeDataDragon(port=args.port, cert_dir=args.cert_dir)
    try:
        fake.start_with(args)
        fake.start()
        print(json.dumps({"url": fake.url, "port": fake.port, "ca": fake.ca_file}), flush=True)
        if args.control_stdin:
            _serve_control_lines(fake)
        elif args.exit_on_eof:
            while sys.stdin.buffer.read(4096):
                pass
        else:
            while True:
                time.sleep(3600)
    except KeyboardInterrupt:
        pass
    finally:
        fake.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
