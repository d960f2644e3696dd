"""The client's waits for the system, in real host programs: each runs in a
child process with a time limit, so that a wait that holds the interpreter
lock, or that a signal cannot end, shows as a child that does not finish.

Python threads of the child stand for what a host program runs beside the
client: a thread that drains the pipe of standard output or standard error
(an output capture, a notebook kernel), a fake server of a user's own tests.
"""

import json
import os
import re
import select
import signal
import socket
import subprocess
import sys
import sysconfig
import textwrap
import threading
import time
from pathlib import Path

import pytest

import pellacor
from conftest import TIMEOUT
from messages import (CLOSED, NOT_CONNECTED_TO_DISCONNECT, NOT_CONNECTED_TO_SEND, RECEIVED, REINITIALISED,
                      fatal_report_head)

TESTS = Path(__file__).resolve().parent

# Shared by the children, which take the module's texts from the tests' own
# module of them.
_PRELUDE = r"""
import json, os, select, signal, socket, sys, threading, time
sys.path.insert(0, os.environ["TESTS"])
import messages
from pellacor import client
PellacorClient = client.PellacorClient
results = os.fdopen(int(os.environ["RESULTS_FD"]), "w")

def report(**values):
    results.write(json.dumps(values) + "\n")
    results.flush()

def deadline_passed(started, seconds=60):
    return time.monotonic() - started > seconds

def drained_pipe_on(fd):
    # Descriptor `fd` becomes a pipe that a Python thread of this process
    # drains: the thread needs the interpreter lock for every chunk.
    read_end, write_end = os.pipe()
    os.dup2(write_end, fd)
    os.close(write_end)
    drained = {"bytes": 0, "feeds": 0, "ended": False}
    def drain():
        while chunk := os.read(read_end, 1 << 16):
            drained["bytes"] += len(chunk)
            drained["feeds"] += chunk.count(b"\n")
        drained["ended"] = True
    threading.Thread(target=drain, daemon=True).start()
    return drained
"""


def run_child(code, *args, timeout=120, environment=None):
    """Runs `code` in a child interpreter that reports on a pipe of its own;
    returns the reports, or fails when the child does not end in time."""
    read_end, write_end = os.pipe()
    process = subprocess.Popen(
        [sys.executable, "-c", _PRELUDE + textwrap.dedent(code), *map(str, args)],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
        pass_fds=(write_end,), start_new_session=True,
        env={**os.environ, "RESULTS_FD": str(write_end), "TESTS": str(TESTS), **(environment or {})},
    )
    os.close(write_end)
    try:
        _, stderr = process.communicate(timeout=timeout)
        finished = True
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        _, stderr = process.communicate()
        finished = False
    with os.fdopen(read_end) as results:
        reports = [json.loads(line) for line in results]
    assert finished, f"the child did not finish within {timeout} s; it reported {reports}; stderr: {stderr[-2000:]!r}"
    assert process.returncode == 0, f"exit status {process.returncode}; stderr: {stderr[-3000:]!r}"
    return reports


# ---- A pipe drained by a thread of the same process ----

# 5,000 fatal errors caught, each reported on standard error.
_CAUGHT_FATAL_ERRORS = """
from pellacor import client
c = client.PellacorClient("127.0.0.1", None, None, None, None)  # never connected
caught = 0
for _ in range(5000):
    try:
        c.get_version()
    except client.PanicException:
        caught += 1
"""

_FATAL_ERRORS_INTO_A_DRAINED_PIPE = ("drained = drained_pipe_on(2)\n" + _CAUGHT_FATAL_ERRORS
                                     + "report(caught=caught, tag=c.command_tag)\n")


def test_fatal_errors_reported_into_a_pipe_that_a_thread_drains():
    """5,000 caught fatal errors, each reported on standard error, which is a
    pipe that only a Python thread of the process drains: the report is
    written without the interpreter lock, so the pipe keeps draining."""
    assert run_child(_FATAL_ERRORS_INTO_A_DRAINED_PIPE) == [{"caught": 5000, "tag": 0}]


REPLY = b"GetVersionReply Result=0 Version=1.0"


def answer_each_line(listener, replies_per_line, expected_lines):
    """Serves one connection, answering every line with `replies_per_line`
    lines, until `expected_lines` have come."""
    connection, _ = listener.accept()
    reply = (REPLY + b"\n") * replies_per_line
    received = 0
    with connection:
        while received < expected_lines:
            chunk = connection.recv(1 << 16)
            if not chunk:
                return
            lines = chunk.count(b"\n")
            received += lines
            connection.sendall(reply * lines)
        connection.shutdown(socket.SHUT_WR)
        while connection.recv(1 << 16):
            pass


