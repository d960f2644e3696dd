"""Volume: a million lines on one connection, eight clients sending at once
from eight threads, and reader threads printing while the main thread calls
print_details. Every line must arrive whole, in order and byte for byte.

The clients run in a child interpreter; the servers here compare what they
receive with the expected stream as it arrives (nothing is kept but the
first difference), so a million lines cost no more memory than a few.
"""

import json
import os
import select
import socket
import subprocess
import sys
import threading
from pathlib import Path

from conftest import TIMEOUT
from messages import CLOSED, RECEIVED, print_details_line

TESTS = Path(__file__).resolve().parent
LOAD_TIMEOUT = 300.0
USER, PASSWORD = "operator", "secret"


def calls_for(client, number):
    """The calls that client `number` makes in turn, with the text of the
    line each one sends: every convenience method, send_command with every
    command, and send_raw_command. The first call names the client."""
    from command_arguments import command_shapes

    calls = [(client.send_raw_command, (f"client {number} says hello",), f"client {number} says hello")]
    for shape in command_shapes():
        arguments = shape.full_arguments(seed=number)
        if shape.method_takes_arguments:
            text = str(shape.constructor(*arguments))
        else:
            text = str(shape.constructor(*((USER, PASSWORD) + (None,) * 3 if shape.parameters else ())))
        calls.append((getattr(client, shape.method_name), shape.method_arguments(seed=number), text))
        command = shape.constructor(*arguments)
        calls.append((client.send_command, (command,), str(command)))
    calls.append((client.send_raw_command, (f"raw {number} \u00e9\u20ac\U0001f600",), f"raw {number} \u00e9\u20ac\U0001f600"))
    return calls


def expected_lines(texts, count):
    for tag in range(count):
        yield f"{texts[tag % len(texts)]} COMMANDTAG={tag}\n".encode()


# ---- In the child ----


def child_send(port, clients, count):
    """Connects `clients` clients, each on its own thread, and has each send
    `count` lines; writes the timings as JSON on standard error."""
    import time

    from pellacor import client as pellacor_client

    port, clients, count = int(port), int(clients), int(count)
    instances = [pellacor_client.PellacorClient("127.0.0.1", port, None, USER, PASSWORD) for _ in range(clients)]
    start = threading.Barrier(clients + 1)
    failures = []

    def send(number):
        instance = instances[number]
        calls = [(function, arguments) for function, arguments, _ in calls_for(instance, number)]
        instance.connect()
        start.wait()
        try:
            for index in range(count):
                function, arguments = calls[index % len(calls)]
                function(*arguments)
        except BaseException as error:
            failures.append(repr(error))
        instance.disconnect()

    threads = [threading.Thread(target=send, args=(number,)) for number in range(clients)]
    for thread in threads:
        thread.start()
    start.wait()
    began = time.perf_counter()
    for thread in threads:
        thread.join()
    seconds = time.perf_counter() - began
    tags = [instance.command_tag for instance in instances]
    # The server ends each stream once it has every line: wait for the
    # readers to see that, so that the process ends with none running.
    deadline = time.monotonic() + 60
    while int(open("/proc/self/status").read().split("Threads:")[1].split()[0]) > 1 and time.monotonic() < deadline:
        time.sleep(0.01)
    sys.stderr.write(json.dumps({"seconds": seconds, "tags": tags, "failures": failures}) + "\n")


# ---- In the test ----


class Expected:
    """The lines that one client sends."""

    def __init__(self, texts, count):
        self.texts, self.count = texts, count
        self.first = f"{texts[0]} COMMANDTAG=0".encode()
        self.total = sum(len(line) for line in expected_lines(texts, count))

    def chunks(self):
        """The expected bytes in chunks of about a mebibyte."""
        buffer, size = [], 0
        for line in expected_lines(self.texts, self.count):
            buffer.append(line)
            size += len(line)
            if size >= 1 << 20:
                yield b"".join(buffer)
                buffer, size = [], 0
        if buffer:
            yield b"".join(buffer)


