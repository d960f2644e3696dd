"""Fixtures of the client tests: the loopback line server, connected clients,
and a child interpreter driven line by line whose file descriptor 1 (where
the reader thread and print_details write) the test reads."""

import gc
import json
import os
import select
import shutil
import socket
import subprocess
import sys
import textwrap
import threading
from pathlib import Path

import pytest

REPOSITORY = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(REPOSITORY / "examples"))

from line_server import LineServer  # noqa: E402

# The suite tests the module that this interpreter imports, and runs the
# README's commands with the project's .venv, as the README does: without
# either, it stops before any test, saying what to run.
SET_UP = ("run bash scripts/test.sh (it makes .venv, installs the module and the test tools there and runs every "
          "test); then .venv/bin/python -m pytest tests runs the suite alone")
try:
    import pellacor  # noqa: E402
except ImportError as error:
    pytest.exit(f"{sys.executable} cannot import pellacor ({error}): {SET_UP}", returncode=pytest.ExitCode.USAGE_ERROR)
if not (REPOSITORY / ".venv" / "bin" / "python").exists():
    pytest.exit(f"the README's commands need the project's .venv, and {REPOSITORY / '.venv'} is missing: {SET_UP}",
                returncode=pytest.ExitCode.USAGE_ERROR)

from pellacor import client as pellacor_client  # noqa: E402

PellacorClient = pellacor_client.PellacorClient

# Generous: the machine is shared, and these only bound waits for events.
TIMEOUT = 30.0

# The Unicode White_Space characters that the reader trims from both ends of
# a server line, and nothing else.
WHITE_SPACE = (
    [chr(c) for c in range(0x09, 0x0E)]
    + ["\x20", "\x85", "\xa0", "\u1680"]
    + [chr(c) for c in range(0x2000, 0x200B)]
    + ["\u2028", "\u2029", "\u202f", "\u205f", "\u3000"]
)


# Characters next to those, or taken for white space elsewhere (str.strip
# removes U+001C..U+001F, and U+180E and U+200B were white space once), that
# the reader keeps.
NOT_WHITE_SPACE = (
    "\x08\x0e\x1c\x1d\x1e\x1f\x84\x86\x9f\xa1\u167f\u1681\u180e\u1fff"
    "\u200b\u200c\u200d\u2027\u202a\u202e\u2030\u205e\u2060\u2fff\u3001\ufeff"
)


@pytest.fixture
def server(request):
    """The line server, on 127.0.0.1 or on the host given as the fixture's
    parameter."""
    with LineServer(getattr(request, "param", "127.0.0.1")) as line_server:
        yield line_server
        # The readers of this process print "Connection closed." when their
        # stream ends: end each one still open and wait for the client side
        # to go, so that they print while the test's output is captured.
        # A client kept in a reference cycle (a frame held by a traceback)
        # goes with the garbage.
        gc.collect()
        for connection in list(line_server.connections):
            if not connection.closed:
                try:
                    connection.end_stream()
                except OSError:
                    continue
                connection.wait_closed_by_peer(5.0)


@pytest.fixture
def connected(server):
    """A client connected to the line server, and the server's side of it."""
    client = PellacorClient("127.0.0.1", server.port, None, "operator", "secret")
    client.connect()
    yield client, server.connection(0, TIMEOUT)
    try:
        client.disconnect()
    except RuntimeError:
        pass