_SENDS_WHOSE_ANSWERS_FILL_A_DRAINED_PIPE = r"""
port, sends = int(sys.argv[1]), int(sys.argv[2])
drained = drained_pipe_on(1)
c = PellacorClient("127.0.0.1", port, None, None, None)
c.connect()
for _ in range(sends):
    c.get_version()
started = time.monotonic()
expected = 4 * sends + 1  # and "Connection closed."
while drained["feeds"] < expected and not deadline_passed(started):
    time.sleep(0.01)
report(tag=c.command_tag, feeds=drained["feeds"])
"""


def test_sends_whose_answers_fill_a_pipe_that_a_thread_drains():
    """300,000 sends to a server that answers each with 4 lines, which the
    reader prints into a pipe that a Python thread of the process drains.
    When the pipe is full the reader waits, the server stops reading, and a
    send waits: without the interpreter lock, so the pipe drains."""
    sends = 300_000
    with socket.create_server(("127.0.0.1", 0)) as listener:
        server = threading.Thread(target=answer_each_line, args=(listener, 4, sends))
        server.start()
        try:
            reports = run_child(_SENDS_WHOSE_ANSWERS_FILL_A_DRAINED_PIPE, listener.getsockname()[1], sends)
        finally:
            server.join(TIMEOUT)
    assert reports == [{"tag": sends, "feeds": 4 * sends + 1}]


# ---- A server in the same process ----

_SERVER_IN_THE_SAME_PROCESS = r"""
big, short = int(sys.argv[1]), int(sys.argv[2])
listener = socket.create_server(("127.0.0.1", 0))
received = {"bytes": 0}
expected = big + len(" COMMANDTAG=0\n") + sum(len(f"GetVersion COMMANDTAG={tag}\n") for tag in range(1, short + 1))

def serve():
    connection, _ = listener.accept()
    while received["bytes"] < expected:
        received["bytes"] += len(connection.recv(1 << 20))

server = threading.Thread(target=serve)
server.start()
c = PellacorClient("127.0.0.1", listener.getsockname()[1], None, None, None)
c.connect()
first = c.send_raw_command("b" * big)
for _ in range(short):
    c.send_raw_command("GetVersion")
server.join()
report(first=first, tag=c.command_tag, received=received["bytes"] == expected)
"""


def test_sends_to_a_server_thread_of_the_same_process():
    """A fake server that is a thread of the same process reads only while it
    has the interpreter lock: one send of 16 MiB, which no socket buffer
    holds, and 200,000 short sends finish."""
    big, short = 16 << 20, 200_000
    assert run_child(_SERVER_IN_THE_SAME_PROCESS, big, short) == [
        {"first": 0, "tag": short + 1, "received": True}]



# ---- Threads that share a client ----

_THREADS_SHARE_A_CLIENT = r"""
port, senders, lines, reconnects = map(int, sys.argv[1:])
c = PellacorClient("127.0.0.1", port, None, None, None)
c.connect()
errors = []

def send_lines(sender):
    for index in range(lines):
        try:
            c.send_raw_command(f"s{sender} {index} " + "p" * 40000)
        except Exception as error:
            errors.append(repr(error))

def connect_again():
    for _ in range(reconnects):
        time.sleep(0.05)
        try:
            c.connect()
        except Exception as error:
            errors.append(repr(error))

threads = [threading.Thread(target=send_lines, args=(n,)) for n in range(senders)]
threads.append(threading.Thread(target=connect_again))
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
report(errors=errors, tag=c.command_tag)
"""


def read_slowly_until(listener, line_count):
    """Takes every connection the listener gets and reads them all slowly,
    so that the client's sends wait, until `line_count` lines have come.
    The bytes of each connection, in the order of connecting."""
    received = []
    connections = []
    open_ones = []
    lines = 0
    while lines < line_count:
        ready, _, _ = select.select([listener, *open_ones], [], [], TIMEOUT)
        assert ready, f"nothing came for {TIMEOUT} s after {lines} lines"
        for sock in ready:
            if sock is listener:
                connections.append(listener.accept()[0])
                open_ones.append(connections[-1])
                received.append(bytearray())
                continue
            chunk = sock.recv(1 << 16)
            if not chunk:
                open_ones.remove(sock)
            received[connections.index(sock)] += chunk
            lines += chunk.count(b"\n")
            time.sleep(0.0005)
    for sock in connections:
        sock.close()
    return [bytes(data) for data in received]