class Stream:
    """One connection's bytes, compared with the lines expected of the client
    that its first line names."""

    def __init__(self, sock, expectations):
        self.sock = sock
        self._expectations = expectations
        self.received = 0
        self.client = None
        self.difference = None
        self.extra = b""
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        head = b""
        while b"\n" not in head:
            chunk = self.sock.recv(65536)
            if not chunk:
                self.difference = f"ended before its first line: {head[:200]!r}"
                return
            head += chunk
        first = head.split(b"\n", 1)[0]
        self.client = next((k for k, e in self._expectations.items() if e.first == first), None)
        if self.client is None:
            self.difference = f"no client sends the first line {first[:200]!r}"
            return
        total = self._expectations[self.client].total
        expected = self._expectations[self.client].chunks()
        pending = bytearray()
        chunk = head
        while chunk and self.received < total:
            while len(pending) < len(chunk):
                block = next(expected, None)
                if block is None:
                    break
                pending += block
            if self.difference is None and pending[: len(chunk)] != chunk:
                at = next(i for i in range(min(len(chunk), len(pending)) + 1)
                          if i == len(chunk) or i == len(pending) or chunk[i] != pending[i])
                self.difference = (f"at byte {self.received + at}: got {bytes(chunk[max(0, at - 60):at + 60])!r}, "
                                   f"expected {bytes(pending[max(0, at - 60):at + 60])!r}")
            del pending[: len(chunk)]
            self.received += len(chunk)
            chunk = self.sock.recv(1 << 20) if self.received < total else b""
        # The whole stream is in: end ours, which ends the reader; the
        # client's own close then ends the stream, with nothing more on it.
        self.sock.shutdown(socket.SHUT_WR)
        while chunk := self.sock.recv(65536):
            self.extra += chunk
        self.sock.close()


def run_load(clients, count):
    from command_arguments import PellacorClient

    unconnected = PellacorClient("127.0.0.1", 1, None, USER, PASSWORD)
    expectations = {
        number: Expected([text for _, _, text in calls_for(unconnected, number)], count) for number in range(clients)
    }
    with socket.create_server(("127.0.0.1", 0), backlog=clients) as listener:
        listener.settimeout(TIMEOUT)
        process = subprocess.Popen(
            [sys.executable, "-c",
             "import sys; sys.path.insert(0, sys.argv[1]); import test_load; test_load.child_send(*sys.argv[2:])",
             str(TESTS), str(listener.getsockname()[1]), str(clients), str(count)],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=dict(os.environ),
        )
        try:
            streams = [Stream(listener.accept()[0], expectations) for _ in range(clients)]
            stdout, stderr = process.communicate(timeout=LOAD_TIMEOUT)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
    for stream in streams:
        stream.thread.join(TIMEOUT)
    assert process.returncode == 0, stderr.decode(errors="replace")[-3000:]
    report = json.loads(stderr.decode().strip().splitlines()[-1])
    assert report["failures"] == []
    assert report["tags"] == [count] * clients
    assert sorted(stream.client for stream in streams) == list(range(clients))
    for stream in streams:
        assert stream.difference is None, f"client {stream.client}: {stream.difference}"
        assert stream.received == expectations[stream.client].total
        assert stream.extra == b""
    # Each reader printed the end of its stream, and nothing else.
    assert stdout == (CLOSED + b"\n") * clients
    total = sum(expected.total for expected in expectations.values())
    print(f"\n{clients} x {count} lines, {total / 2**20:.1f} MiB in {report['seconds']:.2f} s: "
          f"{clients * count / report['seconds']:,.0f} lines/s, {total / 2**20 / report['seconds']:.1f} MiB/s")


def test_million_lines_on_one_connection():
    run_load(1, 1_000_000)


def test_eight_threads_with_a_client_each():
    run_load(8, 100_000)


