"""Nothing that the module does, tens of thousands of times over, keeps
memory, references, descriptors or threads.

Each group runs in a child interpreter, which measures itself around every
loop: allocated blocks (`sys.getallocatedblocks` after a collection), the
reference counts of every object handed to the module and of the classes
involved, the open descriptors (/proc/self/fd), the threads
(/proc/self/status), and the bytes that C's malloc has in use (the native side,
where the C++ strings live; not measurable under AddressSanitizer, which
replaces malloc). A separate child repeats the command loops under
tracemalloc. The client's peers are servers in this process, so that a send
that blocks (it keeps the interpreter lock) never stalls the peer draining it.
"""

import ctypes
import gc
import json
import os
import shutil
import socket
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

from messages import PANIC_FIXED_TEXT, RECEIVED

TESTS = Path(__file__).resolve().parent
REPOSITORY = TESTS.parent
TIMEOUT = 60.0

ITERATIONS = 20_000  # per loop of the command model
CALLS_PER_METHOD = 5_000  # per client method on a connection
PANICS_PER_METHOD = 500  # each also writes a report to standard error
CONNECTS = 3_000  # each starts a reader thread
TRACED_ITERATIONS = 2_000  # per loop under tracemalloc, which is slow

# Interpreter caches may keep a few blocks; a leak of one object per call
# keeps thousands.
BLOCK_SLACK = 64
NATIVE_SLACK = 32 * 1024


# ---- In the child: measuring one loop ----


class _MallInfo2(ctypes.Structure):
    _fields_ = [
        (name, ctypes.c_size_t)
        for name in ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
                     "keepcost")
    ]


def _native_in_use():
    """Bytes in use in malloc's heap, or None where malloc is not glibc's."""
    with open("/proc/self/maps") as maps:
        if "libasan" in maps.read():
            return None
    libc = ctypes.CDLL(None)
    if not hasattr(libc, "mallinfo2"):
        return None
    libc.mallinfo2.restype = _MallInfo2
    info = libc.mallinfo2()
    return info.uordblks + info.hblkhd


def _count(directory):
    return len(os.listdir(directory))


def _threads():
    """The kernel's thread counter: a listing of /proc/self/task can miss a
    thread while others are ending."""
    with open("/proc/self/status") as status:
        return int(status.read().split("Threads:")[1].split()[0])


