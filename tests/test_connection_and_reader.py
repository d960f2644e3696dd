"""connect, disconnect and the reader thread: what the server sees of the
connection, the client's descriptors, and every server line as the reader
prints it on file descriptor 1 of a child process."""

import os
import re
import select
import socket
import threading
import time

import pytest

from conftest import NOT_WHITE_SPACE, TIMEOUT, WHITE_SPACE, PellacorClient
from messages import (CLOSED, CONNECT_FAILED, NOT_CONNECTED_TO_DISCONNECT, NOT_CONNECTED_TO_SEND, READER_NOT_STARTED,
                      RECEIVED, fatal_report_head, print_details_line, system_error, system_error_debug)

PIPE_BUF = select.PIPE_BUF


def has_ipv6_loopback():
    try:
        with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as probe:
            probe.bind(("::1", 0))
        return True
    except OSError:
        return False


# ---- connect and disconnect, in this process ----


@pytest.mark.parametrize(
    "server",
    ["127.0.0.1", pytest.param("::1", marks=pytest.mark.skipif(not has_ipv6_loopback(), reason="no ::1"))],
    indirect=True,
)
def test_connect_reaches_the_control_port(server):
    instance = PellacorClient(server.host, server.port, None, None, None)
    assert instance.connect() is None
    instance.send_raw_command("over " + server.host)
    assert server.wait_for_lines(1, timeout=TIMEOUT) == [f"over {server.host} COMMANDTAG=0".encode()]
    assert len(server.connections) == 1


def test_connect_to_an_ipv4_mapped_address_reaches_the_ipv4_server(server):
    instance = PellacorClient("::ffff:127.0.0.1", server.port, None, None, None)
    instance.connect()
    instance.send_raw_command("mapped")
    assert server.wait_for_lines(1, timeout=TIMEOUT) == [b"mapped COMMANDTAG=0"]


def test_connect_where_nothing_listens_raises_and_changes_nothing(refused_port):
    instance = PellacorClient("127.0.0.1", refused_port, None, None, None)
    descriptors = os.listdir("/proc/self/fd")
    with pytest.raises(OSError) as raised:
        instance.connect()
    assert len(os.listdir("/proc/self/fd")) == len(descriptors)  # the new socket was closed
    assert type(raised.value) is OSError
    assert raised.value.args == (CONNECT_FAILED + system_error("Connection refused", 111),)
    with pytest.raises(RuntimeError, match=f"^{NOT_CONNECTED_TO_DISCONNECT}$"):
        instance.disconnect()
    assert instance.command_tag == 0


def test_failed_connect_keeps_the_earlier_connection(server):
    instance = PellacorClient("127.0.0.1", server.port, None, None, None)
    instance.connect()
    connection = server.connection(0, TIMEOUT)
    server.stop_listening()
    with pytest.raises(OSError, match="^" + re.escape(CONNECT_FAILED + system_error("Connection refused", 111)) + "$"):
        instance.connect()
    assert instance.send_raw_command("still connected") == 0
    assert connection.wait_for_lines(1, TIMEOUT) == [b"still connected COMMANDTAG=0"]


def test_disconnect_without_connection_raises(server):
    instance = PellacorClient("127.0.0.1", server.port, None, None, None)
    with pytest.raises(RuntimeError, match=f"^{NOT_CONNECTED_TO_DISCONNECT}$"):
        instance.disconnect()
    instance.connect()
    assert instance.disconnect() is None
    with pytest.raises(RuntimeError, match=f"^{NOT_CONNECTED_TO_DISCONNECT}$"):
        instance.disconnect()
    with pytest.raises(RuntimeError, match=f"^{NOT_CONNECTED_TO_SEND}$"):
        instance.send_raw_command("x")


def test_connect_and_disconnect_take_no_arguments():
    instance = PellacorClient("127.0.0.1", None, None, None, None)
    with pytest.raises(TypeError):
        instance.connect(1)
    with pytest.raises(TypeError):
        instance.disconnect(None)


