"""Standard output as the program around the module may leave it: made
non-blocking, inherited by the child of a fork while a reader waits in its
write, or captured by a pipe that a Python thread of the same process
drains. Each case runs in a child interpreter, against the loopback line
server; the test reads the child's descriptor 1 when it chooses to, so that
the pipe can fill up."""

import json
import os
import select
import signal
import subprocess
import sys
import textwrap
import threading

import pytest

from conftest import TIMEOUT, Output, run_python
from messages import CLOSED, RECEIVED, print_details_line

PIPE_BUF = select.PIPE_BUF

# Shared by the children: waits for a condition of the process, not for time.
_WAITING = r"""
import os, select, sys, time

def wait_until(condition):
    deadline = time.monotonic() + 30
    while not condition():
        assert time.monotonic() < deadline, "waited 30 s"
        time.sleep(0.001)

def stdout_full():
    return not select.select([], [1], [], 0)[1]

def reader_ended():
    return int(open("/proc/self/status").read().split("Threads:")[1].split()[0]) == 1

def say(text):
    sys.stderr.write(text + "\n")
    sys.stderr.flush()
"""


def details_line(port):
    return print_details_line("127.0.0.1", port, 1235, "user1").encode()


class PipedChild:
    """A child interpreter whose descriptor 1 is a pipe that nobody reads
    until read_to_end(). It says how far it got on standard error."""

    def __init__(self, code, *args):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            [sys.executable, "-c", _WAITING + textwrap.dedent(code), *map(str, args)],
            stdin=subprocess.DEVNULL, stdout=write_end, stderr=subprocess.PIPE, start_new_session=True,
        )
        os.close(write_end)
        self._stdout = read_end
        self.stderr = Output(self.process.stderr)

    def read_to_end(self):
        """Everything the child and its own children write on descriptor 1."""
        chunks = []
        while True:
            ready, _, _ = select.select([self._stdout], [], [], TIMEOUT)
            assert ready, f"no output for {TIMEOUT} s after {sum(map(len, chunks))} bytes; stderr: {self.stderr.text()!r}"
            chunk = os.read(self._stdout, 1 << 20)
            if not chunk:
                return b"".join(chunks)
            chunks.append(chunk)

    def finish(self):
        status = self.process.wait(TIMEOUT)
        self.stderr.wait_for_end()
        return status

    def kill(self):
        """Ends the child and whatever it started (its session)."""
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait(TIMEOUT)
        os.close(self._stdout)


@pytest.fixture
def piped_child():
    started = []

    def start(code, *args):
        started.append(PipedChild(code, *args))
        return started[-1]

    yield start
    for each in started:
        each.kill()


# ---- A non-blocking standard output ----

_NON_BLOCKING = r"""
from pellacor import client
os.set_blocking(1, False)  # as asyncio's connect_write_pipe(sys.stdout) leaves it
c = client.PellacorClient("127.0.0.1", int(sys.argv[1]), None, None, None)
c.connect()
c.send_raw_command("connected")
wait_until(stdout_full)
say("full")
c.print_details()
say("printed")
wait_until(reader_ended)
"""

SHORT = [f"{index}:" + "s" * (index * 7 % 295) for index in range(20_000)]
LONG = ["L" * 200_000] + SHORT[:2000] + ["M" * (PIPE_BUF + 1)] + SHORT[2000:4000] + ["N" * 70_000]


@pytest.mark.parametrize("texts", [SHORT, LONG], ids=["20000 lines of up to 300 bytes", "lines beyond PIPE_BUF"])
def test_non_blocking_stdout_loses_no_line(server, piped_child, texts):
    """The reader fills the pipe and meets EAGAIN; so does print_details. Both
    wait until the pipe has room: every line arrives whole and in order, the
    details line among them, and "Connection closed." last."""
    child = piped_child(_NON_BLOCKING, server.port)
    connection = server.connection(0, TIMEOUT)
    assert connection.wait_for_lines(1, TIMEOUT) == [b"connected COMMANDTAG=0"]
    connection.send("".join(f"{text}\n" for text in texts).encode())
    connection.end_stream()
    child.stderr.wait_for_line(b"full")
    output = child.read_to_end()
    assert child.finish() == 0, child.stderr.text()
    assert child.stderr.lines() == [b"full", b"printed"]
    lines = output.split(b"\n")
    assert lines.pop() == b""
    assert lines.count(details_line(server.port)) == 1
    lines.remove(details_line(server.port))
    assert lines == [RECEIVED + text.encode() for text in texts] + [CLOSED]


# ---- fork while a reader waits in its write ----

_FORKING = r"""
import warnings
warnings.simplefilter("ignore", DeprecationWarning)  # fork() of a process with a thread: the reader
from pellacor import client
c = client.PellacorClient("127.0.0.1", int(sys.argv[1]), None, None, None)
c.connect()
c.send_raw_command("connected")
wait_until(stdout_full)  # the reader waits in its write of a line longer than the pipe holds
pid = os.fork()
if pid == 0:
    c.print_details()
    os._exit(0)
say(f"forked")
say(f"child status {os.waitpid(pid, 0)[1]}")
wait_until(reader_ended)
"""


