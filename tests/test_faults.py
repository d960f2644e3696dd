"""The client against peers that misbehave, and a process whose standard
output goes away: the child interpreter that drives the client survives
every one, reports what went wrong as documented, and keeps no descriptor or
thread of a connection that has ended.

The peer is a plain listening socket in this process, so that each test
controls exactly when and how the connection ends (FIN, RST, half-close) and
how the bytes are cut. The client runs in a child (tests/conftest.py) whose
descriptor 1 the test reads.
"""

import hashlib
import os
import re
import select
import socket
import struct
import subprocess
import sys
import threading
import time

import pytest

from conftest import TIMEOUT, preload_library
from messages import (CLOSED, CONNECT_FAILED, LINE_DROPPED, NOT_CONNECTED_TO_SEND, PRINTING_FAILED, RECEIVED,
                      SEND_FAILED, fatal_report_head, print_details_line, python_error, system_error)

HUGE = 64 << 20
# The process's thread count, from the kernel's counter: a listing of the
# task directory can miss a thread while others are ending.
THREADS = "int(open('/proc/self/status').read().split('Threads:')[1].split()[0])"
COUNTS = f"len(os.listdir('/proc/self/fd')), {THREADS}"


@pytest.fixture
def listener():
    with socket.create_server(("127.0.0.1", 0), backlog=128) as sock:
        sock.settimeout(TIMEOUT)
        yield sock


def accept(listener):
    connection, _ = listener.accept()
    connection.settimeout(TIMEOUT)
    connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return connection


def reset(connection):
    """Aborts the connection: the close sends RST instead of FIN."""
    connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    connection.close()


def receive_exactly(connection, size):
    chunks, left = [], size
    while left:
        chunk = connection.recv(min(left, 1 << 20))
        assert chunk, f"the connection ended {left} bytes short"
        chunks.append(chunk)
        left -= len(chunk)
    return b"".join(chunks)


def connected_child(child, listener, sigpipe="SIG_IGN", environment=None):
    process = child(environment)
    process.run("import time")
    process.run(f"signal.signal(signal.SIGPIPE, signal.{sigpipe})")
    process.run(f"c = PellacorClient('127.0.0.1', {listener.getsockname()[1]}, None, None, None)")
    process.run("c.connect()")
    return process, accept(listener)


def wait_for_child(process, expression, expected):
    deadline = time.monotonic() + TIMEOUT
    while (value := process.value(expression)) != expected and time.monotonic() < deadline:
        time.sleep(0.01)
    return value


# ---- The peer ends the connection ----

ENDINGS = {
    # name: (bytes sent first, wait for the reader to print them, reset?, lines printed)
    "close before any line": (b"", False, False, [CLOSED]),
    "close after a line": (b"one\r\n", False, False, [RECEIVED + b"one", CLOSED]),
    "close in the middle of a line": (b"one\ntw", False, False, [RECEIVED + b"one", RECEIVED + b"tw", CLOSED]),
    "reset before any line": (b"", False, True, [CLOSED]),
    "reset after a line": (b"one\n", True, True, [RECEIVED + b"one", CLOSED]),
    # The bytes of a line cut short by an error are dropped.
    "reset in the middle of a line": (b"one\nhalf", True, True, [RECEIVED + b"one", CLOSED]),
}


@pytest.mark.parametrize("sent, wait, aborted, printed", list(ENDINGS.values()), ids=list(ENDINGS))
def test_peer_ends_the_connection(child, listener, sent, wait, aborted, printed):
    process, connection = connected_child(child, listener)
    connection.sendall(sent)
    if wait:
        process.stdout.wait_for_line(printed[0])
    if aborted:
        reset(connection)
    else:
        connection.close()
    assert process.stdout.wait_for_line(CLOSED) == printed
    # The reader ended and closed its descriptor; the client's stays until
    # disconnect.
    assert wait_for_child(process, "len(sockets())", 1) == 1
    assert wait_for_child(process, THREADS, 1) == 1
    process.run("c.disconnect()")
    assert process.value("sockets()") == {}
    assert process.finish() == 0
    assert process.stdout.lines() == printed
    assert process.stderr.text() == b""