@pytest.fixture
def refused_port():
    """A port of 127.0.0.1 where nothing listens: it is bound by a socket
    that does not listen, so connecting is refused and nobody else can take
    the port meanwhile."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as sock:
        sock.bind(("127.0.0.1", 0))
        yield sock.getsockname()[1]


# The type stubs of the module under test: the build writes them beside it,
# in site-packages as in a build folder (the sanitizers' build).
STUBS = Path(pellacor.__file__).resolve().parent / "pellacor-stubs"


def build_environment(module_directory=None):
    """For a build run from a test: the tools of .venv first; nothing of a
    sanitizer run (its preloaded runtime, its options, its PYTHONPATH); the
    given module directory, if any, as the only PYTHONPATH."""
    environment = {name: value for name, value in os.environ.items()
                   if name not in ("LD_PRELOAD", "PYTHONPATH") and not name.endswith("SAN_OPTIONS")}
    environment["PATH"] = os.pathsep.join([str(Path(sys.executable).parent), environment.get("PATH", "")])
    if module_directory is not None:
        environment["PYTHONPATH"] = str(module_directory)
    return environment


def preload_library(tmp_path_factory, source):
    """Builds tests/<source>, a C file, as a library to preload into a
    child interpreter; returns its path."""
    compiler = os.environ.get("CC") or shutil.which("cc") or shutil.which("gcc")
    assert compiler, "no C compiler: the module's build needs one too"
    library = tmp_path_factory.mktemp("preload") / Path(source).with_suffix(".so").name
    subprocess.run([compiler, "-shared", "-fPIC", "-O2", "-o", str(library), str(REPOSITORY / "tests" / source)],
                   check=True, timeout=TIMEOUT)
    return library


def run_python(code):
    """Runs `code` in a new interpreter, for what could crash this one or
    change the module for the rest of the session; returns its standard
    output once it has exited with status 0."""
    result = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                            stdin=subprocess.DEVNULL, timeout=TIMEOUT)
    assert result.returncode == 0, f"exit status {result.returncode}; stderr:\n{result.stderr[-3000:]}"
    return result.stdout


def assert_immutable(cls):
    """No attribute of the class can be set, even to the value it holds, or
    deleted, even one it does not have."""
    for name, value in list(vars(cls).items()):
        with pytest.raises(TypeError, match=rf"^cannot set '{name}' attribute of immutable type "):
            setattr(cls, name, value)
        assert vars(cls)[name] is value
    with pytest.raises(TypeError, match=r"^cannot set 'absent' attribute of immutable type "):
        del cls.absent


_HAND_OUT = """
import json
from pellacor import client, commands
Command = commands.Command

def hand_out(cls, *args, **kwargs):
    return object.__new__(cls)  # zero-filled: no native constructor ran

outcomes = {}
for expression in EXPRESSIONS:
    cls = eval(expression)
    try:
        cls.__new__ = staticmethod(hand_out)
    except TypeError:
        outcomes[expression] = "refused"
        continue
    try:
        made = cls()
    except BaseException as error:
        outcomes[expression] = "replaced, then " + type(error).__name__
    else:
        outcomes[expression] = "made an unconstructed " + type(made).__name__
print(json.dumps(outcomes))
"""


def replace_new(expressions):
    """In a new interpreter, for each class named by an expression, in
    order: "refused" when its __new__ cannot be replaced by a Python one, or
    what calling the class gives once it has been."""
    return json.loads(run_python(f"EXPRESSIONS = {list(expressions)!r}\n" + _HAND_OUT))


# ---- A child interpreter driven from the test ----

_CHILD_MAIN = r"""
import json, os, sys
results = os.fdopen(int(sys.argv[1]), "w")
namespace = {"__name__": "__child__"}
exec(compile(sys.argv[2], "<prelude>", "exec"), namespace)
for request in sys.stdin:
    source = json.loads(request)
    try:
        try:
            code = compile(source, "<test>", "eval")
        except SyntaxError:
            exec(compile(source, "<test>", "exec"), namespace)
            value = None
        else:
            value = eval(code, namespace)
        reply = {"value": repr(value)}
    except BaseException as error:
        reply = {
            "raised": type(error).__name__,
            "bases": [cls.__name__ for cls in type(error).__mro__],
            "args": [arg if isinstance(arg, (str, int)) else repr(arg) for arg in error.args],
        }
    results.write(json.dumps(reply) + "\n")
    results.flush()
"""

_CHILD_PRELUDE = r"""
import fcntl, gc, io, os, resource, signal, sys
sys.stdout = io.StringIO()  # the module writes to descriptor 1 all the same
from pellacor import client, commands
PellacorClient = client.PellacorClient
Command = commands.Command

def sockets():
    # The open socket descriptors: number -> "socket:[inode]".
    found = {}
    for name in os.listdir("/proc/self/fd"):
        try:
            target = os.readlink("/proc/self/fd/" + name)
        except OSError:
            continue  # the descriptor of the listing itself, closed by now
        if target.startswith("socket:"):
            found[int(name)] = target
    return found

def close_on_exec(fd):
    return bool(fcntl.fcntl(fd, fcntl.F_GETFD) & fcntl.FD_CLOEXEC)