def test_child_of_a_fork_prints_while_the_parents_reader_waits(server, piped_child):
    """The reader holds the output lock, blocked on a full pipe, when the
    program forks. Once the pipe drains, the child's print_details returns:
    its line is its only output, and the parent's reader goes on."""
    child = piped_child(_FORKING, server.port)
    connection = server.connection(0, TIMEOUT)
    assert connection.wait_for_lines(1, TIMEOUT) == [b"connected COMMANDTAG=0"]
    connection.send(b"y" * (1 << 20) + b"\nafter\n")
    connection.end_stream()
    child.stderr.wait_for_line(b"forked")
    output = child.read_to_end()
    assert child.finish() == 0, child.stderr.text()
    assert child.stderr.lines() == [b"forked", b"child status 0"]
    # The child's line is whole (a pipe never splits a write of PIPE_BUF
    # bytes or less) but may stand inside the parent's longer one.
    details = details_line(server.port) + b"\n"
    assert output.count(details) == 1
    assert output.replace(details, b"") == RECEIVED + b"y" * (1 << 20) + b"\n" + RECEIVED + b"after\n" + CLOSED + b"\n"


# ---- Standard output captured by a thread of the same process ----

# Descriptor 1 becomes a pipe of the child's own; what the child has to say
# goes to the standard output it started with.
_CAPTURED = r"""
import json, threading
from pellacor import client
first_stdout = os.dup(1)
read_end, write_end = os.pipe()
os.dup2(write_end, 1)
os.close(write_end)
"""


def capture_child(code, port):
    """Runs `code` in a child whose output is captured so; what it said."""
    code = textwrap.dedent(code).replace("DETAILS", repr(details_line(port)))
    code = code.replace("RECEIVED", repr(RECEIVED)).replace("CLOSED", repr(CLOSED))
    return run_python(_WAITING + _CAPTURED + f"port = {port}\n" + code)


_DETAILS_AGAINST_A_FLOOD = r"""
c = client.PellacorClient("127.0.0.1", port, None, None, None)
go = threading.Event()
lines = []

def drain():
    go.wait()
    pending = b""
    while not lines or lines[-1] != CLOSED:
        pending += os.read(read_end, 1 << 16)
        *complete, pending = pending.split(b"\n")
        lines.extend(complete)

drainer = threading.Thread(target=drain, daemon=True)  # a failure of the main thread ends the child
drainer.start()
c.connect()
wait_until(stdout_full)
go.set()
for _ in range(3000):
    c.print_details()
c.send_raw_command("done")
drainer.join()
flood = sum(line.startswith(RECEIVED + b"flood ") for line in lines)
counts = {"details": lines.count(DETAILS), "closed": lines.count(CLOSED), "flood": flood}
os.write(first_stdout, json.dumps(dict(counts, other=len(lines) - sum(counts.values()))).encode())
"""


def test_print_details_against_a_flood_into_a_pipe_drained_in_process(server):
    """The main thread prints the details 3,000 times while the reader floods
    the same pipe, which only a Python thread of the process drains: neither
    waits for the pipe with the interpreter lock held, so the run ends."""
    stop = threading.Event()

    def flood():
        connection = server.connection(0, TIMEOUT)
        chunk = b"".join(b"flood %d\n" % index for index in range(2000))
        try:
            while not stop.is_set() and b"done" not in connection.data():
                connection.send(chunk)
            connection.end_stream()
        except OSError:
            pass

    flooder = threading.Thread(target=flood)
    flooder.start()
    try:
        counts = json.loads(capture_child(_DETAILS_AGAINST_A_FLOOD, server.port))
    finally:
        stop.set()
        flooder.join(TIMEOUT)
    assert counts["details"] == 3000
    assert counts["closed"] == 1
    assert counts["other"] == 0
    assert counts["flood"] > 0


_USE_WHILE_PRINTING = r"""
c = client.PellacorClient("127.0.0.1", port, None, None, None)
c.connect()
# Fill the pipe through a description of its own that takes no more at once.
filler = os.open("/proc/self/fd/1", os.O_WRONLY | os.O_NONBLOCK)
filled = 0
try:
    while True:
        filled += os.write(filler, b"f" * 4096)
except BlockingIOError:
    pass
printer = threading.Thread(target=c.print_details, daemon=True)
printer.start()
wait_until(lambda: "pipe_write" in open(f"/proc/self/task/{printer.native_id}/wchan").read())
# print_details waits for the pipe; meanwhile the client is free to use.
assert c.send_raw_command("while printing") == 0
drained = b""
while not drained.endswith(b")\n"):
    drained += os.read(read_end, 1 << 16)
printer.join()
assert drained == b"f" * filled + DETAILS + b"\n", drained[-200:]
"""


def test_print_details_lets_other_threads_use_the_client_while_it_waits(server):
    """print_details waits for a full standard output without the
    interpreter lock and without its borrow of the client: another thread
    runs meanwhile and sends on the same client."""
    capture_child(_USE_WHILE_PRINTING, server.port)
    assert server.connection(0, TIMEOUT).wait_for_lines(1, TIMEOUT) == [b"while printing COMMANDTAG=0"]