def test_reader_lines_and_print_details_do_not_mix(child):
    """Four connections push lines of up to 70,000 bytes (more than the pipe
    holds, so writes to it are partial) while the main thread prints the
    client's details, a line of over 5,000 bytes, again and again."""
    connections, lines_each, details_count = 4, 2000, 5000
    user = "u" * 5000
    process = child()
    with socket.create_server(("127.0.0.1", 0), backlog=connections) as listener:
        listener.settimeout(TIMEOUT)
        port = listener.getsockname()[1]
        process.run(f"clients = [PellacorClient('127.0.0.1', {port}, None, {user!r}, None) for _ in range({connections})]")
        process.run("for each in clients: each.connect()")
        peers = [listener.accept()[0] for _ in range(connections)]

    def line(number, index):
        size = 70_000 if index % 100 == 0 else (index * 37) % 6000
        return b"c%d n%d " % (number, index) + (b"abcdefghij" * (size // 10 + 1))[:size]

    def push(number, peer):
        for index in range(lines_each):
            peer.sendall(line(number, index) + b"\r\n")
        peer.close()

    pushers = [threading.Thread(target=push, args=(number, peer)) for number, peer in enumerate(peers)]
    for pusher in pushers:
        pusher.start()
    process.run(f"for _ in range({details_count}): clients[0].print_details()")
    for pusher in pushers:
        pusher.join(TIMEOUT)
    details = print_details_line("127.0.0.1", port, 1235, user).encode()
    # The readers may end before the last details are read from the pipe:
    # wait for both kinds of line.
    process.stdout.wait_for_line(details, count=details_count, timeout=LOAD_TIMEOUT)
    lines = process.stdout.wait_for_line(CLOSED, count=connections, timeout=LOAD_TIMEOUT)
    received = {number: [] for number in range(connections)}
    strays = []
    for text in lines:
        if text == details or text == CLOSED:
            continue
        number = text[len(RECEIVED + b"c"):].split(b" ", 1)[0] if text.startswith(RECEIVED + b"c") else b""
        if number.isdigit() and int(number) in received:
            received[int(number)].append(text)
        else:
            strays.append(text[:120])
    assert strays == []
    assert lines.count(details) == details_count
    # The two kinds of writer did run at once.
    first, last = lines.index(details), len(lines) - 1 - lines[::-1].index(details)
    assert any(text.startswith(RECEIVED) for text in lines[first:last])
    assert lines.count(CLOSED) == connections
    for number in range(connections):
        assert received[number] == [RECEIVED + line(number, index) for index in range(lines_each)]
    assert process.finish() == 0


# ---- Another process writing the same pipe ----

PIPE_BUF = select.PIPE_BUF


def other_line(index):
    """Line `index` of the other process, 12 to PIPE_BUF bytes with its
    line feed: each goes into the pipe with one write of its own."""
    size = PIPE_BUF if index % 97 == 0 else (index * 53) % 900 + 12
    head = b"other %d " % index
    return head + b"o" * (size - len(head) - 1) + b"\n"


def write_other_lines(count):
    for index in range(int(count)):
        os.write(1, other_line(index))


def server_text(index):
    """The text of server line `index`: mostly short, so that the reader
    gathers many into one write, and now and then one that the reader
    prints in exactly PIPE_BUF bytes."""
    head = b"s%d:" % index
    size = PIPE_BUF - len(RECEIVED + b"\n") if index % 89 == 0 else len(head) + (index * 31) % 300
    return head + (b"abcdefghij" * (size // 10 + 1))[: size - len(head)]


def test_lines_stay_whole_beside_another_process_writing_the_same_pipe(child):
    """Descriptor 1 of the child is a pipe shrunk to one page, so that
    writers wait for each other all the time. The child's reader prints a
    stream of server lines while a second process, started by the child
    and so writing to the same pipe, writes its own lines of up to
    PIPE_BUF bytes. A write of at most PIPE_BUF bytes goes into a pipe
    whole: the reader's batches of lines never split a line of the other
    process, nor the other process a line of the reader."""
    lines_each = 30_000
    process = child()
    process.run("import subprocess; fcntl.fcntl(1, fcntl.F_SETPIPE_SZ, 4096)")
    with socket.create_server(("127.0.0.1", 0)) as listener:
        listener.settimeout(TIMEOUT)
        process.run(f"c = PellacorClient('127.0.0.1', {listener.getsockname()[1]}, None, None, None); c.connect()")
        peer, _ = listener.accept()
    stream = b"".join(server_text(index) + b" \r\n" for index in range(lines_each))
    pusher = threading.Thread(target=lambda: (peer.sendall(stream), peer.close()))
    process.run(
        "writer = subprocess.Popen([sys.executable, '-c', 'import sys; sys.path.insert(0, sys.argv[1]); "
        f"import test_load; test_load.write_other_lines(sys.argv[2])', {str(TESTS)!r}, '{lines_each}'])"
    )
    process.stdout.wait_for_line(other_line(0).rstrip(b"\n"))
    pusher.start()
    assert process.run(f"writer.wait({LOAD_TIMEOUT})") == "0"
    pusher.join(LOAD_TIMEOUT)
    last_other = other_line(lines_each - 1).rstrip(b"\n")
    process.stdout.wait_for_line(last_other, timeout=LOAD_TIMEOUT)
    lines = process.stdout.wait_for_line(CLOSED, timeout=LOAD_TIMEOUT)

    received = [line for line in lines if line.startswith(RECEIVED)]
    others = [line for line in lines if line.startswith(b"other ")]
    assert len(received) + len(others) + 1 == len(lines), "lines of neither kind, or mixed"
    assert lines.count(CLOSED) == 1
    assert received == [RECEIVED + server_text(index) for index in range(lines_each)]
    assert others == [other_line(index).rstrip(b"\n") for index in range(lines_each)]
    # The two did write at once.
    first, last = lines.index(received[0]), lines.index(received[-1])
    assert any(line.startswith(b"other ") for line in lines[first:last])
    assert process.finish() == 0