def test_threads_that_share_a_client_take_turns_in_their_waits():
    """Four threads send 40 kB lines on one client to a server that reads
    slowly, while a fifth connects it anew now and then: a call that finds
    another waiting for the socket waits its turn. No call clashes, every
    line arrives whole on the connection of its time, and the tags run in
    the order of the lines on the wire."""
    senders, lines, reconnects = 4, 150, 5
    with socket.create_server(("127.0.0.1", 0)) as listener:
        result = {}
        child = threading.Thread(target=lambda: result.update(reports=run_child(
            _THREADS_SHARE_A_CLIENT, listener.getsockname()[1], senders, lines, reconnects)))
        child.start()
        received = read_slowly_until(listener, senders * lines)
        child.join()
    assert result["reports"] == [{"errors": [], "tag": senders * lines}]
    wire = []
    for data in filter(None, received):  # a connection replaced before any line took its turn has none
        assert data.endswith(b"\n")
        wire += data[:-1].split(b"\n")
    tags = [int(line.rsplit(b" COMMANDTAG=", 1)[1]) for line in wire]
    assert tags == list(range(senders * lines))
    sent = {}
    for line in wire:
        sender, index, text = line.rsplit(b" COMMANDTAG=", 1)[0].split(b" ")
        assert text == b"p" * 40000
        sent.setdefault(sender, []).append(int(index))
    assert sent == {b"s%d" % n: list(range(lines)) for n in range(senders)}


# ---- Signals during a wait ----