# ---- descriptors and the life of the connection, in a child ----


def start_connected_child(child, server):
    process = child()
    process.run(f"c = PellacorClient('127.0.0.1', {server.port}, None, None, None)")
    assert process.value("sockets()") == {}
    process.run("c.connect()")
    return process, server.connection(0, TIMEOUT)


def test_connect_holds_two_close_on_exec_descriptors_of_one_socket(child, server):
    process, _ = start_connected_child(child, server)
    descriptors = process.value("sockets()")
    assert len(descriptors) == 2
    assert len(set(descriptors.values())) == 1  # one socket, duplicated
    for fd in descriptors:
        assert fd >= 3
        assert process.value(f"close_on_exec({fd})") is True


@pytest.mark.parametrize(
    "way",
    ["c.disconnect()", "del c; gc.collect()", "c.connect()"],
    ids=["disconnect", "destruction", "second connect"],
)
def test_closing_the_client_side_leaves_the_connection_to_the_reader(child, server, way):
    process, first = start_connected_child(child, server)
    (old_socket,) = set(process.value("sockets()").values())
    process.run(way)

    # The server does not see the connection end, and the reader still prints.
    first.send(b"still open\n")
    process.stdout.wait_for_line(RECEIVED + b"still open")
    assert not first.closed_by_peer.is_set()
    left = process.value("sockets()")
    assert list(left.values()).count(old_socket) == 1
    if way == "c.connect()":
        second = server.connection(1, TIMEOUT)
        assert len(left) == 3
        process.run("c.send_raw_command('on the second')")
        assert second.wait_for_lines(1, TIMEOUT) == [b"on the second COMMANDTAG=0"]
        second.send(b"from the second\n")
        process.stdout.wait_for_line(RECEIVED + b"from the second")
    else:
        assert len(left) == 1

    # Once the server ends its stream, the reader says so and closes the last
    # descriptor, which ends the connection for the server as well.
    first.end_stream()
    process.stdout.wait_for_line(CLOSED)
    assert first.wait_closed_by_peer(TIMEOUT)
    assert old_socket not in process.value("sockets()").values()
    assert first.data() == b""
    if way == "c.connect()":
        second.send(b"second still open\n")
        process.stdout.wait_for_line(RECEIVED + b"second still open")
    assert process.finish() == 0
    assert process.stdout.lines().count(CLOSED) == 1


def test_every_connection_has_its_own_reader(child, server):
    count = 40
    process, _ = start_connected_child(child, server)
    process.run(f"for _ in range({count - 1}): c.connect()")
    connections = [server.connection(index, TIMEOUT) for index in range(count)]
    assert len(process.value("sockets()")) == count + 1
    for index, connection in enumerate(connections):
        connection.send(b"from %d\n" % index)
    for index in range(count):
        process.stdout.wait_for_line(RECEIVED + b"from %d" % index)
    for connection in connections:
        connection.end_stream()
    process.stdout.wait_for_line(CLOSED, count=count)
    # Each reader closed its descriptor; the client holds the last one.
    for connection in connections[:-1]:
        assert connection.wait_closed_by_peer(TIMEOUT)
    process.run("c.disconnect()")
    assert connections[-1].wait_closed_by_peer(TIMEOUT)
    assert process.value("sockets()") == {}
    assert len(process.stdout.lines()) == 2 * count


def test_end_of_stream_closes_only_the_readers_descriptor(child, server):
    process, connection = start_connected_child(child, server)
    connection.end_stream()
    process.stdout.wait_for_line(CLOSED)
    assert process.run("c.send_raw_command('after the end')") == "0"
    assert connection.wait_for_lines(1, TIMEOUT) == [b"after the end COMMANDTAG=0"]
    # The reader's duplicate is gone already: the client's close ends it all.
    process.run("c.disconnect()")
    assert connection.wait_closed_by_peer(TIMEOUT)
    assert process.stdout.lines() == [CLOSED]