def test_half_close_ends_the_reader_but_not_the_sending(child, listener):
    process, connection = connected_child(child, listener)
    connection.shutdown(socket.SHUT_WR)
    process.stdout.wait_for_line(CLOSED)
    for index in range(3):
        assert process.value(f"c.send_raw_command('after half-close {index}')") == index
    expected = b"".join(b"after half-close %d COMMANDTAG=%d\n" % (index, index) for index in range(3))
    assert receive_exactly(connection, len(expected)) == expected
    process.run("c.disconnect()")
    assert connection.recv(1) == b""  # the reader's duplicate is closed already: the client's close ends it
    connection.close()
    assert process.finish() == 0


SENDERS = {
    "send_raw_command": ("c.send_raw_command('x')", "OSError"),
    "send_command": ("c.send_command(Command.play_stop(1))", "OSError"),
    "method passing errors through": ("c.play_stop(1)", "OSError"),
    "method fatal with the fixed text": ("c.resource_delete(1)", "PanicException"),
    "method fatal with its name": ("c.call_hold(1)", "PanicException"),
}
SEND_FAILURES = (SEND_FAILED + system_error("Broken pipe", 32),
                 SEND_FAILED + system_error("Connection reset by peer", 104))


@pytest.mark.parametrize("aborted", [False, True], ids=["closed", "reset"])
@pytest.mark.parametrize("call, error", list(SENDERS.values()), ids=list(SENDERS))
def test_send_after_the_peer_has_gone(child, listener, aborted, call, error):
    """With SIGPIPE at its default action, which would kill the process."""
    process, connection = connected_child(child, listener, sigpipe="SIG_DFL")
    assert process.value("signal.getsignal(signal.SIGPIPE) == signal.SIG_DFL")
    if aborted:
        reset(connection)
    else:
        connection.close()
    process.stdout.wait_for_line(CLOSED)
    process.run(
        "sent = 0\n"
        "deadline = time.monotonic() + 30\n"
        "while time.monotonic() < deadline:\n"
        "    try:\n"
        f"        {call}\n"
        "    except BaseException as error:\n"
        "        failure = error\n"
        "        break\n"
        "    sent += 1\n"
        "    time.sleep(0.001)\n"
    )
    assert process.value("type(failure).__name__") == error
    message = process.value("failure.args[0]")
    if error == "OSError":
        assert process.value("type(failure) is OSError")
        assert message in SEND_FAILURES
    else:
        assert any(python_error(OSError(text)) in message for text in SEND_FAILURES), message
        head = fatal_report_head(rb".+", rb"python/client_class\.cpp")
        process.stderr.wait(lambda lines: any(re.match(head, line) for line in lines), "the report of the fatal error")
    sent = process.value("sent")
    assert process.value("c.command_tag") == sent
    # It keeps failing, and the tag stays.
    assert process.raises(call)["raised"] == error
    assert process.value("c.command_tag") == sent
    process.run("c.disconnect()")
    assert process.raises("c.send_raw_command('x')")["args"] == [NOT_CONNECTED_TO_SEND]
    assert process.finish() == 0


def test_reset_during_a_send_that_blocks(child, listener):
    """The peer reads nothing, so a 64 MiB line fills every buffer on the way
    and the send blocks; the reset ends it with OSError."""
    process, connection = connected_child(child, listener, sigpipe="SIG_DFL")
    process.run(f"big = 'z' * {HUGE}")

    def reset_once_bytes_arrive():
        select.select([connection], [], [], TIMEOUT)
        reset(connection)

    resetter = threading.Thread(target=reset_once_bytes_arrive)
    resetter.start()
    raised = process.raises("c.send_raw_command(big)")
    resetter.join(TIMEOUT)
    assert raised["raised"] == "OSError" and raised["args"][0] in SEND_FAILURES, raised
    assert process.value("c.command_tag") == 0
    assert process.finish() == 0