_SIGNALLED = r"""
kind, signal_name = sys.argv[1], sys.argv[2]

class Alarm(Exception):
    pass

def raise_alarm(*_):
    raise Alarm()

signal.signal(signal.SIGALRM, raise_alarm)
# Started in the background of a shell without job control, a process
# inherits SIGINT ignored, and Python then leaves it so.
signal.signal(signal.SIGINT, signal.default_int_handler)
main_wchan = f"/proc/self/task/{threading.main_thread().native_id}/wchan"

def main_sleeps_in(kernel_wait):
    return kernel_wait in open(main_wchan).read()

def interrupted(call, kernel_wait):
    # Runs call() on this, the main thread; once the thread sleeps in
    # `kernel_wait` (twice, 0.1 s apart, the interpreter lock free in
    # between), another thread sends the signal. What call() raised, and how
    # long after the signal.
    sent = []
    def signal_once_waiting():
        started = time.monotonic()
        while not (main_sleeps_in(kernel_wait) and (time.sleep(0.1) or main_sleeps_in(kernel_wait))):
            if deadline_passed(started, 30):
                return
            time.sleep(0.01)
        sent.append(time.monotonic())
        os.kill(os.getpid(), getattr(signal, signal_name))
    signaller = threading.Thread(target=signal_once_waiting)
    signaller.start()
    try:
        call()
        outcome = "returned"
    except BaseException as error:
        outcome = type(error).__name__
    signaller.join()
    return outcome, time.monotonic() - sent[0] if sent else None

def full_pipe_on(fd):
    # Descriptor `fd` becomes a pipe that nobody reads, filled up; returns
    # its read end and what it holds.
    read_end, write_end = os.pipe()
    os.dup2(write_end, fd)
    os.close(write_end)
    filler = os.open(f"/proc/self/fd/{fd}", os.O_WRONLY | os.O_NONBLOCK)
    filled = 0
    try:
        while True:
            filled += os.write(filler, b"f" * 4096)
    except BlockingIOError:
        pass
    os.close(filler)
    return read_end, filled

def read_in_background(read_end, until):
    # Drains a pipe from now on; the bytes, once `until` ends them.
    data = bytearray()
    def drain():
        while not data.endswith(until):
            data.extend(os.read(read_end, 1 << 16))
    reader = threading.Thread(target=drain)
    reader.start()
    return reader, data

def peer_of(c, listener):
    c.connect()
    peer, _ = listener.accept()
    return peer

def received_by(peer, until):
    data = bytearray()
    def receive():
        while not data.endswith(until):
            data.extend(peer.recv(1 << 20))
    receiver = threading.Thread(target=receive)
    receiver.start()
    return receiver, data

BIG = 64 << 20  # more than every buffer on the way holds
listener = socket.create_server(("127.0.0.1", 0))
port = listener.getsockname()[1]
c = PellacorClient("127.0.0.1", port, None, None, None)
details = (messages.print_details_line("127.0.0.1", port, 1235, "user1") + "\n").encode()

if kind == "print_details, standard output full":
    read_end, filled = full_pipe_on(1)
    outcome = interrupted(c.print_details, "pipe_write")
    reader, data = read_in_background(read_end, details)
    c.print_details()
    reader.join()
    after = bytes(data) == b"f" * filled + details

elif kind == "print_details, behind a reader that waits for standard output":
    peer = peer_of(c, listener)
    read_end, filled = full_pipe_on(1)
    peer.sendall(b"server line\n")  # the reader waits in its write, holding the output lock
    outcome = interrupted(c.print_details, "futex")
    reader, data = read_in_background(read_end, details)
    c.print_details()
    reader.join()
    after = bytes(data) == b"f" * filled + messages.RECEIVED + b"server line\n" + details

elif kind == "send, socket full":
    peer = peer_of(c, listener)
    outcome = interrupted(lambda: c.send_raw_command("b" * BIG), "poll")
    tag = c.command_tag
    receiver, data = received_by(peer, b"after COMMANDTAG=0\n")
    sent = c.send_raw_command("after")
    receiver.join()
    # What went of the interrupted line stays sent; its tag was not used.
    after = (tag, sent, c.command_tag) == (0, 0, 1) and bytes(data) == b"b" * (len(data) - 19) + b"after COMMANDTAG=0\n"

elif kind == "send, behind another thread's send":
    peer = peer_of(c, listener)
    sender = threading.Thread(target=c.send_raw_command, args=("b" * BIG,))
    sender.start()
    while "poll" not in open(f"/proc/self/task/{sender.native_id}/wchan").read():
        time.sleep(0.01)
    outcome = interrupted(lambda: c.send_raw_command("queued"), "futex")
    receiver, data = received_by(peer, b"after COMMANDTAG=1\n")
    sender.join()
    sent = c.send_raw_command("after")
    receiver.join()
    after = sent == 1 and bytes(data) == b"b" * BIG + b" COMMANDTAG=0\nafter COMMANDTAG=1\n"

elif kind == "connect, server backlog full":
    listener.close()
    listener = socket.socket()
    listener.bind(("127.0.0.1", port))
    listener.listen(0)
    waiting = []  # connections the server never accepts, until its queue is full
    while True:
        pending = socket.socket()
        pending.setblocking(False)
        pending.connect_ex(("127.0.0.1", port))
        waiting.append(pending)
        if not select.select([], [pending], [], 0.5)[1]:
            break
    outcome = interrupted(c.connect, "poll")
    try:
        c.send_raw_command("x")
        unchanged = False
    except RuntimeError:
        unchanged = True
    for _ in waiting[:-1]:
        listener.accept()[0].close()
    for pending in waiting:
        pending.close()
    c.connect()
    after = unchanged and c.send_raw_command("after") == 0

elif kind == "fatal error report, standard error full":
    read_end, filled = full_pipe_on(2)
    outcome = interrupted(c.get_version, "pipe_write")
    reader, data = read_in_background(read_end, (messages.python_error(RuntimeError(messages.NOT_CONNECTED_TO_SEND))
                                                 + "\n").encode())
    try:
        c.get_version()
        after = False
    except client.PanicException:
        after = c.command_tag == 0
    reader.join()

report(outcome=outcome[0], seconds=outcome[1], after=after)
"""

SIGNALLED_WAITS = [
    "print_details, standard output full",
    "print_details, behind a reader that waits for standard output",
    "send, socket full",
    "send, behind another thread's send",
    "connect, server backlog full",
    "fatal error report, standard error full",
]


@pytest.mark.parametrize("signal_name, raised", [("SIGALRM", "Alarm"), ("SIGINT", "KeyboardInterrupt")])
@pytest.mark.parametrize("kind", SIGNALLED_WAITS)
def test_signal_handler_that_raises_ends_a_wait(kind, signal_name, raised):
    """A signal handler that raises ends each wait with its exception at once,
    as it ends os.write or socket.sendall, and the client stays usable: the
    same call works once the system is ready, and an interrupted line's tag
    is used by the next line."""
    [result] = run_child(_SIGNALLED, kind, signal_name, timeout=90)
    assert result["outcome"] == raised, result
    assert result["seconds"] < 5, result  # a wait that goes on would not end at all
    assert result["after"], result