def fill_descriptors(process, leave_free):
    """Lowers the descriptor limit of the child so that exactly `leave_free`
    descriptors can still be opened."""
    process.run(
        "soft_files, hard_files = resource.getrlimit(resource.RLIMIT_NOFILE)\n"
        "resource.setrlimit(resource.RLIMIT_NOFILE, (max(int(n) for n in os.listdir('/proc/self/fd')) + 8, hard_files))\n"
        "fillers = []\n"
        "try:\n"
        "    while True: fillers.append(os.open('/dev/null', os.O_RDONLY))\n"
        "except OSError: pass\n"
        f"for _ in range({leave_free}): os.close(fillers.pop())\n"
    )


def release_descriptors(process):
    process.run(
        "for fd in fillers: os.close(fd)\nresource.setrlimit(resource.RLIMIT_NOFILE, (soft_files, hard_files))"
    )


def test_connect_without_descriptors_left(child, server):
    process, connection = start_connected_child(child, server)
    # The reader's first calls have to come before the table is full: UBSan
    # checks an object's dynamic type at the first call of each kind by
    # reading the vtable through a pipe that it opens, and with no descriptor
    # left for the pipe it reports "invalid vptr" of a sound object. Once the
    # reader has echoed a line, it has made them (and it ends only after the
    # table is emptied again).
    connection.send(b"reader started\n")
    process.stdout.wait_for_line(RECEIVED + b"reader started")
    before = process.value("sockets()")

    # No descriptor for the socket: connecting fails.
    fill_descriptors(process, 0)
    raised = process.raises("c.connect()")
    release_descriptors(process)
    assert (raised["raised"], raised["args"]) == ("OSError", [CONNECT_FAILED + system_error("Too many open files", 24)])

    # A socket but no duplicate: the system error as the OSError CPython
    # picks for it, and the new socket closed again.
    fill_descriptors(process, 1)
    raised = process.raises("c.connect()")
    release_descriptors(process)
    assert (raised["raised"], raised["args"]) == ("OSError", [system_error("Too many open files", 24)])

    assert process.value("sockets()") == before
    assert len(server.connections) <= 2
    # The earlier connection and its reader are untouched.
    assert process.run("c.send_raw_command('kept')") == "0"
    assert connection.wait_for_lines(1, TIMEOUT) == [b"kept COMMANDTAG=0"]
    connection.send(b"reader kept\n")
    process.stdout.wait_for_line(RECEIVED + b"reader kept")


SPAWN_FAILURE = re.compile(re.escape(READER_NOT_STARTED) + system_error_debug(r"(\d+)", r'([^"]+)'))


def test_reader_that_cannot_start_is_a_fatal_error(child, server):
    process = child()
    process.run(f"c = PellacorClient('127.0.0.1', {server.port}, None, None, None)")
    # Leave too little address space for the reader's 8 MiB stack.
    raised = process.raises(
        "size_kib = next(int(l.split()[1]) for l in open('/proc/self/status') if l.startswith('VmSize:'))\n"
        "soft_space, hard_space = resource.getrlimit(resource.RLIMIT_AS)\n"
        "resource.setrlimit(resource.RLIMIT_AS, ((size_kib + 2048) * 1024, hard_space))\n"
        "try:\n"
        "    c.connect()\n"
        "finally:\n"
        "    resource.setrlimit(resource.RLIMIT_AS, (soft_space, hard_space))\n"
    )
    assert raised["raised"] == "PanicException"
    assert "Exception" not in raised["bases"] and "BaseException" in raised["bases"]
    (message,) = raised["args"]
    assert SPAWN_FAILURE.fullmatch(message), message
    report = process.stderr.wait(lambda lines: len(lines) >= 3, "the report of the fatal error")
    assert re.fullmatch(fatal_report_head(b"main", rb"python/client_class\.cpp"), report[0]), report
    assert report[1] == message.encode()
    assert report[2].startswith(b"note: ")

    # Connected without a reader: the duplicate was closed, sending works.
    assert len(process.value("sockets()")) == 1
    assert process.run("c.send_raw_command('no reader')") == "0"
    assert server.connection(0, TIMEOUT).wait_for_lines(1, TIMEOUT) == [b"no reader COMMANDTAG=0"]