def test_signals_during_a_send_that_blocks(child, listener):
    """A timer signal every half millisecond interrupts the send of an 8 MiB
    line that the peer reads slowly: every byte arrives exactly once."""
    size = 8 << 20
    process, connection = connected_child(child, listener)
    process.run("interrupted = []\nsignal.signal(signal.SIGALRM, lambda *_: interrupted.append(1))")
    received = []

    def read_slowly():
        data = bytearray()
        expected = size + len(b" COMMANDTAG=0\n")
        while len(data) < expected:
            chunk = connection.recv(65536)
            if not chunk:
                break
            data += chunk
            time.sleep(0.001)  # paces the reading, so that the sender waits
        received.append(bytes(data))

    reader = threading.Thread(target=read_slowly)
    reader.start()
    process.run(
        "signal.setitimer(signal.ITIMER_REAL, 0.0005, 0.0005)\n"
        "try:\n"
        f"    tag = c.send_raw_command('s' * {size})\n"
        "finally:\n"
        "    signal.setitimer(signal.ITIMER_REAL, 0)\n"
    )
    reader.join(TIMEOUT)
    assert process.value("tag") == 0 and process.value("bool(interrupted)")
    assert received[0] == b"s" * size + b" COMMANDTAG=0\n"
    assert process.value("c.command_tag") == 1
    connection.close()
    assert process.finish() == 0


_EXITING_CHILD = r"""
import sys
from pellacor import client
clients = [client.PellacorClient("127.0.0.1", int(sys.argv[1]), None, None, None) for _ in range(4)]
for each in clients:
    each.connect()
    each.send_raw_command("ready")
sys.stdin.readline()  # the server is sending by now
if sys.argv[2] == "print":
    for _ in range(200):
        clients[0].print_details()
"""


def _flood(peer, stop):
    line = b"flood " + b"f" * 3000 + b"\n"
    try:
        while not stop.is_set():
            peer.sendall(line * 16)
    except OSError:
        pass


@pytest.mark.parametrize("last", ["exit", "print"], ids=["exits at once", "prints, then exits"])
def test_interpreter_exits_while_readers_print(listener, last):
    """Readers are printing a flood of lines when the interpreter ends; the
    process ends cleanly, every time."""
    for _ in range(10):
        process = subprocess.Popen(
            [sys.executable, "-c", _EXITING_CHILD, str(listener.getsockname()[1]), last],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=dict(os.environ),
        )
        peers = []
        stop = threading.Event()
        flooders, stdout = [], []
        drain = threading.Thread(target=lambda: stdout.append(process.stdout.read()))
        try:
            peers = [accept(listener) for _ in range(4)]
            flooders = [threading.Thread(target=_flood, args=(peer, stop)) for peer in peers]
            for flooder in flooders:
                flooder.start()
            drain.start()
            for peer in peers:
                assert receive_exactly(peer, len(b"ready COMMANDTAG=0\n")) == b"ready COMMANDTAG=0\n"
            process.stdin.write(b"go\n")
            process.stdin.flush()
            status = process.wait(TIMEOUT)
        finally:
            # On a failure too: a child left running, or a flooder left
            # sending, would keep the test run from ending.
            stop.set()
            process.kill()
            process.wait()
            for peer in peers:
                reset(peer)
            for flooder in flooders:
                flooder.join(TIMEOUT)
            if drain.is_alive():
                drain.join(TIMEOUT)
            stderr = process.stderr.read()
            process.stdin.close()
            process.stdout.close()
            process.stderr.close()
        assert (status, stderr) == (0, b"")
        # Whatever got out before the end is whole lines.
        printed = stdout[0]
        details = print_details_line("127.0.0.1", listener.getsockname()[1], 1235, "user1").encode()
        assert all(line.startswith(RECEIVED + b"flood ") or line == details for line in printed.split(b"\n")[:-1])


# ---- What the peer sends ----