"""


class Output:
    """Everything a child writes on one of its pipes, as complete lines."""

    def __init__(self, pipe):
        self._fd = pipe.fileno()
        self._pipe = pipe
        self._lines = []
        self._partial = bytearray()
        self._changed = threading.Condition()
        self.ended = False
        self._thread = threading.Thread(target=self._pump, daemon=True)
        self._thread.start()

    def _pump(self):
        while True:
            chunk = os.read(self._fd, 1 << 20)
            with self._changed:
                if not chunk:
                    self.ended = True
                    self._changed.notify_all()
                    return
                self._partial += chunk
                if b"\n" in chunk:
                    *complete, rest = bytes(self._partial).split(b"\n")
                    self._lines.extend(complete)
                    self._partial = bytearray(rest)
                self._changed.notify_all()

    def lines(self):
        with self._changed:
            return list(self._lines)

    def text(self):
        """All output so far, an unfinished last line included."""
        with self._changed:
            return b"".join(line + b"\n" for line in self._lines) + bytes(self._partial)

    def wait(self, predicate, what, timeout=TIMEOUT):
        """Waits until predicate(lines) holds; returns the lines."""
        with self._changed:
            if not self._changed.wait_for(lambda: predicate(self._lines) or self.ended, timeout):
                raise AssertionError(f"no {what} within {timeout} s; got {self._summary()}")
            if not predicate(self._lines):
                raise AssertionError(f"output ended without {what}; got {self._summary()}")
            return list(self._lines)

    def wait_for_line(self, line, count=1, timeout=TIMEOUT):
        return self.wait(lambda lines: lines.count(line) >= count, f"{count} x {line[:80]!r}", timeout)

    def wait_for_lines(self, count, timeout=TIMEOUT):
        return self.wait(lambda lines: len(lines) >= count, f"{count} lines", timeout)

    def wait_for_end(self, timeout=TIMEOUT):
        self._thread.join(timeout)
        assert self.ended, "the child's output did not end"

    def _summary(self):
        lines = [line if len(line) <= 200 else line[:200] + b"...(%d bytes)" % len(line) for line in self._lines]
        return f"{lines[-20:]!r} + {bytes(self._partial[:200])!r}"


class Child:
    """A child interpreter that runs one statement or expression per request
    and answers on a pipe of its own, so that its file descriptor 1 carries
    only what the module writes there."""

    def __init__(self, environment=None):
        results_read, results_write = os.pipe()
        self.process = subprocess.Popen(
            [sys.executable, "-c", _CHILD_MAIN, str(results_write), _CHILD_PRELUDE],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            pass_fds=(results_write,),
            env={**os.environ, **(environment or {})},
        )
        os.close(results_write)
        self._results = os.fdopen(results_read, "r")
        self.stdout = Output(self.process.stdout)
        self.stderr = Output(self.process.stderr)

    def submit(self, source):
        """Hands `source` to the child, which runs it while the test goes
        on; reply() gives the outcome."""
        self.process.stdin.write((json.dumps(source) + "\n").encode())
        self.process.stdin.flush()

    def reply(self, timeout=TIMEOUT):
        """The outcome of what was submitted: {"value": repr} or {"raised":
        ...}, or {"died": returncode} when the child ended instead."""
        ready, _, _ = select.select([self._results], [], [], timeout)
        assert ready, f"the child did not answer within {timeout} s"
        reply = self._results.readline()
        if not reply:
            return {"died": self.process.wait(TIMEOUT)}
        return json.loads(reply)

    def request(self, source, timeout=TIMEOUT):
        """Runs `source` in the child and returns the outcome (see reply)."""
        self.submit(source)
        return self.reply(timeout)

    def run(self, source):
        """Runs `source`, which must not raise; returns the repr of its value."""
        reply = self.request(source)
        assert "value" in reply, f"{source!r} gave {reply!r}; stderr: {self.stderr.text()!r}"
        return reply["value"]

    def value(self, expression):
        import ast

        return ast.literal_eval(self.run(expression))

    def raises(self, source):
        """Runs `source`, which must raise; returns what it raised."""
        reply = self.request(source)
        assert "raised" in reply, f"{source!r} gave {reply!r}"
        return reply

    def finish(self):
        """Ends the child's input; returns its exit status once it ended."""
        self.process.stdin.close()
        status = self.process.wait(TIMEOUT)
        self.stdout.wait_for_end()
        self.stderr.wait_for_end()
        return status

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(TIMEOUT)


@pytest.fixture
def child(server):
    """Starts children on demand, with variables of their own added to the
    environment if given; each is ended when the test ends, before the line
    server is stopped."""
    children = []

    def start(environment=None):
        children.append(Child(environment))
        return children[-1]

    yield start
    for each in children:
        each.kill()