# ---- fork ----

_FORK_WHILE_BORROWED = r"""
import warnings
warnings.simplefilter("ignore", DeprecationWarning)  # fork with threads running
how = sys.argv[1]
listener = socket.create_server(("127.0.0.1", 0))
c = PellacorClient("127.0.0.1", listener.getsockname()[1], None, None, None)
holder_started = threading.Event()

if how == "in an __index__ that sleeps":
    class Slow:
        def __index__(self):
            holder_started.set()
            time.sleep(1)
            return 1

    def hold():
        try:
            c.call_answer(Slow())
        except client.PanicException:
            pass  # never connected

    def let_go():
        pass
else:
    c.connect()
    peer, _ = listener.accept()

    def hold():
        try:
            c.send_raw_command("b" * (64 << 20))
        except OSError:
            pass

    def let_go():
        peer.close()

holder = threading.Thread(target=hold)
holder.start()
if how == "parked in a send":
    while "poll" not in open(f"/proc/self/task/{holder.native_id}/wchan").read():
        time.sleep(0.01)
else:
    holder_started.wait()

def outcome(call):
    try:
        return repr(call())
    except Exception as error:
        return f"{type(error).__name__}: {error}"

pid = os.fork()
if pid == 0:
    calls = [lambda: c.command_tag, c.disconnect, lambda: c.send_raw_command("child")]
    report(child=[outcome(call) for call in calls])
    os._exit(0)
status = os.waitpid(pid, 0)[1]
let_go()
holder.join()
report(child_status=status, parent=outcome(lambda: c.command_tag))
"""


@pytest.mark.parametrize("how, disconnected", [
    ("in an __index__ that sleeps", f"RuntimeError: {NOT_CONNECTED_TO_DISCONNECT}"),
    ("parked in a send", "None"),
])
def test_fork_while_another_thread_holds_a_borrow(how, disconnected):
    """Only the forking thread goes on in the child, so the client that
    another thread of the parent was lent is free there."""
    child, parent = run_child(_FORK_WHILE_BORROWED, how)
    assert child == {"child": ["0", disconnected, f"RuntimeError: {NOT_CONNECTED_TO_SEND}"]}
    assert parent == {"child_status": 0, "parent": "0"}


# ---- An interpreter initialised twice ----

_EMBEDDING_PROGRAM = r"""
#include <Python.h>

int main(int argc, char** argv) {
    for (int round = 0; round < 2; ++round) {
        Py_Initialize();
        if (PyRun_SimpleString(argv[1]) != 0) return 1;
        if (Py_FinalizeEx() != 0) return 2;
    }
    return 0;
}
"""

_EACH_ROUND = """
try:
    from pellacor import client, commands
    print("imported:", commands.Command.quit(), client.PellacorClient("::1", None, None, None, None).command_tag)
except ImportError as error:
    print("ImportError:", error)
"""


@pytest.fixture(scope="module")
def embedding_program(tmp_path_factory):
    compiler = sysconfig.get_config_var("CC").split()[0]
    folder = tmp_path_factory.mktemp("embedding")
    source = folder / "embed.c"
    source.write_text(_EMBEDDING_PROGRAM)
    program = folder / "embed"
    library_folder = sysconfig.get_config_var("LIBDIR")
    built = subprocess.run(
        [compiler, str(source), "-o", str(program), f"-I{sysconfig.get_paths()['include']}",
         f"-L{library_folder}", f"-Wl,-rpath,{library_folder}", f"-lpython{sysconfig.get_python_version()}"],
        capture_output=True, text=True)
    if built.returncode != 0:
        pytest.skip(f"no embedding program could be built: {built.stderr[-500:]}")
    return program


def test_interpreter_initialised_twice_in_one_process(embedding_program):
    """A program that embeds Python finalizes the interpreter that imported
    the module and initialises another: the second import is refused with a
    reason, never answered with the module of the finalized interpreter."""
    where = str(Path(pellacor.__file__).resolve().parent)
    result = subprocess.run([str(embedding_program), _EACH_ROUND], capture_output=True, text=True,
                            stdin=subprocess.DEVNULL, timeout=TIMEOUT,
                            env={**os.environ, "PYTHONPATH": where})
    assert result.returncode == 0, result.stderr[-3000:]
    assert result.stdout.splitlines() == ["imported: Quit 0", f"ImportError: {REINITIALISED}"]


# ---- A notebook kernel ----