def test_line_of_64_mib_from_the_peer(child, listener):
    process, connection = connected_child(child, listener)
    line = b"\xc3\xa9" * (HUGE // 2)
    connection.sendall(line + b"\n" + b"after\n")
    connection.close()
    lines = process.stdout.wait_for_line(CLOSED)
    assert [len(text) for text in lines] == [len(RECEIVED) + HUGE, len(RECEIVED + b"after"), len(CLOSED)]
    assert hashlib.sha256(lines[0]).digest() == hashlib.sha256(RECEIVED + line).digest()
    assert lines[1:] == [RECEIVED + b"after", CLOSED]
    assert process.finish() == 0


@pytest.fixture(scope="module")
def memory_runs_out(tmp_path_factory):
    """The preload library of tests/memory_runs_out.c, built for the run."""
    return preload_library(tmp_path_factory, "memory_runs_out.c")


def child_short_of_memory(child, listener, how, request):
    if how == "address space":  # the whole process has 256 MiB more than it has now
        process, connection = connected_child(child, listener)
        process.run("size = int(open('/proc/self/status').read().split('VmSize:')[1].split()[0]) << 10")
        process.run("resource.setrlimit(resource.RLIMIT_AS, (size + (256 << 20), resource.RLIM_INFINITY))")
        return process, connection
    environment = {"LD_PRELOAD": str(request.getfixturevalue("memory_runs_out")),
                   "MEMORY_RUNS_OUT_ABOVE": str(64 << 20)}
    return connected_child(child, listener, environment=environment)


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="AddressSanitizer ends the process when an allocation fails")
@pytest.mark.parametrize("how", ["address space", "gone in the reader"],
                         ids=["address space limited", "memory gone for good in the reader"])
def test_endless_line_when_memory_runs_out(child, listener, how, request):
    """The peer sends bytes without a line feed for ever, and memory runs out:
    under a limit of the process's address space, or for good in the reader
    thread once its line asks for 64 MiB. The reader drops the line, reports
    that on standard error, says "Connection closed." and lets its descriptor
    go, needing no memory for any of it. The process lives on, and a new
    connection has a reader that prints."""
    process, connection = child_short_of_memory(child, listener, how, request)

    def flood():
        try:
            while True:
                connection.sendall(b"y" * (1 << 20))
        except OSError:
            pass

    flooder = threading.Thread(target=flood, daemon=True)  # ended by the child's end, should a check fail
    flooder.start()
    report = process.stderr.wait(lambda lines: len(lines) >= 2, "the report of the fatal error")
    assert re.fullmatch(fatal_report_head(b"<unnamed>", rb"reader\.cpp"), report[0]), report
    assert report[1] == LINE_DROPPED.encode()
    process.stdout.wait_for_line(CLOSED)
    # The reader's descriptor is closed: the client's is the last, and
    # closing it ends the connection under the flood.
    process.run("c.disconnect()")
    flooder.join(TIMEOUT)
    assert not flooder.is_alive()
    with pytest.raises(subprocess.TimeoutExpired):
        process.process.wait(10)  # the process goes on
    process.run("c.connect()")
    second = accept(listener)
    second.sendall(b"second\n")
    process.stdout.wait_for_line(RECEIVED + b"second")
    second.close()
    process.stdout.wait_for_line(CLOSED, count=2)
    assert process.stdout.lines() == [CLOSED, RECEIVED + b"second", CLOSED]
    assert process.finish() == 0


@pytest.mark.parametrize("how", ["send_raw_command", "send_command", "method"])
def test_line_of_64_mib_to_the_peer(child, listener, how):
    process, connection = connected_child(child, listener)
    process.run(f"text = 'a' * {HUGE}")
    call = {
        "send_raw_command": "c.send_raw_command(text)",
        "send_command": "c.send_command(Command.calls_set_alerting_type(5, text))",
        "method": "c.calls_set_alerting_type(5, text)",
    }[how]
    expected = (b"" if how == "send_raw_command" else b"CallsSetAlertingType 5 ") + b"a" * HUGE
    expected += b" COMMANDTAG=0\n" + b"small COMMANDTAG=1\n"
    received = []
    reader = threading.Thread(target=lambda: received.append(receive_exactly(connection, len(expected))))
    reader.start()
    process.run(call)
    assert process.value("c.send_raw_command('small')") == 1
    reader.join(TIMEOUT)
    assert received and received[0] == expected
    connection.close()
    assert process.finish() == 0