def _wait_for(predicate, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


def snapshot(watched, native):
    """What the process holds, after a collection: allocated blocks, the
    reference count of each watched object, descriptors, threads, and, when
    `native`, the bytes in use in malloc's heap."""
    gc.collect()
    return {
        "blocks": sys.getallocatedblocks(),
        "refs": [sys.getrefcount(item) for item in watched],
        "fds": _count("/proc/self/fd"),
        "threads": _threads(),
        "native": _native_in_use() if native else 0,
    }


def kept_between(before, after, watched):
    """What a stretch of work kept, from the snapshots around it."""
    kept = {key: after[key] - before[key] for key in ("blocks", "fds", "threads", "native")}
    kept["refs"] = {repr(item)[:80]: a - b for item, a, b in zip(watched, after["refs"], before["refs"]) if a != b}
    return kept


def is_leak(kept):
    return (kept["blocks"] > BLOCK_SLACK or kept["refs"] or kept["fds"] > 0 or kept["threads"] > 0
            or kept["native"] > NATIVE_SLACK)


class Meter:
    """Runs loops and writes what each one kept to a results file, one JSON
    line per loop, so that a child that dies still says where."""

    def __init__(self, results_path):
        self._results = open(results_path, "w")
        self._native = _native_in_use() is not None

    @staticmethod
    def settle(threads, fds, timeout=TIMEOUT):
        """Waits for reader threads to end and their descriptors to close."""
        _wait_for(lambda: _threads() <= threads and _count("/proc/self/fd") <= fds, timeout)

    def run(self, name, loop, iterations, watched=(), settle=False):
        """settle: the loop starts reader threads, which end once the server
        has closed; wait for them before counting."""
        threads, fds = _threads(), _count("/proc/self/fd")
        loop(max(iterations // 20, 10))  # warm the caches the loop fills for good
        if settle:
            self.settle(threads, fds)
        before = snapshot(watched, self._native)
        started = time.monotonic()
        loop(iterations)
        seconds = time.monotonic() - started
        if settle:
            self.settle(threads, fds)
        kept = kept_between(before, snapshot(watched, self._native), watched)
        self._results.write(json.dumps({"name": name, "iterations": iterations, "seconds": round(seconds, 3), **kept}) + "\n")
        self._results.flush()


def looping(function, *arguments):
    def loop(count):
        for _ in range(count):
            function(*arguments)

    return loop


def refusing(cases):
    """A loop over (function, arguments, exception type) cases, cycled; each
    call must raise its exception."""

    def loop(count):
        for index in range(count):
            function, arguments, error = cases[index % len(cases)]
            try:
                function(*arguments)
            except error:
                pass
            else:
                raise AssertionError(f"{function.__name__}{arguments!r} did not raise {error.__name__}")

    return loop


def _objects(arguments):
    return [value for value in arguments if value is not None and not isinstance(value, (bool, int))]


def _big_ints(arguments):
    return [value for value in arguments if type(value) is int and value > 256]


# ---- In the child: the groups ----


def group_commands(meter, iterations):
    from command_arguments import command_shapes

    for shape in command_shapes():
        for style in ("full", "minimal"):
            arguments = shape.full_arguments() if style == "full" else shape.minimal_arguments()
            watched = _objects(arguments) + _big_ints(arguments) + [shape.variant]
            meter.run(f"Command.{shape.constructor_name}, {style}", looping(shape.constructor, *arguments),
                      iterations, watched)
        command = shape.constructor(*shape.full_arguments())
        record = command._0
        watched = [command, record, type(record), shape.variant]
        meter.run(f"str({shape.keyword})", looping(str, command), iterations, watched)
        meter.run(f"{shape.keyword}._0", looping(getattr, command, "_0"), iterations, watched)
        meter.run(f"{shape.keyword}[0]", looping(command.__getitem__, 0), iterations, watched)
        meter.run(f"len({shape.keyword})", looping(len, command), iterations, watched)
        meter.run(f"Command_{shape.keyword}(record)", looping(shape.variant, record), iterations, watched)


def group_command_errors(meter, iterations):
    from command_arguments import command_shapes

    shapes = command_shapes()
    for shape in shapes:
        cases = [(shape.constructor, arguments, error) for arguments, error, _ in shape.refused_arguments()]
        if shape.parameters:
            cases.append((shape.constructor, shape.full_arguments() + (None,), TypeError))  # one too many
        else:
            cases.append((shape.constructor, (None,), TypeError))
        command = shape.constructor(*shape.full_arguments())
        other = shapes[(shape.index + 1) % len(shapes)]
        foreign = other.constructor(*other.full_arguments())._0
        cases += [
            (command.__getitem__, (1,), IndexError),
            (command.__getitem__, ("0",), TypeError),
            (command.__getitem__, (-1,), OverflowError),
            (shape.variant, (foreign,), TypeError),
            (shape.variant, (), TypeError),
        ]
        with_line_feed = shape.text_with_line_feed()
        if with_line_feed:
            cases.append((str, (shape.constructor(*with_line_feed),), ValueError))
        watched = [command, foreign, type(foreign), shape.variant]
        watched += [value for _, arguments, _ in cases for value in _objects(arguments)]
        meter.run(f"refusals of {shape.keyword}", refusing(cases), max(iterations, 1000 * len(cases)), watched)


def group_client(meter, iterations, drain_port, closing_port):
    from command_arguments import PellacorClient, client, command_shapes, fresh_text

    shapes = command_shapes()
    user, password = fresh_text("user"), fresh_text("password")

    meter.run("PellacorClient()", looping(PellacorClient, "127.0.0.1", drain_port, 1235, user, password),
              iterations, [user, password])
    meter.run("PellacorClient() refused", refusing([
        (PellacorClient, ("not an address", 1, 2, user, password), ValueError),
        (PellacorClient, ("127.0.0.1", "1", 2, user, password), TypeError),
        (PellacorClient, ("127.0.0.1", 1, 65536, user, password), OverflowError),
        (PellacorClient, ("127.0.0.1", 1, 2, 3, password), TypeError),
        (PellacorClient, ("127.0.0.1", 1, 2, user, "\ud800"), UnicodeEncodeError),
        (PellacorClient, ("127.0.0.1", 1, 2), TypeError),
    ]), iterations, [user, password])

    # On a connection to a server that reads everything.
    connected = PellacorClient("127.0.0.1", drain_port, None, user, password)
    connected.connect()
    text = fresh_text("raw")
    meter.run("send_raw_command", looping(connected.send_raw_command, text), iterations, [connected, text])
    sample_commands = [shape.constructor(*shape.full_arguments()) for shape in shapes]

    def send_each(count):
        for index in range(count):
            connected.send_command(sample_commands[index % len(sample_commands)])

    meter.run("send_command, every command", send_each, CALLS_PER_METHOD * len(shapes),
              [connected] + sample_commands)
    for shape in shapes:
        arguments = shape.method_arguments()
        method = getattr(connected, shape.method_name)
        watched = [connected] + _objects(arguments) + _big_ints(arguments)
        meter.run(f"{shape.method_name}, connected", looping(method, *arguments), CALLS_PER_METHOD, watched)
    meter.run("print_details", looping(connected.print_details), iterations, [connected])
    meter.run("command_tag", looping(getattr, connected, "command_tag"), iterations, [connected])

    line_feed_command = next(
        shape.constructor(*shape.text_with_line_feed()) for shape in shapes if shape.text_with_line_feed()
    )
    refusals = [
        (connected.send_raw_command, (5,), TypeError),
        (connected.send_raw_command, (), TypeError),
        (connected.send_command, (text,), TypeError),
        (connected.send_command, (line_feed_command,), ValueError),
    ]
    for shape in shapes:
        method = getattr(connected, shape.method_name)
        if shape.method_takes_arguments:
            refusals += [(method, arguments, error) for arguments, error, _ in shape.refused_arguments()]
            if shape.text_with_line_feed():
                refusals.append((method, shape.text_with_line_feed(), ValueError))
        else:
            refusals.append((method, (1,), TypeError))
    tag = connected.command_tag
    meter.run("refusals on a connection", refusing(refusals), max(iterations, 100 * len(refusals)),
              [connected, text, line_feed_command])
    assert connected.command_tag == tag, "a refused call sent a line"

    def run_failing_methods(failing_client, situation, sender_error):
        """Every convenience method on a client whose sends fail: the sender's
        error passed through, or PanicException."""
        for shape in shapes:
            method = getattr(failing_client, shape.method_name)
            arguments = shape.method_arguments()
            passes = shape.passes_errors_through
            meter.run(f"{shape.method_name}, {situation}",
                      refusing([(method, arguments, sender_error if passes else client.PanicException)]),
                      CALLS_PER_METHOD if passes else PANICS_PER_METHOD, [failing_client] + _objects(arguments))

    # Without a connection.
    idle = PellacorClient("127.0.0.1", drain_port, None, user, password)
    meter.run("no connection: send_raw_command, send_command, disconnect", refusing([
        (idle.send_raw_command, (text,), RuntimeError),
        (idle.send_command, (sample_commands[0],), RuntimeError),
        (idle.disconnect, (), RuntimeError),
    ]), iterations, [idle, text, sample_commands[0]])
    run_failing_methods(idle, "no connection", RuntimeError)

    # On a connection that the server has closed: every send fails.
    dead = PellacorClient("127.0.0.1", closing_port, None, user, password)
    dead.connect()
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        try:
            dead.send_raw_command(text)
        except OSError:
            break
        time.sleep(0.001)
    else:
        raise AssertionError("sending to a closed connection never failed")
    meter.run("closed by the server: send_raw_command", refusing([(dead.send_raw_command, (text,), OSError)]),
              iterations, [dead, text])
    run_failing_methods(dead, "closed by the server", OSError)

    # Connections come and go; the server closes each one at once, which ends
    # its reader.
    cycling = PellacorClient("127.0.0.1", closing_port, None, user, password)

    def connect_and_disconnect(count):
        for _ in range(count):
            cycling.connect()
            cycling.disconnect()

    def connect_over_connection(count):
        for _ in range(count):
            cycling.connect()
        cycling.disconnect()

    def connect_and_drop(count):
        for _ in range(count):
            PellacorClient("127.0.0.1", closing_port, None, user, password).connect()

    meter.run("connect, disconnect", connect_and_disconnect, CONNECTS, [cycling], settle=True)
    meter.run("connect over a connection", connect_over_connection, CONNECTS, [cycling], settle=True)
    meter.run("connect, drop the client", connect_and_drop, CONNECTS, [user, password], settle=True)

    with socket.socket() as bound:  # bound but not listening: connecting is refused
        bound.bind(("127.0.0.1", 0))
        refused = PellacorClient("127.0.0.1", bound.getsockname()[1], None, user, password)
        meter.run("connect refused", refusing([(refused.connect, (), OSError)]), iterations, [refused])


def group_harness(meter, iterations):
    """Loops that do keep things, to show that the measurements see them."""
    kept = []
    token = object()
    meter.run("keeps one object per call", lambda count: kept.extend(object() for _ in range(count)),
              iterations)
    meter.run("keeps one reference per call", lambda count: kept.extend([token] * count), iterations, [token])
    libc = ctypes.CDLL(None)
    libc.malloc.restype = ctypes.c_void_p
    meter.run("keeps 48 native bytes per call", lambda count: [libc.malloc(48) for _ in range(count)], iterations)
    meter.run("keeps one descriptor", lambda count: kept.append(os.dup(0)), iterations)


def group_traced(iterations, results_path):
    """The command loops under tracemalloc, with the lines that kept memory."""
    import tracemalloc

    from command_arguments import command_shapes

    shapes = command_shapes()
    loops = []
    for shape in shapes:
        command = shape.constructor(*shape.full_arguments())
        loops += [
            looping(shape.constructor, *shape.full_arguments()),
            looping(shape.constructor, *shape.minimal_arguments()),
            looping(str, command),
            looping(getattr, command, "_0"),
            looping(command.__getitem__, 0),
            looping(shape.variant, command._0),
            refusing([(shape.constructor, arguments, error) for arguments, error, _ in shape.refused_arguments()]
                     or [(shape.constructor, (None,), TypeError)]),
        ]
    for loop in loops:
        loop(50)
    tracemalloc.start(4)
    ignore = [tracemalloc.Filter(False, tracemalloc.__file__)]
    gc.collect()
    before = tracemalloc.take_snapshot().filter_traces(ignore)
    for loop in loops:
        loop(iterations)
    gc.collect()
    after = tracemalloc.take_snapshot().filter_traces(ignore)
    tracemalloc.stop()
    grown = [stat for stat in after.compare_to(before, "traceback") if stat.count_diff > 0]
    with open(results_path, "w") as results:
        json.dump({
            "calls": iterations * len(loops),
            "blocks": sum(stat.count_diff for stat in grown),
            "where": ["\n".join(stat.traceback.format()) + f"\n  {stat.count_diff:+d} blocks" for stat in grown[:5]],
        }, results)


def child_main(group, results_path, *ports):
    if group == "traced":
        group_traced(TRACED_ITERATIONS, results_path)
    elif group == "client":
        group_client(Meter(results_path), ITERATIONS, *map(int, ports))
    else:
        globals()["group_" + group](Meter(results_path), ITERATIONS)


# ---- In the test ----


class Sink:
    """A loopback server that reads and drops everything ("drain"), or
    closes every connection as soon as it is accepted ("close")."""

    def __init__(self, mode):
        self.mode = mode
        self.received = 0
        self._listener = socket.create_server(("127.0.0.1", 0), backlog=128)
        self.port = self._listener.getsockname()[1]
        self._connections = []
        self._thread = threading.Thread(target=self._accept, daemon=True)
        self._thread.start()

    def _accept(self):
        while True:
            try:
                sock, _ = self._listener.accept()
            except OSError:
                return
            if self.mode == "close":
                sock.close()
                continue
            self._connections.append(sock)
            threading.Thread(target=self._drain, args=(sock,), daemon=True).start()

    def _drain(self, sock):
        while True:
            try:
                data = sock.recv(1 << 20)
            except OSError:
                return
            if not data:
                return
            self.received += len(data)

    def close(self):
        try:
            self._listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._listener.close()
        self._thread.join(TIMEOUT)
        for sock in self._connections:
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            sock.close()


@pytest.fixture
def sinks():
    drain, closing = Sink("drain"), Sink("close")
    yield drain, closing
    drain.close()
    closing.close()


def child_environment():
    """The suite's environment, with malloc kept to one arena. glibc gives a
    thread an arena of its own while the others are busy, up to eight per
    core, and never frees one: under load, thousands of reader threads end
    up spread over more arenas than the warm-up made, and their headers
    (about 2 KiB each) would count as bytes kept."""
    tunables = [os.environ["GLIBC_TUNABLES"]] if os.environ.get("GLIBC_TUNABLES") else []
    return {**os.environ, "GLIBC_TUNABLES": ":".join(tunables + ["glibc.malloc.arena_max=1"])}


def run_group(tmp_path, group, *ports):
    results_path = tmp_path / f"{group}.jsonl"
    stderr_path = tmp_path / f"{group}.stderr"
    with open(stderr_path, "wb") as stderr:
        process = subprocess.run(
            [sys.executable, "-c",
             "import sys; sys.path.insert(0, sys.argv[1]); import test_leaks; test_leaks.child_main(*sys.argv[2:])",
             str(TESTS), group, str(results_path), *map(str, ports)],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=stderr, env=child_environment(),
            timeout=600,
        )
    text = results_path.read_text() if results_path.exists() else ""
    if process.returncode != 0:
        last = text.strip().splitlines()[-1:] or ["nothing"]
        tail = stderr_path.read_bytes()[-3000:].decode(errors="replace")
        raise AssertionError(f"the {group} child ended with {process.returncode} after {last}; stderr:\n{tail}")
    return text, stderr_path


def leaks_in(text):
    results = [json.loads(line) for line in text.splitlines()]
    assert results, "the child measured nothing"
    leaking = [result for result in results if is_leak(result)]
    return results, leaking


def describe(leaking):
    return "\n".join(
        f"{r['name']} x{r['iterations']}: blocks {r['blocks']:+d}, refs {r['refs']}, fds {r['fds']:+d}, "
        f"threads {r['threads']:+d}, native bytes {r['native']:+d}"
        for r in leaking
    )


def test_measurements_see_what_a_loop_keeps(tmp_path):
    text, _ = run_group(tmp_path, "harness")
    results, leaking = leaks_in(text)
    by_name = {result["name"]: result for result in results}
    assert by_name["keeps one object per call"]["blocks"] >= ITERATIONS
    assert by_name["keeps one reference per call"]["refs"] != {}
    assert by_name["keeps one descriptor"]["fds"] == 1
    flagged = {result["name"] for result in leaking}
    if _native_in_use() is not None:  # not under AddressSanitizer
        assert by_name["keeps 48 native bytes per call"]["native"] >= 48 * ITERATIONS
    else:
        flagged.add("keeps 48 native bytes per call")
    assert flagged == set(by_name)


@pytest.mark.parametrize("group", ["commands", "command_errors"])
def test_command_model_keeps_nothing(tmp_path, group):
    """Every static constructor (all parameters given, and None wherever
    allowed), str(), _0, [0], len, Command_X(record), and every refusal:
    TypeError, OverflowError, IndexError and ValueError."""
    from command_arguments import module_constructors, module_variants

    text, _ = run_group(tmp_path, group)
    results, leaking = leaks_in(text)
    measured = {result["name"] for result in results}
    if group == "commands":
        expected = [f"Command.{name}, {style}" for name in module_constructors() for style in ("full", "minimal")]
        expected += [step for name in module_variants() for step in
                     (f"str({name})", f"{name}._0", f"{name}[0]", f"len({name})", f"Command_{name}(record)")]
    else:
        expected = [f"refusals of {name}" for name in module_variants()]
    assert [name for name in expected if name not in measured] == []
    assert not leaking, describe(leaking)


def test_client_keeps_nothing(tmp_path, sinks):
    """Construction, every convenience method, send_raw_command, send_command,
    print_details and command_tag on a connection; the refusals before a
    send; every send without a connection and on one the server closed;
    connect cycles, connects over a connection, dropped clients and refused
    connects."""
    from command_arguments import module_methods

    drain, closing = sinks
    text, stderr_path = run_group(tmp_path, "client", drain.port, closing.port)
    results, leaking = leaks_in(text)
    measured = {result["name"] for result in results}
    expected = [f"{name}, {situation}" for name in module_methods()
                for situation in ("connected", "no connection", "closed by the server")]
    assert [name for name in expected if name not in measured] == []
    assert not leaking, describe(leaking)
    assert drain.received > CALLS_PER_METHOD * len(module_methods()) * 20  # bytes: the sends did reach the server
    assert PANIC_FIXED_TEXT.encode() in stderr_path.read_bytes()


def test_command_model_under_tracemalloc(tmp_path):
    _, _ = run_group(tmp_path, "traced")
    traced = json.loads((tmp_path / "traced.jsonl").read_text())
    assert traced["blocks"] <= BLOCK_SLACK, f"{traced['blocks']} blocks kept after {traced['calls']} calls:\n" + (
        "\n".join(traced["where"])
    )


@pytest.mark.skipif(shutil.which("valgrind") is None, reason="valgrind is not installed")
@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="memcheck cannot run a process that AddressSanitizer instruments")
def test_session_under_memcheck(tmp_path):
    """scripts/valgrind.sh on the module that this interpreter imports: no
    invalid access, and no definite leak through the module."""
    process = subprocess.run(
        ["bash", str(REPOSITORY / "scripts" / "valgrind.sh"), "--installed"],
        env={**os.environ, "PYTHON": sys.executable, "TMPDIR": str(tmp_path)},
        stdin=subprocess.DEVNULL, capture_output=True, timeout=600,
    )
    report = process.stdout.decode(errors="replace") + process.stderr.decode(errors="replace")
    assert process.returncode == 0, report[-5000:]
    assert "errors that count (invalid accesses anywhere, leaks through pellacor): 0" in report


@pytest.mark.skipif(_native_in_use() is None, reason="malloc is not glibc's here (AddressSanitizer)")
def test_reader_keeps_no_huge_buffer_after_a_huge_line(child):
    """The module's other buffers drop their memory after a line of more
    than 64 KiB; a reader that once received a huge line must not hold its
    size for as long as the connection lasts."""
    process = child()
    process.run(f"import sys; sys.path.insert(0, {str(TESTS)!r}); from test_leaks import _native_in_use")
    with socket.create_server(("127.0.0.1", 0)) as listener:
        listener.settimeout(TIMEOUT)
        process.run(f"c = PellacorClient('127.0.0.1', {listener.getsockname()[1]}, None, None, None)")
        process.run("c.connect()")
        connection, _ = listener.accept()
    with connection:
        connection.sendall(b"small\n")
        process.stdout.wait_for_line(RECEIVED + b"small")
        before = process.value("_native_in_use()")
        # Invalid UTF-8, so that the decoded copy is huge as well.
        connection.sendall(b"\xff" + b"h" * (64 << 20) + b"\n" + b"small again\n")
        process.stdout.wait_for_line(RECEIVED + b"small again", timeout=TIMEOUT)
        kept = process.value("_native_in_use()") - before
        assert kept < 1 << 20, f"{kept / 2**20:.0f} MiB kept by a reader whose lines are small again"