# ---- the reader's output ----


def lines_of(*texts):
    return [RECEIVED + (text.encode() if isinstance(text, str) else text) for text in texts]


# Every White_Space character but the line feed, which ends the line.
IN_LINE_WHITE_SPACE = "".join(c for c in WHITE_SPACE if c != "\n")

# Each byte that cannot stand alone in UTF-8, alone and before the bytes that
# may or may not complete it.
EVERY_LEAD_BYTE = b"|".join(
    bytes([lead]) + tail
    for lead in range(0x80, 0x100)
    for tail in (b"", b"\x80", b"\x80\x80", b"\x80\x80\x80", b"\x8f\x80\x80", b"\x90\x80\x80", b"\x9f\x80", b"\xa0\x80", b"\xbf\xbf\xbf")
)

READER_CASES = {
    "line feed and carriage return": ([b"first\r\n", b"second\n"], lines_of("first", "second")),
    "blank lines": ([b"\n\r\n\n"], lines_of("", "", "")),
    "white space only": ([b" \t \x0b\x0c  \r\n"], lines_of("")),
    "inner white space kept": ([b"  a  b\tc\r d  \n"], lines_of("a  b\tc\r d")),
    "unicode white space trimmed": (
        [(IN_LINE_WHITE_SPACE + "x \u3000 y" + IN_LINE_WHITE_SPACE[::-1] + "\n").encode()],
        lines_of("x \u3000 y"),
    ),
    "other characters kept at both ends": (
        [(IN_LINE_WHITE_SPACE + NOT_WHITE_SPACE + "x" + NOT_WHITE_SPACE + IN_LINE_WHITE_SPACE + "\n").encode()],
        lines_of(NOT_WHITE_SPACE + "x" + NOT_WHITE_SPACE),
    ),
    "nul bytes": ([b"\x00 a\x00b \x00\n"], lines_of(b"\x00 a\x00b \x00")),
    "invalid utf-8 replaced and reading goes on": (
        [
            b"ok 1\n",
            b"a\xffb\n",
            b"\xc0\xaf|\xe0\x80\xaf|\xed\xa0\x80|\xf4\x90\x80\x80|\xf8\x88\x80\x80\x80\n",
            b"\xe2\x82|\xf0\x9f\x98|\xe2\x82\n",
            b" \xf0\x9f \t\n",
            b"\x85x\xa0\n",
            b"ok 2\n",
        ],
        lines_of(
            "ok 1",
            "a\ufffdb",
            "\ufffd\ufffd|\ufffd\ufffd\ufffd|\ufffd\ufffd\ufffd|\ufffd\ufffd\ufffd\ufffd|" + "\ufffd" * 5,
            "\ufffd|\ufffd|\ufffd",
            "\ufffd",
            "\ufffdx\ufffd",
            "ok 2",
        ),
    ),
    "every lead byte of invalid utf-8": (
        [EVERY_LEAD_BYTE + b"\n"],
        lines_of(EVERY_LEAD_BYTE.decode("utf-8", "replace")),
    ),
    "last line without line feed": ([b"one\n", b" last "], lines_of("one", "last")),
    "last line of white space without line feed": ([b"one\n", b" \t"], lines_of("one", "")),
    "last line invalid without line feed": ([b"\xe2\x82"], lines_of("\ufffd")),
    "immediate close": ([], []),
    "line of 20000 bytes": ([b"x" * 20000 + b"\n"], lines_of("x" * 20000)),
    "characters across receive buffers": (
        [b"a" * 8191 + "\u00e9\u20ac\U0001f600".encode() * 3000 + b"\n"],
        lines_of("a" * 8191 + "\u00e9\u20ac\U0001f600" * 3000),
    ),
    "many lines in one send": (
        [b"".join(b"line %d\r\n" % i for i in range(2000))],
        lines_of(*(f"line {i}" for i in range(2000))),
    ),
    "one byte at a time": (
        [bytes([byte]) for byte in b"ab\r\n\n " + "\u00e9\u2028".encode() + b"\n\xff x\n"],
        lines_of("ab", "", "\u00e9", "\ufffd x"),
    ),
}