@pytest.mark.parametrize("ending", [b"\n", b"\r\n"], ids=["LF", "CRLF"])
def test_hundred_thousand_empty_lines(child, listener, ending):
    count = 100_000
    process, connection = connected_child(child, listener)
    connection.sendall(ending * count)
    connection.close()
    lines = process.stdout.wait_for_line(CLOSED)
    assert len(lines) == count + 1
    assert lines.count(RECEIVED) == count
    assert process.finish() == 0


def test_one_byte_at_a_time(child, listener):
    process, connection = connected_child(child, listener)
    text = " first \u00e9\u20ac\U0001f600 line\t\r\nsecond\n".encode() + b"\xff\n"  # \xff: no UTF-8 at all
    for byte in text:
        connection.send(bytes([byte]))
        time.sleep(0.001)  # paces the bytes into separate segments
    connection.close()
    assert process.stdout.wait_for_line(CLOSED) == [
        RECEIVED + "first \u00e9\u20ac\U0001f600 line".encode(),
        RECEIVED + b"second",
        RECEIVED + "\ufffd".encode(),
        CLOSED,
    ]
    assert process.finish() == 0


def test_nul_bytes_pass_both_ways(child, listener):
    process, connection = connected_child(child, listener)
    connection.sendall(b"a\x00b\x00\n\x00\n")
    process.stdout.wait_for_line(RECEIVED + b"\x00")
    assert process.stdout.lines() == [RECEIVED + b"a\x00b\x00", RECEIVED + b"\x00"]
    process.run("c.send_raw_command('raw\\x00text')")
    process.run("c.send_command(Command.call_make(1, 'to\\x00me', None, 'x\\x00', None, None, None))")
    process.run("c.call_clear(2, '\\x00')")
    expected = (
        b"raw\x00text COMMANDTAG=0\n"
        b"CallMake 1 to\x00me TimeOut=30000 CallerNumber=x\x00 Privacy=0 Screen=1 COMMANDTAG=1\n"
        b"CallClear 2 Reason=\x00 COMMANDTAG=2\n"
    )
    assert receive_exactly(connection, len(expected)) == expected
    connection.close()
    assert process.finish() == 0


# ---- Standard output goes away under the reader ----

_STDOUT_CHILD = r"""
import os, signal, sys
signal.signal(signal.SIGPIPE, getattr(signal, sys.argv[2]))
from pellacor import client
results = os.fdopen(int(sys.argv[3]), "w", buffering=1)
c = client.PellacorClient("127.0.0.1", int(sys.argv[1]), None, None, None)
c.connect()
results.write("connected\n")
for request in sys.stdin:
    try:
        results.write(repr(eval(request)) + "\n")
    except BaseException as error:
        results.write(f"raised {type(error).__name__}: {error}\n")
"""