class Kernel:
    """An IPython kernel of this interpreter, driven as a notebook drives it:
    it captures descriptors 1 and 2 through pipes that threads of its own
    drain, and publishes what they carry."""

    def __init__(self, folder):
        jupyter_client = pytest.importorskip("jupyter_client")
        pytest.importorskip("ipykernel")
        from jupyter_client.kernelspec import KernelSpecManager

        spec = folder / "kernels" / "under-test"
        spec.mkdir(parents=True)
        (spec / "kernel.json").write_text(json.dumps({
            "argv": [sys.executable, "-m", "ipykernel_launcher", "-f", "{connection_file}"],
            "display_name": "under test", "language": "python"}))
        self.manager = jupyter_client.KernelManager(
            kernel_name="under-test", kernel_spec_manager=KernelSpecManager(kernel_dirs=[str(spec.parent)]))
        # The kernel captures the descriptors unless it finds itself under pytest.
        self.manager.start_kernel(env={name: value for name, value in os.environ.items()
                                       if name != "PYTEST_CURRENT_TEST"})
        self.client = self.manager.client()
        self.client.start_channels()
        self.client.wait_for_ready(timeout=60)
        self.streams = {"stdout": [], "stderr": []}
        self.results = []

    def _collect(self, message):
        if message["msg_type"] == "stream":
            self.streams[message["content"]["name"]].append(message["content"]["text"])
        elif message["msg_type"] == "execute_result":
            self.results.append(message["content"]["data"]["text/plain"])

    def run(self, code, timeout):
        """Runs a cell; fails when it has not finished in time. The cell's
        value comes as a result of its own: the streams carry only what the
        module writes on the descriptors, which the kernel mixes with
        Python's own output at any byte."""
        try:
            reply = self.client.execute_interactive(code, timeout=timeout, output_hook=self._collect)
        except TimeoutError:
            pytest.fail(f"the cell did not finish within {timeout} s")
        assert reply["content"]["status"] == "ok", reply["content"]
        return self.results[-1]

    def wait_for_stream(self, name, count_of, count, timeout):
        """Reads what the kernel publishes until the lines of the stream for
        which count_of(lines) counts add up to `count`, or the time is out;
        the count reached."""
        deadline = time.monotonic() + timeout
        counted, taken = 0, 0
        pending = ""
        while counted < count and time.monotonic() < deadline:
            texts = self.streams[name]
            if taken < len(texts):
                *complete, pending = (pending + "".join(texts[taken:])).split("\n")
                taken = len(texts)
                counted += count_of(complete)
                continue
            try:
                self._collect(self.client.get_iopub_msg(timeout=1))
            except Exception:  # queue.Empty
                continue
        return counted

    def close(self):
        self.client.stop_channels()
        self.manager.shutdown_kernel(now=True)


@pytest.fixture
def kernel(tmp_path):
    started = Kernel(tmp_path)
    yield started
    started.close()


def test_notebook_kernel_cell_with_caught_fatal_errors(kernel):
    caught = kernel.run(_CAUGHT_FATAL_ERRORS + "caught\n", timeout=120)
    assert caught == "5000"
    head = re.compile(fatal_report_head(rb"main", rb"python/client_class\.cpp").decode())
    reports = kernel.wait_for_stream("stderr", lambda lines: sum(bool(head.match(line)) for line in lines), 5000, TIMEOUT)
    assert reports == 5000


def test_notebook_kernel_cell_with_sends_answered_in_lines(kernel):
    sends = 300_000
    with socket.create_server(("127.0.0.1", 0)) as listener:
        server = threading.Thread(target=answer_each_line, args=(listener, 4, sends))
        server.start()
        try:
            tag = kernel.run(f"""
from pellacor import client
c = client.PellacorClient("127.0.0.1", {listener.getsockname()[1]}, None, None, None)
c.connect()
for _ in range({sends}):
    c.get_version()
c.command_tag
""", timeout=300)
        finally:
            server.join(TIMEOUT)
    assert tag == str(sends)
    printed = {"replies": 0, "closed": 0, "other": 0}

    def count(lines):
        replies, closed = lines.count((RECEIVED + REPLY).decode()), lines.count(CLOSED.decode())
        printed["replies"] += replies
        printed["closed"] += closed
        printed["other"] += len(lines) - replies - closed
        return len(lines)

    kernel.wait_for_stream("stdout", count, 4 * sends + 1, 120)
    assert printed == {"replies": 4 * sends, "closed": 1, "other": 0}