@pytest.mark.parametrize("chunks, expected", list(READER_CASES.values()), ids=list(READER_CASES))
def test_reader_prints_each_server_line(child, server, chunks, expected):
    process, connection = start_connected_child(child, server)
    connection.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    for chunk in chunks:
        connection.send(chunk)
    connection.close()
    assert process.stdout.wait_for_line(CLOSED) == expected + [CLOSED]
    assert process.finish() == 0
    assert process.stdout.text() == b"".join(line + b"\n" for line in expected + [CLOSED])
    assert process.stderr.text() == b""


def test_reader_drops_an_unfinished_line_when_the_connection_is_reset(child, server):
    process, connection = start_connected_child(child, server)
    connection.send(b"before the reset\n")
    process.stdout.wait_for_line(RECEIVED + b"before the reset")
    connection.send(b"unfinished")
    connection.close(reset=True)
    assert process.stdout.wait_for_line(CLOSED) == [RECEIVED + b"before the reset", CLOSED]
    assert process.finish() == 0
    assert process.stdout.lines() == [RECEIVED + b"before the reset", CLOSED]


def test_reader_that_cannot_print_reports_a_fatal_error_and_lets_go(child, server):
    process, connection = start_connected_child(child, server)
    # Descriptor 1 now refuses writes.
    process.run("os.dup2(os.open('/dev/null', os.O_RDONLY), 1)")
    connection.send(b"cannot be printed\n")
    report = process.stderr.wait(lambda lines: len(lines) >= 2, "the report of the fatal error")
    assert re.fullmatch(fatal_report_head(rb".+", rb"[\w.]+"), report[0]), report
    assert report[1]
    # The reader has closed its descriptor: the client's close ends it all.
    process.run("c.disconnect()")
    assert connection.wait_closed_by_peer(TIMEOUT)
    assert process.finish() == 0
    assert process.stdout.lines() == []
    # The reader is an unnamed thread, and the report says so.
    assert re.match(fatal_report_head(b"<unnamed>", rb"[\w.]+"), report[0]), report


def listen_overflows():
    """The system's count of connection attempts dropped by a full accept
    queue."""
    with open("/proc/net/netstat") as netstat:
        rows = [line.split() for line in netstat if line.startswith("TcpExt:")]
    return int(rows[1][rows[0].index("ListenOverflows")])


def test_signals_interrupting_connect_and_receive_are_retried(child):
    process = child()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(0)
    with listener, socket.create_connection(listener.getsockname()) as filler:
        # The accept queue is full, so the child's connect waits for a
        # retransmission of its SYN, while a timer interrupts it every 2 ms.
        process.run("signal.signal(signal.SIGALRM, lambda *_: None)")
        process.run(f"c = PellacorClient('127.0.0.1', {listener.getsockname()[1]}, None, None, None)")
        overflows = listen_overflows()
        process.submit(
            "signal.setitimer(signal.ITIMER_REAL, 0.002, 0.002); c.connect(); "
            "signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGALRM})"
        )
        deadline = time.monotonic() + TIMEOUT
        while listen_overflows() == overflows and time.monotonic() < deadline:
            time.sleep(0.001)
        listener.accept()[0].close()  # room for the child's connection
        connection, _ = listener.accept()
        with connection:
            assert process.reply() == {"value": "None"}
            # Only the reader takes the timer's signals now, in its receive.
            for number in range(3):
                connection.sendall(b"line %d\n" % number)
                process.stdout.wait_for_line(RECEIVED + b"line %d" % number)
            process.run("c.send_raw_command('connected')")
            assert connection.recv(100) == b"connected COMMANDTAG=0\n"
    process.stdout.wait_for_line(CLOSED)
    process.run("signal.setitimer(signal.ITIMER_REAL, 0)")
    assert process.stdout.lines() == [RECEIVED + b"line 0", RECEIVED + b"line 1", RECEIVED + b"line 2", CLOSED]