class StdoutChild:
    """A child whose standard output the test never reads, so that the test
    can take it away: the child closes descriptor 1, or the test closes the
    reading end of the pipe."""

    def __init__(self, port, sigpipe):
        results_read, results_write = os.pipe()
        self.process = subprocess.Popen(
            [sys.executable, "-c", _STDOUT_CHILD, str(port), sigpipe, str(results_write)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            pass_fds=(results_write,), env=dict(os.environ),
        )
        os.close(results_write)
        self._results = os.fdopen(results_read)
        assert self._answer() == "connected"

    def _answer(self):
        ready, _, _ = select.select([self._results], [], [], TIMEOUT)
        assert ready, "the child did not answer"
        return self._results.readline().rstrip("\n")

    def ask(self, expression):
        self.process.stdin.write(expression.encode() + b"\n")
        self.process.stdin.flush()
        return self._answer()

    def wait_for_stderr(self, text):
        seen = b""
        deadline = time.monotonic() + TIMEOUT
        while text not in seen and time.monotonic() < deadline:
            ready, _, _ = select.select([self.process.stderr], [], [], 0.1)
            if ready:
                chunk = os.read(self.process.stderr.fileno(), 65536)
                if not chunk:
                    break
                seen += chunk
        return seen

    def end(self):
        self.process.stdin.close()
        status = self.process.wait(TIMEOUT)
        self.process.stderr.close()
        if self.process.stdout:
            self.process.stdout.close()
        return status


@pytest.fixture
def stdout_child():
    started = []

    def start(port, sigpipe="SIG_IGN"):
        started.append(StdoutChild(port, sigpipe))
        return started[-1]

    yield start
    for each in started:
        if each.process.poll() is None:
            each.process.kill()
            each.process.wait(TIMEOUT)


TAKEN_AWAY = {
    # name: (how, SIGPIPE action, the error reported)
    "descriptor 1 closed": ("close", "SIG_IGN", system_error("Bad file descriptor", 9).encode()),
    "pipe closed, SIGPIPE ignored": ("pipe", "SIG_IGN", system_error("Broken pipe", 32).encode()),
    "pipe closed, SIGPIPE default": ("pipe", "SIG_DFL", system_error("Broken pipe", 32).encode()),
}


@pytest.mark.parametrize("how, sigpipe, error", list(TAKEN_AWAY.values()), ids=list(TAKEN_AWAY))
def test_standard_output_taken_away_under_the_reader(stdout_child, listener, how, sigpipe, error):
    process = stdout_child(listener.getsockname()[1], sigpipe)
    connection = accept(listener)
    if how == "close":
        assert process.ask("os.close(1)") == "None"
    else:
        process.process.stdout.close()
        process.process.stdout = None
    assert process.ask(THREADS) == "2"  # main and the reader
    connection.sendall(b"nobody reads this\n")
    report = process.wait_for_stderr(b"\nnote: ")
    if b"\nnote: " not in report:  # the output ended: the child is ending
        process.process.wait(TIMEOUT)
    assert process.process.poll() is None, f"the child ended with {process.process.returncode}; stderr: {report!r}"
    assert PRINTING_FAILED.encode() + error in report, report
    # The reader has ended and closed its descriptor; the process goes on
    # and can still send.
    deadline = time.monotonic() + TIMEOUT
    while process.ask(THREADS) != "1" and time.monotonic() < deadline:
        time.sleep(0.01)
    assert process.ask(THREADS) == "1"
    assert process.ask("c.send_raw_command('still here')") == "0"
    assert receive_exactly(connection, len(b"still here COMMANDTAG=0\n")) == b"still here COMMANDTAG=0\n"
    if sigpipe == "SIG_IGN":  # at SIG_DFL, a write of the main thread to the closed pipe ends the process
        assert process.ask("c.print_details()").startswith("raised PanicException: " + PRINTING_FAILED)
    connection.close()
    assert process.end() == 0


def test_connection_made_after_descriptor_1_was_closed_carries_only_commands(stdout_child, listener):
    """The next descriptor the process opens is 1. The module writes its
    reader's lines and print_details to descriptor 1, so its own socket must
    not be the one that lands there."""
    process = stdout_child(listener.getsockname()[1])
    first = accept(listener)
    assert process.ask("os.close(1)") == "None"
    assert process.ask("c.connect()") == "None"  # a second connection, while 1 is free
    second = accept(listener)
    second.sendall(b"hello\n")
    process.ask("c.print_details()")
    assert process.ask("c.send_raw_command('only this')") == "0"
    assert process.ask("c.disconnect()") == "None"
    second.shutdown(socket.SHUT_WR)  # ends the reader, which closes the last descriptor
    received = b""
    while chunk := second.recv(65536):
        received += chunk
    assert received == b"only this COMMANDTAG=0\n"
    first.close()
    second.close()
    assert process.end() == 0


# ---- Connecting ----


@pytest.mark.parametrize("host", ["127.0.0.1", "::1"])
def test_connect_where_nothing_listens(child, host):
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    with socket.socket(family, socket.SOCK_STREAM) as bound:  # bound, not listening: refused
        try:
            bound.bind((host, 0))
        except OSError:
            pytest.skip(f"no {host}")
        port = bound.getsockname()[1]
        process = child()
        baseline = process.value(COUNTS)
        process.run(f"c = PellacorClient('{host}', {port}, None, None, None)")
        raised = process.raises("c.connect()")
        refused = CONNECT_FAILED + system_error("Connection refused", 111)
        assert (raised["raised"], raised["args"]) == ("OSError", [refused])
        process.run(
            "failures = 0\n"
            "for _ in range(1000):\n"
            "    try:\n"
            "        c.connect()\n"
            "    except OSError:\n"
            "        failures += 1\n"
        )
        assert process.value("failures") == 1000
        assert process.value(COUNTS) == baseline
        assert process.raises("c.disconnect()")["raised"] == "RuntimeError"
        assert process.finish() == 0


def test_thousand_connections_closed_by_the_server(child, listener):
    """Each connection sends a line, then the server closes it, by FIN or by
    RST in turn; every reader ends and every descriptor is closed."""
    count = 1000
    process = child()
    baseline = process.value(COUNTS)
    process.run(f"c = PellacorClient('127.0.0.1', {listener.getsockname()[1]}, None, None, None)")
    received = []

    def serve():
        for index in range(count):
            connection = accept(listener)
            expected = b"cycle %d COMMANDTAG=%d\n" % (index, index)
            received.append(receive_exactly(connection, len(expected)) == expected)
            if index % 2:
                reset(connection)
            else:
                connection.close()

    server = threading.Thread(target=serve)
    server.start()
    process.run(
        f"for index in range({count}):\n"
        "    c.connect()\n"
        "    c.send_raw_command(f'cycle {index}')\n"
        "    if index % 3 == 0:\n"
        "        c.disconnect()\n"
    )
    server.join(TIMEOUT)
    assert received == [True] * count
    process.stdout.wait_for_line(CLOSED, count=count)
    assert process.raises("c.disconnect()")["raised"] == "RuntimeError"  # the last was disconnected in the loop
    assert wait_for_child(process, COUNTS, baseline) == baseline
    assert process.stdout.lines() == [CLOSED] * count
    assert process.finish() == 0


def test_hundreds_of_readers_end_at_once(child, listener):
    """300 connections open at once; the server sends each a line and closes
    them all together, so their readers print and end at the same time."""
    count = 300
    process = child()
    baseline = process.value(COUNTS)
    process.run(f"clients = [PellacorClient('127.0.0.1', {listener.getsockname()[1]}, None, None, None) "
                f"for _ in range({count})]")
    peers = []
    acceptor = threading.Thread(target=lambda: peers.extend(accept(listener) for _ in range(count)))
    acceptor.start()  # the backlog holds fewer than all
    process.run("for each in clients: each.connect()")
    acceptor.join(TIMEOUT)
    assert len(peers) == count
    for index, peer in enumerate(peers):
        peer.sendall(b"bye %d " % index + b"b" * 5000 + b"\n")
    for index, peer in enumerate(peers):
        reset(peer) if index % 2 else peer.close()
    lines = process.stdout.wait_for_line(CLOSED, count=count)
    assert lines.count(CLOSED) == count
    assert sorted(line for line in lines if line != CLOSED) == sorted(
        RECEIVED + b"bye %d " % index + b"b" * 5000 for index in range(count))
    process.run("for each in clients: each.disconnect()")
    assert wait_for_child(process, COUNTS, baseline) == baseline
    assert process.finish() == 0
