"""Runs the built lumo program as a real process against fakes, for the end-to-end tests
and the footprint measurement.

A World is one temporary machine: a start directory (the program's working directory
when it starts; the data directory appears under it as
"C:/Users/<USERNAME>/Documents/LumoData"), a folder of stand-in programs put first on
PATH (`wmic`, and `powershell` when asked for), the fake League client and the fake
static-data service. Lumo is the program itself: its standard input is a pipe the test
writes to, and its standard output and log are collected line by line so that tests can
wait for a line with a deadline instead of sleeping.

Python 3 standard library only (plus the two fakes beside this file).
"""

import json
import os
import re
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import unittest
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
TESTDATA = os.path.join(REPO, "testdata")
sys.path.insert(0, HERE)

import fakeclient  # noqa: E402
import fakedatadragon  # noqa: E402

USERNAME = "tester"

# The program under test runs with every pause and limit divided by this: the test
# build of the program (tests/lumo_fast.cc) reads it from LUMO_TIME_DIVISOR; the
# shipped program ignores it and runs on the real clock (--divisor 1).
DIVISOR = int(os.environ.get("LUMO_TIME_DIVISOR", "1"))


def scaled(seconds):
    """How long a pause or limit of `seconds` lasts in the program under test."""
    return seconds / DIVISOR