def test_reader_prints_a_line_of_64_mib_whole(child, server):
    size = 64 << 20
    process, connection = start_connected_child(child, server)
    connection.send(b"y" * size + b"\r\n" + b"after\n")
    connection.close()
    lines = process.stdout.wait_for_line(CLOSED)
    assert len(lines) == 3
    assert lines[1:] == [RECEIVED + b"after", CLOSED]
    assert len(lines[0]) == len(RECEIVED) + size
    assert lines[0] == RECEIVED + b"y" * size


def test_reader_lines_and_print_details_never_mix(child, server):
    count, width = 300, 20000
    process = child()
    process.run(f"c = PellacorClient('127.0.0.1', {server.port}, None, 'u' * {width}, None)")
    process.run("c.connect()")
    connection = server.connection(0, TIMEOUT)
    sender = threading.Thread(target=lambda: [connection.send(b"r" * width + b"\n") for _ in range(count)])
    sender.start()
    process.run(f"for _ in range({count}): c.print_details()")
    sender.join(TIMEOUT)
    connection.close()
    lines = process.stdout.wait_for_line(CLOSED)
    received = RECEIVED + b"r" * width
    details = print_details_line("127.0.0.1", server.port, 1235, "u" * width).encode()
    assert lines.count(received) == count
    assert lines.count(details) == count
    assert len(lines) == 2 * count + 1 and lines[-1] == CLOSED


def test_reader_writes_whole_lines_in_batches_of_at_most_pipe_buf(child, server):
    """Descriptor 1 of the child is a socket that keeps every write a record
    of its own, so the test sees each write of the reader: whole lines only,
    several at once, never more than PIPE_BUF bytes unless a single line is
    longer. The cap counts the bytes written, "Received: " and the line feed
    included: a line printed in exactly PIPE_BUF bytes fills a write alone,
    and one a byte longer is written alone."""
    process = child()
    last_record_end = CLOSED + b"\n"
    process.run(
        "import socket, threading\n"
        "records_end, out = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)\n"
        "os.dup2(out.fileno(), 1)\n"
        "records = []\n"
        "def collect():\n"
        f"    while not records or not records[-1].endswith({last_record_end!r}):\n"
        "        records.append(records_end.recv(1 << 20))\n"
        "collector = threading.Thread(target=collect)\n"
        "collector.start()"
    )
    process.run(f"c = PellacorClient('127.0.0.1', {server.port}, None, None, None); c.connect()")
    connection = server.connection(0, TIMEOUT)
    fits, beyond = "f" * (PIPE_BUF - len(RECEIVED + b"\n")), "b" * (PIPE_BUF + 1 - len(RECEIVED + b"\n"))
    texts = [f"line {i}:" + "x" * (i % 70) for i in range(3000)]
    texts[1000:1000] = [fits, "between", beyond, "x" * 20000]
    connection.send("".join(f" {text}\r\n" for text in texts).encode())
    connection.close()
    process.run(f"collector.join({TIMEOUT})")
    records = process.value("records")

    printed = [RECEIVED + f"{text}\n".encode() for text in texts]
    assert b"".join(records) == b"".join(printed) + CLOSED + b"\n"
    assert all(record.endswith(b"\n") for record in records)
    assert all(len(record) <= PIPE_BUF or record.count(b"\n") == 1 for record in records)
    assert max(record.count(b"\n") for record in records) > 1
    for text in (fits, beyond, "x" * 20000):
        assert RECEIVED + f"{text}\n".encode() in records