def duration_text(seconds):
    """A pause or limit of `seconds` as the program under test names it in messages:
    "20 s", or "400 ms" when not whole seconds."""
    ms = max(round(seconds * 1000 / DIVISOR), 1)
    return "%d s" % (ms // 1000) if ms % 1000 == 0 else "%d ms" % ms
DATA_DIR_TEXT = "C:/Users/%s/Documents/LumoData" % USERNAME

BANNER = ('Lumo is running. Enter a champion name to save current keybindings for that '
          'champion. Enter "default" to save settings for all other champions.')
OPEN_CLIENT = "Please open the League of Legends client"
HELP_POINTER = "Enter /help for a list of commands."
SAVED_FROM_CONSOLE = 'Key bindings saved. Please enter another champion name, or "default".'
NOT_CHECKED = "(The name could not be checked: champion data is not available yet.)"


def saved_for(champion):
    """The console's answer to a name that named the champion `champion`."""
    return ('Key bindings saved for %s. Please enter another champion name, or "default".'
            % champion)

NO_DEFAULT = "No default key bindings found. Keybindings not adjusted."
EMPTY_INPUT = "Empty input. Please try again"

WMIC_ARGS = ["PROCESS", "WHERE", "name='LeagueClientUx.exe'", "GET", "commandline"]

# Every log line: local date and time, one blank, the message.
LOG_LINE = re.compile(r"^(\d{4})/(\d\d)/(\d\d) (\d\d):(\d\d):(\d\d) (.*)$", re.S)

# The log file in the data directory, and the one it was before it passed its limit.
LOG_FILES = ("lumo.log", "lumo.log.1")

# The 28 spell-casting slots of the input settings, in the order the program writes them.
SLOTS = [
    "evt%s%d" % (way, spell)
    for spell in range(1, 5)
    for way in ("CastSpell", "NormalCastSpell", "SelfCastSpell", "SmartCastSpell",
                "SmartCastWithIndicatorSpell", "SmartPlusSelfCastSpell",
                "SmartPlusSelfCastWithIndicatorSpell")
]


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def new_token():
    """An access token of the client's shape: letters, digits, "-" and "_"."""
    return secrets.token_urlsafe(16)


def input_settings(**changes):
    """The real input-settings document, with slots of "GameEvents" changed as given
    (slot name -> string value). Returns the document text as bytes."""
    document = json.loads(read_file(os.path.join(TESTDATA, "client", "input-settings.json")))
    document["GameEvents"].update(changes)
    return json.dumps(document, separators=(",", ":"), ensure_ascii=False).encode("utf-8")


def stored_text(settings):
    """What the program writes for the input-settings document `settings` (bytes): the
    compact record of the 28 slots in their order, each slot's string kept as it was read,
    with "<", ">", "&", U+2028 and U+2029 written as \\u escapes; a missing slot is "".
    Holds for documents whose slot strings carry no escape sequences of their own."""
    document = json.loads(settings)
    events = document.get("GameEvents") or {}
    folded = {name.lower(): value for name, value in events.items()}
    parts = []
    for slot in SLOTS:
        value = events[slot] if slot in events else folded.get(slot.lower(), "")
        if not isinstance(value, str) or "\\" in value or '"' in value:
            raise ValueError("slot %s: no simple string: %r" % (slot, value))
        for char, escape in (("&", "\\u0026"), ("<", "\\u003c"), (">", "\\u003e"),
                             ("\u2028", "\\u2028"), ("\u2029", "\\u2029")):
            value = value.replace(char, escape)
        parts.append('"%s":"%s"' % (slot, value))
    return ('{"GameEvents":{%s}}' % ",".join(parts)).encode("utf-8")


def listing(port, token):
    """The `wmic` listing of a running client (the real one from testdata), carrying
    `port` and `token` in its --app-port= and --remoting-auth-token= options."""
    text = read_file(os.path.join(TESTDATA, "process-listing", "wmic.txt"))
    text, n1 = re.subn(rb"--app-port=[0-9]+", b"--app-port=" + str(port).encode(), text)
    text, n2 = re.subn(rb"--remoting-auth-token=[0-9A-Za-z_-]+",
                       b"--remoting-auth-token=" + token.encode(), text)
    assert n1 == 1 and n2 == 1, "the listing fixture changed"
    return text


def closed_listing():
    """What `wmic` prints while no client runs: the padded header line only."""
    text = read_file(os.path.join(TESTDATA, "process-listing", "wmic.txt"))
    return text[:text.index(b"\n") + 1]


def log_files(world):
    """The log files in the world's data directory: a dict of name -> content."""
    files = {}
    for name in LOG_FILES:
        path = os.path.join(world.data_dir, name)
        if os.path.isfile(path):
            files[name] = read_file(path)
    return files


def assert_hygiene(test, world, program):
    """Checks with the unittest.TestCase `test` what holds for every run of `program` in
    `world`: no access token the world handed out is on standard output, in the log (on
    standard error and in the log files) or in a stored file (an entry, or an earlier text
    kept in history/); every log line carries its stamp (a plausible local date and
    time); standard output and the log end with complete lines, each ended by a single
    line feed. Lines that world.foreign_log_line matches were written into the program's
    standard error by something else (Wine) and are passed over."""
    out, err = program.raw_stdout(), program.raw_stderr()
    files = log_files(world)
    for token in world.tokens:
        test.assertNotIn(token.encode(), out, "access token on standard output")
        test.assertNotIn(token.encode(), err, "access token in the log")
        for name, text in files.items():
            test.assertNotIn(token.encode(), text, "access token in the log file " + name)
        for folder in (world.data_dir, os.path.join(world.data_dir, "history")):
            if os.path.isdir(folder):
                for name in os.listdir(folder):
                    path = os.path.join(folder, name)
                    if os.path.isfile(path):
                        test.assertNotIn(token.encode(), read_file(path), name)
    lines = err.decode("utf-8", "replace").split("\n")[:-1]
    for text in files.values():
        test.assertTrue(text == b"" or text.endswith(b"\n"), "unfinished line in the log file")
        lines += text.decode("utf-8", "replace").split("\n")[:-1]
    for line in lines:
        if world.foreign_log_line is not None and world.foreign_log_line.match(line):
            continue
        m = LOG_LINE.match(line)
        test.assertIsNotNone(m, "log line without its stamp: %r" % line)
        year, month, day, hour, minute, second = (int(g) for g in m.groups()[:6])
        test.assertTrue(1 <= month <= 12 and 1 <= day <= 31 and hour <= 23 and
                        minute <= 59 and second <= 60, line)
    test.assertTrue(out == b"" or out.endswith(b"\n"), "unfinished line on standard output")
    test.assertTrue(err == b"" or err.endswith(b"\n"), "unfinished line in the log")
    test.assertNotIn(b"\r", out, "carriage return on standard output")
    test.assertNotIn(b"\r", err, "carriage return in the log")


def assert_log_file_is_the_log(test, world, program):
    """Checks with `test` that the log file of the running `program` holds its log: the
    lines of standard error, from the start line on, as they were written, and no other
    (the start line is written once the data directory is open, so both begin with it).
    Either may be a few lines ahead of the other when it is read: a line reaches standard
    error just before the file, and the reader of standard error may lag behind."""
    path = os.path.join(world.data_dir, "lumo.log")
    err = program.raw_stderr()
    test.assertTrue(err, "nothing logged")
    test.assertRegex(LOG_LINE.match(err[:err.index(b"\n")].decode()).group(7),
                     r"^Lumo \S+ started$")
    program.wait_until(lambda: read_file(path).startswith(err), timeout=10,
                       what="standard error's lines in the log file")
    text = read_file(path)
    program.wait_until(lambda: program.raw_stderr().startswith(text), timeout=10,
                       what="the log file's lines on standard error")


class StandIns:
    """The folder of stand-ins for the process listings (`wmic`, `powershell`) put first on
    PATH: copies of tests/fakelisting.sh, driven by files in the folder stand-in-state
    beside it (see the top of that script).

    An installed stand-in prints its current listing (a file this object rewrites
    atomically; at first the listing of no client) or fails with exit status 3, and
    notes each run: its arguments and the file behind its standard input.
    """

    PROGRAM = os.path.join(HERE, "fakelisting.sh")

    def __init__(self, root):
        self.bin = os.path.join(root, "bin")
        self.state = os.path.join(root, "stand-in-state")
        os.makedirs(self.bin, exist_ok=True)
        os.makedirs(self.state, exist_ok=True)
        self.install("wmic")

    def install(self, name):
        """Installs the stand-in as the program `name`, with no runs noted, not failing,
        and showing no client."""
        path = os.path.join(self.bin, name)
        if os.path.lexists(path):
            os.remove(path)
        shutil.copyfile(self.PROGRAM, path)
        os.chmod(path, 0o755)
        self._reset(name)

    def _reset(self, name):
        for end in (".calls", ".fail"):
            try:
                os.remove(os.path.join(self.state, name + end))
            except FileNotFoundError:
                pass
        self._write(name, closed_listing())

    def remove(self, name):
        os.remove(os.path.join(self.bin, name))

    def _write(self, name, data):
        path = os.path.join(self.state, name + ".listing")
        with open(path + ".tmp", "wb") as f:
            f.write(data)
        os.replace(path + ".tmp", path)

    def show_client(self, port, token, name="wmic"):
        self._write(name, listing(port, token))

    def show_no_client(self, name="wmic"):
        self._write(name, closed_listing())

    def fail(self, name="wmic", failing=True):
        path = os.path.join(self.state, name + ".fail")
        if failing:
            open(path, "w").close()
        elif os.path.exists(path):
            os.remove(path)

    def calls(self, name="wmic"):
        """The runs so far: a list of (arguments, standard input's file)."""
        path = os.path.join(self.state, name + ".calls")
        if not os.path.exists(path):
            return []
        runs = []
        for line in read_file(path).decode().splitlines():
            *args, stdin = line.split("\x1f")
            runs.append((args, stdin[len("stdin="):]))
        return runs


class Lumo:
    """The program as a running process in its own process group."""

    def __init__(self, binary, cwd, env):
        self._lock = threading.Condition()
        self._out = []  # standard output, raw lines
        self._err = []  # log, raw lines
        self._closed = {"out": False, "err": False}
        self.process = subprocess.Popen(
            [binary], cwd=cwd, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, start_new_session=True)
        self.pid = self.process.pid
        self._readers = [
            threading.Thread(target=self._read, args=(self.process.stdout, self._out, "out"),
                             daemon=True),
            threading.Thread(target=self._read, args=(self.process.stderr, self._err, "err"),
                             daemon=True),
        ]
        for reader in self._readers:
            reader.start()

    def _read(self, stream, lines, name):
        for line in iter(stream.readline, b""):
            with self._lock:
                lines.append(line)
                self._lock.notify_all()
        with self._lock:
            self._closed[name] = True
            self._lock.notify_all()

    # What the program has written so far.
    def raw_stdout(self):
        with self._lock:
            return b"".join(self._out)

    def raw_stderr(self):
        with self._lock:
            return b"".join(self._err)

    def stdout(self):
        """Standard output so far, as complete lines without their line feed."""
        with self._lock:
            return [l[:-1].decode("utf-8", "replace") for l in self._out if l.endswith(b"\n")]

    def log(self):
        """The messages of the log lines so far (date and time removed)."""
        with self._lock:
            lines = [l.decode("utf-8", "replace") for l in self._err if l.endswith(b"\n")]
        messages = []
        for line in lines:
            m = LOG_LINE.match(line[:-1])
            messages.append(m.group(7) if m else line[:-1])
        return messages

    def count_out(self, line):
        return self.stdout().count(line)

    def count_log(self, pattern):
        return sum(1 for m in self.log() if re.search(pattern, m))

    # Waiting with a deadline.
    def _wait(self, condition, timeout, what):
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                if condition():
                    return
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                self._lock.wait(min(left, 0.5))
        raise AssertionError("timed out after %ss waiting for %s\n%s" % (timeout, what,
                                                                       self.transcript()))

    def wait_out(self, line, count=1, timeout=30):
        """Waits until standard output holds `line` at least `count` times."""
        self._wait(lambda: self._count_out_locked(line) >= count, timeout,
                   "%d× stdout line %r" % (count, line))

    def _count_out_locked(self, line):
        want = line.encode("utf-8") + b"\n"
        return sum(1 for l in self._out if l == want)

    def wait_log(self, pattern, count=1, timeout=30):
        """Waits until `count` log messages match the regular expression `pattern`."""
        compiled = re.compile(pattern)

        def enough():
            n = 0
            for raw in self._err:
                m = LOG_LINE.match(raw.decode("utf-8", "replace").rstrip("\n"))
                if m and compiled.search(m.group(7)):
                    n += 1
            return n >= count

        self._wait(enough, timeout, "%d× log message /%s/" % (count, pattern))

    def wait_until(self, condition, timeout=30, what="a condition"):
        """Waits for a condition on anything (checked at least twice a second)."""
        self._wait(condition, timeout, what)

    def wait_exit(self, timeout=30):
        try:
            code = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program did not end within %ss\n%s" %
                                 (timeout, self.transcript())) from None
        for reader in self._readers:
            reader.join(10)
        return code

    def running(self):
        return self.process.poll() is None

    # Standard input.
    def send(self, text):
        self.process.stdin.write(text.encode("utf-8"))
        self.process.stdin.flush()

    def close_stdin(self):
        self.process.stdin.close()

    def stop(self):
        """Ends the program and everything it started (its whole process group)."""
        try:
            os.killpg(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()
        for reader in self._readers:
            reader.join(10)
        for stream in (self.process.stdin, self.process.stdout, self.process.stderr):
            try:
                stream.close()
            except (OSError, ValueError):
                pass

    def transcript(self):
        return ("--- standard output ---\n%s--- log ---\n%s" %
                (self.raw_stdout().decode("utf-8", "replace")[-6000:],
                 self.raw_stderr().decode("utf-8", "replace")[-6000:]))


class World:
    """One temporary machine for the program: start directory, stand-ins, fakes.

    Everything it makes is removed by close(), which also ends every program started in
    it; close() is safe to call more than once.
    """

    # What else may write lines into the program's standard error (a compiled regular
    # expression), passed over by assert_hygiene; nothing here.
    foreign_log_line = None

    def __init__(self, binary, client=True, static_data=True):
        self.binary = binary
        self.root = tempfile.mkdtemp(prefix="lumo-e2e-")
        self.start_dir = os.path.join(self.root, "start")
        os.makedirs(self.start_dir)
        self.data_dir = os.path.join(self.start_dir, *DATA_DIR_TEXT.split("/"))
        self.stand_ins = StandIns(self.root)
        self.tokens = []  # every token handed out, to check that none leaks
        self.client = None
        self.static_data = None
        self.programs = []
        self.env = {
            "PATH": self.stand_ins.bin + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
            "USERNAME": USERNAME,
            "HOME": self.root,
            "LANG": "C.UTF-8",
            "TZ": os.environ.get("TZ", "UTC"),
            "LUMO_TIME_DIVISOR": str(DIVISOR),
        }
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                self.env[name] = os.environ[name]
        try:
            if client:
                self.token = new_token()
                self.tokens.append(self.token)
                self.client = fakeclient.FakeClient(self.token)
            if static_data:
                self.static_data = fakedatadragon.FakeDataDragon().start()
                self.env["LUMO_DATA_DRAGON_URL"] = self.static_data.url
                self.env["SSL_CERT_FILE"] = self.static_data.ca_file
        except BaseException:
            self.close()
            raise

    def show_client(self, name="wmic"):
        """Puts the fake client, at its current port and token, into the listing."""
        self.stand_ins.show_client(self.client.port, self.token, name)

    def restart_client(self):
        """The client restarts: a new port and a new token, the old port closed."""
        self.token = new_token()
        self.tokens.append(self.token)
        self.client.start_serving(token=self.token)
        self.show_client()

    def start(self):
        program = Lumo(self.binary, self.start_dir, self.env)
        self.programs.append(program)
        return program

    def entry(self, name):
        """Path of the stored file for the entry file name `name` (e.g. "ahri.json")."""
        return os.path.join(self.data_dir, name)

    def put_entry(self, name, data):
        os.makedirs(self.data_dir, exist_ok=True)
        with open(self.entry(name), "wb") as f:
            f.write(data)

    def patches(self):
        """Bodies of the PATCH requests the fake client has received, in order."""
        return [r["body"].encode("utf-8") for r in self.client.requests()
                if r["method"] == "PATCH"]

    def close(self):
        for program in self.programs:
            program.stop()
        self.programs = []
        if self.client is not None:
            self.client.close()
            self.client = None
        if self.static_data is not None:
            self.static_data.stop()
            self.static_data = None
        shutil.rmtree(self.root, ignore_errors=True)


def main(module, lumo, set_lumo):
    """The command line of an end-to-end test file. `--lumo PATH` names the program
    under test in place of `lumo` and is handed to `set_lumo`; `--divisor N` says that
    it runs with its pauses and limits divided by N; anything else is unittest's."""
    argv = list(sys.argv)
    if "--lumo" in argv:
        i = argv.index("--lumo")
        lumo = os.path.abspath(argv[i + 1])
        del argv[i:i + 2]
        set_lumo(lumo)
    if "--divisor" in argv:
        i = argv.index("--divisor")
        global DIVISOR
        DIVISOR = int(argv[i + 1])
        del argv[i:i + 2]
    if not os.access(lumo, os.X_OK):
        sys.exit("no program at %s (give --lumo PATH)" % lumo)
    unittest.main(module=module, argv=argv, verbosity=2)
