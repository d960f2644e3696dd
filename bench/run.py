"""pellacor's benchmarks.

    python bench/run.py [--quick] [--only NAME ...] [--rounds N]

(scripts/bench.sh finds the interpreter and runs this.)

Figures: build (build and render), send, reader, import, memory, floor
(against a C extension written by hand for two commands). Every time
figure is a ratio of two things measured side by side in the same run:
rounds of candidate and baseline alternate (the order flips every round),
and the report gives the median of the per-round ratios with its spread
(min-max and interquartile range), the absolute medians for information,
and the target with PASS or MISS. --quick runs every benchmark once with
tiny counts, to show they all run; it checks no target.

The exit status is 0 whatever the figures say; only a crash (or a
benchmark whose two sides disagree about what they produce) fails it.
"""

import argparse
import gc
import json
import math
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import timeit
from dataclasses import dataclass, field
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import equivalence  # noqa: E402
from memory_child import malloc_in_use  # noqa: E402
import reference  # noqa: E402

from pellacor import client as pellacor_client  # noqa: E402
from pellacor import commands as pellacor_commands  # noqa: E402

FIGURES = ("build", "send", "reader", "import", "memory", "floor")
PIPE_BUF = select.PIPE_BUF


# ---- Statistics and the report ----

@dataclass
class Spread:
    median: float
    low: float
    high: float
    q1: float
    q3: float
    count: int

    @classmethod
    def of(cls, values):
        values = sorted(values)
        if len(values) >= 4:
            q1, _, q3 = statistics.quantiles(values, n=4, method="inclusive")
        else:
            q1, q3 = values[0], values[-1]
        return cls(statistics.median(values), values[0], values[-1], q1, q3, len(values))


def duration(seconds):
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6)):
        if abs(seconds) >= scale:
            return f"{seconds / scale:.3g} {unit}"
    return f"{seconds / 1e-9:.3g} ns"


def size(count):
    for unit, scale in (("GiB", 1 << 30), ("MiB", 1 << 20), ("KiB", 1 << 10)):
        if abs(count) >= scale:
            value = count / scale
            return f"{value:.0f} {unit}" if abs(value) >= 100 else f"{value:.3g} {unit}"
    return f"{count:.0f} B"


@dataclass
class Figure:
    number: str
    title: str
    what: str                 # what the ratio is, e.g. "reference / pellacor"
    values: list              # per-round values of the figure
    target: tuple             # (">=", 3.0) or ("<=", 1.15) or ("<", bytes)
    show: callable = None     # formats a value of the figure
    absolutes: dict = field(default_factory=dict)   # label -> (list of values, formatter)
    notes: list = field(default_factory=list)

    def status(self, quick):
        if quick:
            return "not checked in quick mode"
        op, bound = self.target
        median = Spread.of(self.values).median
        passed = {">=": median >= bound, "<=": median <= bound, "<": median < bound}[op]
        return "PASS" if passed else "MISS"


def ratio(value):
    return f"{value:.3g}x"


def target_text(figure, quick):
    """The target, which a quick run's tiny counts say nothing about."""
    op, bound = figure.target
    return f"{'full-run target' if quick else 'target'} {op} {(figure.show or ratio)(bound)}"


def print_figure(figure, quick):
    show = figure.show or ratio
    spread = Spread.of(figure.values)
    print(f"[{figure.number}] {figure.title}")
    line = f"    {figure.what}: {show(spread.median)}"
    if spread.count > 1:
        line += (f"  (min {show(spread.low)}, max {show(spread.high)}; "
                 f"IQR {show(spread.q1)} - {show(spread.q3)}; {spread.count} rounds)")
    print(line)
    if figure.absolutes:
        items = [f"{label} {formatter(Spread.of(values).median)}"
                 for label, (values, formatter) in figure.absolutes.items()]
        print("    absolute medians: " + ", ".join(items))
    for note in figure.notes:
        print(f"    {note}")
    print(f"    {target_text(figure, quick)}  -> {figure.status(quick)}")
    print(flush=True)


# ---- Interleaved timing ----

def make_timer(statement, namespace):
    # timeit compiles the statement into its loop; gc stays on, as in use.
    return timeit.Timer(statement, setup="gc.enable()", globals={**namespace, "gc": gc})


def calibrate(timers, seconds):
    """Per timer, a count of executions that takes about `seconds`."""
    numbers = {}
    for name, timer in timers.items():
        number = 10
        while True:
            elapsed = timer.timeit(number)
            if elapsed >= 0.005:
                break
            number *= 4
        numbers[name] = max(1, int(seconds * number / elapsed))
    return numbers


@dataclass
class Timings:
    wall: dict   # name -> seconds per execution, one value per round
    cpu: dict    # name -> this thread's CPU seconds per execution, one value per round


def interleave(timers, numbers, rounds, warm_up=0.1):
    """Runs each timer once per round, the order flipping every round. A
    warm-up of about `warm_up` seconds each comes first (the interpreter's
    inline caches, and for sockets the growth of TCP's windows and buffers)."""
    names = list(timers)
    if isinstance(numbers, int):
        numbers = dict.fromkeys(names, numbers)
    for name in names:
        started = time.perf_counter()
        while time.perf_counter() - started < warm_up:
            timers[name].timeit(max(1, numbers[name] // 10))
    wall = {name: [] for name in names}
    cpu = {name: [] for name in names}
    for round_index in range(rounds):
        order = names if round_index % 2 == 0 else names[::-1]
        for name in order:
            cpu_started = time.thread_time()
            elapsed = timers[name].timeit(numbers[name])
            cpu[name].append((time.thread_time() - cpu_started) / numbers[name])
            wall[name].append(elapsed / numbers[name])
    return Timings(wall, cpu)


def ratios(numerators, denominators):
    return [a / b for a, b in zip(numerators, denominators)]


# ---- 1. Build and render ----

MIX = [
    ("call_make", 'str(C.call_make(7, "100", None, None, None, None, None))'),
    ("play_file", 'str(C.play_file(12, "prompts/welcome.wav", AFT.WAV, 8000, CH.Stereo, 3, -4096))'),
    ("rtp_channel_start_receiving",
     'str(C.rtp_channel_start_receiving(5, "10.0.0.5:5005", "10.0.0.6:4000", None, PT.PCMA, 101, 1, 20, 200))'),
    ("audio_send", "str(C.audio_send(3, 4, 0, 1, -12, True, 100, 20, 200, 1000))"),
    ("fax_send", 'str(C.fax_send(8, 2, 9, CWD.Speed14400, ECM.ECM256, "ACME Fax", "+4930123456"))'),
    ("play_tone", "str(C.play_tone(3, None, None, TT.Busy, 80, 2000))"),
]
KEYWORD_CALL = ("call_make by keyword",
                'str(C.call_make(resource_id=7, address="100", timeout=None, caller_number="200", '
                'caller_name="Alice", privacy=None, screen=None))')


def figure_build(settings):
    equivalence.check_mix(pellacor_commands, MIX + [KEYWORD_CALL])
    namespaces = {"pellacor": equivalence.namespace_for(pellacor_commands),
                  "reference": equivalence.namespace_for(reference)}
    mix_statement = "\n".join(statement for _, statement in MIX)
    timers = {name: make_timer(mix_statement, namespace) for name, namespace in namespaces.items()}
    numbers = calibrate(timers, 0.05) if not settings.quick else 20
    times = interleave(timers, numbers, settings.rounds(15), warm_up=0 if settings.quick else 0.1).wall
    per_command = {name: [t / len(MIX) for t in values] for name, values in times.items()}
    figure = Figure(
        "1", f"Build and render: str(Command.<ctor>(...)), a mix of {len(MIX)} commands covering every field type",
        "speed-up over the plain-Python reference (reference time / pellacor time)",
        ratios(per_command["reference"], per_command["pellacor"]), (">=", 3.0),
        absolutes={"pellacor": (per_command["pellacor"], lambda v: duration(v) + "/command"),
                   "reference": (per_command["reference"], lambda v: duration(v) + "/command")})
    # Each command alone, for information.
    def compare_alone(label, timers, baseline, suffix=""):
        numbers = calibrate(timers, 0.01) if not settings.quick else 20
        times = interleave(timers, numbers, settings.rounds(7), warm_up=0 if settings.quick else 0.02).wall
        spread = Spread.of(ratios(times[baseline], times["pellacor"]))
        figure.notes.append(
            f"{label:<28} {spread.median:5.2f}x (min {spread.low:.2f}, max {spread.high:.2f})   "
            f"pellacor {duration(statistics.median(times['pellacor']))}, "
            f"{baseline} {duration(statistics.median(times[baseline]))}{suffix}")

    figure.notes.append("each command alone (speed-up, pellacor, reference):")
    for label, statement in MIX + [KEYWORD_CALL]:
        compare_alone(label, {name: make_timer(statement, namespace) for name, namespace in namespaces.items()},
                      "reference")
    # call_make against a class written out by hand for it, without the table.
    by_hand = 'str(H(7, "100", None, None, None, None, None))'
    assert eval(by_hand, {"H": reference.CallMakeByHand}) == eval(MIX[0][1], namespaces["pellacor"])
    compare_alone("call_make, class by hand",
                  {"pellacor": make_timer(MIX[0][1], namespaces["pellacor"]),
                   "by hand": make_timer(by_hand, {"H": reference.CallMakeByHand})},
                  "by hand", "  (its own class, checks and f-string)")
    return [figure]


# ---- 6. Against the floor: the same commands in C written by hand ----

FLOOR_BUILD = "build/bench-floor"  # where scripts/bench.sh builds bench/floor/floor.c
FLOOR_TEXT = "x" * 3000
FLOOR_STATEMENTS = [  # (figure, title, statement)
    ("6a", "build CallMake", 'C.call_make(7, "100", None, None, None, None, None)'),
    ("6b", "build and str() CallMake", 'str(C.call_make(7, "100", None, None, None, None, None))'),
    ("6c", "build AudioSend", "C.audio_send(3, 4, 0, 1, -12, True, 100, 20, 200, 1000)"),
    ("6d", "build and str() AudioSend", "str(C.audio_send(3, 4, 0, 1, -12, True, 100, 20, 200, 1000))"),
    ("6e", f"str() of a CallMake holding a {len(FLOOR_TEXT)}-character text", "str(long_text)"),
]
FLOOR_MEMORY = [  # (figure, command)
    ("6f", "call_make"),
    ("6g", "audio_send"),
]


def import_floor(settings):
    sys.path.insert(0, str(settings.floor_dir))
    try:
        import pellacor_floor
    except ImportError as error:
        raise RuntimeError(f"the floor extension is not built in {settings.floor_dir} ({error}); "
                           "scripts/bench.sh builds it") from error
    finally:
        sys.path.pop(0)
    return pellacor_floor


def floor_namespace(command_class):
    return {"C": command_class,
            "long_text": command_class.call_make(7, FLOOR_TEXT, None, None, None, None, None)}


def figure_floor(settings):
    floor = import_floor(settings)
    namespaces = {"pellacor": floor_namespace(pellacor_commands.Command), "floor": floor_namespace(floor.Command)}
    for _, _, statement in FLOOR_STATEMENTS:
        lines = {name: str(eval(statement if statement.startswith("str") else f"str({statement})", namespace))
                 for name, namespace in namespaces.items()}
        if lines["pellacor"] != lines["floor"]:
            raise RuntimeError(f"the floor renders {statement} differently: {lines}")
    figures = []
    for number, title, statement in FLOOR_STATEMENTS:
        timers = {name: make_timer(statement, namespace) for name, namespace in namespaces.items()}
        numbers = calibrate(timers, 0.02) if not settings.quick else 20
        times = interleave(timers, numbers, settings.rounds(15), warm_up=0 if settings.quick else 0.05).wall
        figures.append(Figure(
            number, f"Floor: {title}, against a C extension written by hand for it",
            "cost relative to the floor (pellacor time / floor time)", ratios(times["pellacor"], times["floor"]),
            ("<=", 1.3), absolutes={name: (values, duration) for name, values in times.items()}))
    count = 2000 if settings.quick else 100_000
    for number, command in FLOOR_MEMORY:
        measured = {case: memory_per_object(f"{case} {command}", count) for case in ("pellacor", "slots")}
        figures.append(Figure(
            number, f"Floor: resident bytes per live {command} command, {count:,} live objects, texts counted",
            "bytes per object relative to a plain-Python object with __slots__ (pellacor / slots)",
            [measured["pellacor"]["rss"] / measured["slots"]["rss"] if measured["slots"]["rss"] > 0 else math.nan],
            ("<=", 1.0),
            notes=[f"{case}: rss {result['rss']:.0f} B, sys.getsizeof {result['getsizeof']} B"
                   for case, result in measured.items()]))
    return figures


def memory_per_object(case, count):
    out = subprocess.run([sys.executable, str(HERE / "memory_child.py"), case, str(count)],
                         capture_output=True, text=True, check=True).stdout
    return json.loads(out)


# ---- Drains, for the send and memory figures ----

class Drain:
    """A drain process and its port."""

    def __init__(self, pace_ms=0, cpus=None):
        arguments = [sys.executable, str(HERE / "drain.py")] + (["--pace-ms", str(pace_ms)] if pace_ms else [])
        self.process = subprocess.Popen(arguments, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if cpus:
            os.sched_setaffinity(self.process.pid, cpus)
        self.port = int(self.process.stdout.readline())

    def stats(self):
        self.process.stdin.write("stats\n")
        self.process.stdin.flush()
        return json.loads(self.process.stdout.readline())

    def wait_for(self, total, timeout=10.0):
        """The stats once `total` bytes have arrived (or the timeout passed)."""
        deadline = time.monotonic() + timeout
        while True:
            stats = self.stats()
            if stats["bytes"] >= total or time.monotonic() > deadline:
                return stats
            time.sleep(0.01)

    def close(self):
        try:
            self.process.stdin.write("close\n")
            self.process.stdin.close()
        except (BrokenPipeError, ValueError):
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def tagged_bytes(line, first_tag, count):
    """The bytes of `count` lines of `line` tagged first_tag, first_tag + 1, ..."""
    total = 0
    tag = first_tag
    end = first_tag + count
    while tag < end:
        digits = len(str(tag))
        block_end = min(end, 10 ** digits)
        total += (block_end - tag) * (len(line) + len(" COMMANDTAG=") + digits + 1)
        tag = block_end
    return total


# ---- 2. Send ----

SEND_STATEMENTS = {
    "pellacor call_make": 'c.call_make(7, "100", None, None, None, None, None)',
    "pellacor send_command": "c.send_command(cmd)",
    "socket.sendall": "s.sendall(data)",
    "plain call_make": 'p.call_make(7, "100", None, None, None, None, None)',
    "plain send_command": "p.send_command(rcmd)",
}


def split_cpus():
    """One CPU for the sender and the others for the drains, when there are
    two or more: a drain then never takes the sender's CPU from it."""
    allowed = sorted(os.sched_getaffinity(0))
    if len(allowed) < 2:
        return None, None
    return {allowed[0]}, set(allowed[1:])


def measure_send(settings, rounds, pace_ms=0):
    """Seconds per send of each statement, each sender on its own connection
    to its own drain; and a line on what the drains saw."""
    line = str(pellacor_commands.Command.call_make(7, "100", None, None, None, None, None))
    raw = f"{line} COMMANDTAG=1234567\n".encode()
    sender_cpus, drain_cpus = split_cpus()
    previous = os.sched_getaffinity(0)
    drains = {name: Drain(pace_ms, drain_cpus) for name in ("pellacor", "sendall", "plain")}
    if sender_cpus:
        os.sched_setaffinity(0, sender_cpus)
    try:
        pellacor = pellacor_client.PellacorClient("127.0.0.1", drains["pellacor"].port, None, "bench", "bench")
        pellacor.connect()
        bare = __import__("socket").socket()
        bare.connect(("127.0.0.1", drains["sendall"].port))
        plain = reference.PlainClient("127.0.0.1", drains["plain"].port)
        plain.connect()
        namespace = {"c": pellacor, "s": bare, "p": plain, "data": raw,
                     "cmd": pellacor_commands.Command.call_make(7, "100", None, None, None, None, None),
                     "rcmd": reference.Command.call_make(7, "100", None, None, None, None, None)}
        timers = {name: make_timer(statement, namespace) for name, statement in SEND_STATEMENTS.items()}
        numbers = calibrate(timers, 0.05) if not settings.quick else 50
        timings = interleave(timers, numbers, rounds, warm_up=0 if settings.quick else 0.3)
        # Every byte arrived, and the drains never fell behind.
        sent = {"pellacor": tagged_bytes(line, 0, pellacor.command_tag), "sendall": None,
                "plain": tagged_bytes(line, 0, plain.command_tag)}
        checks = []
        for name, drain in drains.items():
            expected = sent[name]
            stats = drain.wait_for(expected if expected is not None else 0)
            if expected is not None and stats["bytes"] != expected:
                raise RuntimeError(f"the {name} drain received {stats['bytes']} bytes, {expected} were sent")
            checks.append(f"{name} {stats['receives']} receives of {size(stats['bytes'])}, largest "
                          f"{size(stats['largest'])}")
        rcvbuf = f"{size(stats['rcvbuf'])}{' (autotuned)' if stats['autotuned'] else ''}"
        bare.close()
        plain.disconnect()
        pellacor.disconnect()
    finally:
        os.sched_setaffinity(0, previous)
        for drain in drains.values():
            drain.close()
    busy = [c / w for name in timings.wall for c, w in zip(timings.cpu[name], timings.wall[name])]
    note = (f"{'paced' if pace_ms else 'blocking'} drains, receive buffer {rcvbuf}: " + "; ".join(checks)
            + f". Sender CPU/wall per round: min {min(busy):.3f}, median {statistics.median(busy):.3f}")
    return timings.wall, note


SEND_PAIRS = {  # figure: (numerator, denominator)
    "2a": ("pellacor call_make", "socket.sendall"),
    "2b": ("pellacor send_command", "socket.sendall"),
    "2c": ("plain call_make", "pellacor call_make"),
    "2d": ("plain send_command", "pellacor send_command"),
}


def sessions(settings, count, rounds, pace_ms=0):
    """The rounds of `count` sessions, each with new drains and connections:
    a TCP connection settles into its own pattern of batching and
    acknowledgements, which the rounds of one session share."""
    times, notes = {}, []
    for _ in range(1 if settings.quick else count):
        session_times, note = measure_send(settings, settings.rounds(rounds), pace_ms)
        for name, values in session_times.items():
            times.setdefault(name, []).extend(values)
        notes.append(note)
    return times, notes[-1]


def figure_send(settings):
    times, note = sessions(settings, 3, 6)
    # The same again with drains that read once a millisecond, so that no
    # send has a sleeping reader to wake: the wake-up is a cost per send that
    # grows as the sender slows (a fast sender's lines arrive in batches).
    paced, paced_note = sessions(settings, 2, 5, pace_ms=1)

    def make(number, title, what, target):
        numerator, denominator = SEND_PAIRS[number]
        cross = Spread.of(ratios(paced[numerator], paced[denominator]))
        return Figure(number, title, what, ratios(times[numerator], times[denominator]), target,
                      absolutes={numerator: (times[numerator], duration),
                                 denominator: (times[denominator], duration)},
                      notes=[f"cross-check with paced drains: {ratio(cross.median)} (IQR {ratio(cross.q1)} - "
                             f"{ratio(cross.q3)}); {numerator} {duration(statistics.median(paced[numerator]))}, "
                             f"{denominator} {duration(statistics.median(paced[denominator]))}"])

    figures = [
        make("2a", "Send: client.call_make(...) against socket.sendall of the same prebuilt line",
             "cost per command relative to bare sendall (pellacor / sendall)", ("<=", 1.15)),
        make("2b", "Send: client.send_command(prebuilt) against socket.sendall of the same prebuilt line",
             "cost per command relative to bare sendall (pellacor / sendall)", ("<=", 1.15)),
        make("2c", "Send: client.call_make(...) against a plain-Python client's call_make",
             "speed-up (plain / pellacor)", (">=", 2.0)),
        make("2d", "Send: client.send_command(prebuilt) against a plain-Python client's send_command",
             "speed-up (plain / pellacor)", (">=", 2.0)),
    ]
    figures[-1].notes += ["3 sessions of 6 rounds (2 of 5 paced), each session with new drains and connections; "
                          "the sender pinned to one CPU, the drains to the others", "last session: " + note,
                          "last paced session: " + paced_note]
    return figures


# ---- 3. Reader ----

def output_directory():
    shm = Path("/dev/shm")
    if shm.is_dir() and os.access(shm, os.W_OK) and shutil.disk_usage(shm).free > (1 << 30):
        return tempfile.mkdtemp(prefix="pellacor-bench-", dir=shm)
    return tempfile.mkdtemp(prefix="pellacor-bench-")


def time_readers(modes, lines, rounds, stream="mixed"):
    """Per mode, the seconds of its reader in each round (reader_child.py,
    the order of the modes flipping every round), each reading the same
    stream of `lines` lines from push_server.py; and where their output went
    and what it was (line count and digest), the same for every mode."""
    server_arguments = [str(lines), str(len(modes) * rounds)] + (["short"] if stream == "short" else [])
    server = subprocess.Popen([sys.executable, str(HERE / "push_server.py"), *server_arguments],
                              stdout=subprocess.PIPE, text=True)
    directory = output_directory()
    times = {mode: [] for mode in modes}
    outputs = {}
    try:
        port, stream_size = map(int, server.stdout.readline().split())
        for round_index in range(rounds):
            order = modes if round_index % 2 == 0 else modes[::-1]
            for mode in order:
                output_path = os.path.join(directory, f"{mode}.out")
                result_path = os.path.join(directory, f"{mode}.json")
                with open(output_path, "wb") as output:
                    child = subprocess.run(
                        [sys.executable, str(HERE / "reader_child.py"), mode, str(port), output_path, result_path],
                        stdout=output, timeout=300)
                if child.returncode != 0:
                    raise RuntimeError(f"the {mode} reader failed with status {child.returncode}")
                with open(result_path) as result:
                    times[mode].append(json.load(result)["seconds"])
                outputs[mode] = digest_of(output_path, lines)
                os.unlink(output_path)
            if len(set(outputs.values())) != 1:
                raise RuntimeError(f"the readers wrote different output: {outputs}")
        server.wait(timeout=30)
    finally:
        if server.poll() is None:
            server.kill()
            server.wait()
        shutil.rmtree(directory, ignore_errors=True)
    where = "tmpfs" if directory.startswith("/dev/shm") else "a temporary directory"
    return times, stream_size, where, outputs[modes[0]]


def figure_reader(settings):
    lines = 2000 if settings.quick else 1_000_000
    modes = ("pellacor", "python", "python-batched", "writes", "batched-writes")
    times, stream_size, where, output = time_readers(modes, lines, settings.rounds(5))
    per_line = {mode: statistics.median(values) / lines for mode, values in times.items()}
    pellacor_rate = [lines / t for t in times["pellacor"]]
    python_rate = [lines / t for t in times["python"]]
    return [Figure(
        "3", f"Reader: {lines:,} lines ({size(stream_size)}, {stream_size / lines:.0f} B/line) from connect to "
             "'Connection closed.', stdout to a file",
        "speed-up over the plain-Python reader, one write per line (python time / pellacor time)",
        ratios(times["python"], times["pellacor"]), (">=", 4.0),
        absolutes={"pellacor": (times["pellacor"], duration), "python": (times["python"], duration),
                   "pellacor per line": ([t / lines for t in times["pellacor"]], duration),
                   "python per line": ([t / lines for t in times["python"]], duration)},
        notes=[f"lines per second: pellacor {statistics.median(pellacor_rate):,.0f} "
               f"(min {min(pellacor_rate):,.0f}, max {max(pellacor_rate):,.0f}), "
               f"python {statistics.median(python_rate):,.0f} "
               f"(min {min(python_rate):,.0f}, max {max(python_rate):,.0f})",
               f"for information, the plain-Python reader under pellacor's batching rule (whole lines of a "
               f"receive together, writes of at most {PIPE_BUF} B): {duration(per_line['python-batched'])}/line; "
               f"pellacor is {ratio(statistics.median(ratios(times['python-batched'], times['pellacor'])))} "
               "faster",
               "the write(2) floor, from a Python loop over the prebuilt output lines: one os.write per line "
               f"{duration(per_line['writes'])}/line, whole lines in writes of at most {PIPE_BUF} B "
               f"{duration(per_line['batched-writes'])}/line; pellacor's whole reader, "
               f"{duration(per_line['pellacor'])}/line, takes {ratio(per_line['pellacor'] / per_line['writes'])} "
               f"the time of the first and {ratio(per_line['pellacor'] / per_line['batched-writes'])} that of "
               "the second",
               f"output of every reader (and of the write-only runs) identical in every round "
               f"({output[0]:,} lines), written to {where}"])]


def digest_of(path, lines):
    import hashlib
    digest = hashlib.sha256()
    count = 0
    with open(path, "rb") as output:
        while chunk := output.read(1 << 22):
            digest.update(chunk)
            count += chunk.count(b"\n")
        output.seek(-19, os.SEEK_END)
        last = output.read()
    if count != lines + 1 or last != b"Connection closed.\n":
        raise RuntimeError(f"{path}: {count} lines ending {last!r}, expected {lines + 1} ending 'Connection closed.'")
    return count, digest.hexdigest()


# ---- 3b. Reader against the plain-C floor ----

def python_output(payload):
    """What a reader with pellacor's rules prints for the stream, line count
    and digest as digest_of gives them, made by Python's own decoder."""
    import hashlib
    from reader_child import CLOSED, WHITE_SPACE
    lines = payload.split(b"\n")
    if not lines[-1]:
        lines.pop()
    output = b"".join(b"Received: %s\n" % line.decode("utf-8", "replace").strip(WHITE_SPACE).encode()
                      for line in lines) + CLOSED
    return len(lines) + 1, hashlib.sha256(output).hexdigest()


def figure_reader_floor(settings):
    floor = os.environ.get("PELLACOR_READER_FLOOR")
    if not floor:
        print("[3b] Reader against the plain-C reader: skipped, the reader floor is not built "
              "(scripts/bench.sh builds it)\n", flush=True)
        return []
    import push_server
    lines = 2000 if settings.quick else 2_000_000
    times, stream_size, where, output = time_readers(("pellacor", "c-floor"), lines, settings.rounds(9), "short")
    if output != python_output(push_server.short_stream(lines)):
        raise RuntimeError("the readers' output is not what Python's decoder makes of the short stream")
    per_line = {mode: [t / lines for t in values] for mode, values in times.items()}
    return [Figure(
        "3b", f"Reader against a plain-C reader with its rules: {lines:,} lines of 10 B ({size(stream_size)}) "
              "from connect to 'Connection closed.', stdout to a file",
        "time per line relative to the plain-C reader (pellacor time / C time)",
        ratios(times["pellacor"], times["c-floor"]), ("<=", 1.5),
        absolutes={"pellacor per line": (per_line["pellacor"], duration),
                   "plain C per line": (per_line["c-floor"], duration)},
        notes=[f"the plain-C reader: bench/reader_floor.c in {floor}, a thread of the same kind of process "
               "started the same way, timed alike (from connect until its output ends in 'Connection closed.')",
               f"output of both identical in every round ({output[0]:,} lines) and equal to what Python's "
               f"bytes.decode('utf-8', 'replace') and strip make of the stream, written to {where}"])]


# ---- 4. Import ----

def start_options():
    """The interpreter flags and environment for both runs: -I when pellacor
    is installed where an isolated interpreter finds it, otherwise -s with
    the same PYTHONPATH for both."""
    environment = {key: value for key, value in os.environ.items() if not key.startswith("PYTHON")}
    isolated = subprocess.run([sys.executable, "-I", "-c", "import pellacor"], env=environment,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if isolated.returncode == 0:
        return ["-I"], environment
    paths = [p for p in sys.path if p and Path(p, pellacor_so().name).exists()]
    environment["PYTHONPATH"] = os.pathsep.join(paths)
    return ["-s"], environment


def pellacor_so():
    import pellacor
    return Path(pellacor.__file__)


def spawn_and_wait(argv, environment):
    """Wall time of one process from spawn to exit."""
    actions = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)]
    started = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, environment, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter() - started
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError(f"{argv} exited with {os.waitstatus_to_exitcode(status)}")
    return elapsed


def figure_import(settings):
    flags, environment = start_options()
    bare = [sys.executable, *flags, "-c", "pass"]
    loaded = [sys.executable, *flags, "-c", "import pellacor"]
    rounds = settings.rounds(30)
    per_round = 1 if settings.quick else 5
    for argv in (bare, loaded):
        spawn_and_wait(argv, environment)  # warm the page cache
    fractions, bare_times, loaded_times = [], [], []
    for round_index in range(rounds):
        bare_round, loaded_round = [], []
        for run in range(per_round):
            pair = ((bare, bare_round), (loaded, loaded_round))
            for argv, times in (pair if (round_index + run) % 2 == 0 else pair[::-1]):
                times.append(spawn_and_wait(argv, environment))
        bare_median = statistics.median(bare_round)
        loaded_median = statistics.median(loaded_round)
        bare_times.append(bare_median)
        loaded_times.append(loaded_median)
        fractions.append(loaded_median / bare_median - 1)
    # In-process: loading the shared object, then running its module init.
    probe = ("import ctypes, sys, time\n"
             "t0 = time.perf_counter(); ctypes.CDLL(sys.argv[1])\n"
             "t1 = time.perf_counter(); import pellacor\n"
             "t2 = time.perf_counter(); assert pellacor.__file__ == sys.argv[1]; print(t1 - t0, t2 - t1)")
    loads, inits = [], []
    for _ in range(3 if settings.quick else 15):
        out = subprocess.run([sys.executable, *flags, "-c", probe, str(pellacor_so())], env=environment,
                             capture_output=True, text=True, check=True).stdout.split()
        loads.append(float(out[0]))
        inits.append(float(out[1]))
    return [Figure(
        "4", f"Import: python {' '.join(flags)} -c 'import pellacor' against python {' '.join(flags)} -c pass",
        "time import pellacor adds, as a fraction of a bare start", fractions, ("<=", 0.15),
        show=lambda v: f"{v * 100:.1f}%",
        absolutes={"bare start": (bare_times, duration), "start with import": (loaded_times, duration)},
        notes=[f"{per_round} alternating runs of each per round (median per round), spawned with posix_spawn",
               f"in-process: loading the shared object (dlopen) {duration(statistics.median(loads))}, "
               f"then import pellacor (PyInit) {duration(statistics.median(inits))}"])]


# ---- 5. Memory ----

def resident():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def figure_memory(settings):
    count = 2000 if settings.quick else 100_000
    notes = [f"bytes per live object, {count:,} live objects in a fresh process per case; rss: resident "
             "growth / count; malloc: glibc mallinfo2 growth (the native heap: std::string buffers, objects "
             "above 512 B); tracemalloc: what the Python allocators handed out"]
    for case in ("pellacor call_make", "pellacor play_file", "reference call_make", "reference play_file"):
        results = memory_per_object(case, count)
        notes.append(f"  {case:<20} rss {results['rss']:6.0f} B, malloc {results['malloc']:5.0f} B, "
                     f"tracemalloc {results['tracemalloc']:6.0f} B  (sys.getsizeof {results['getsizeof']} B)")
    notes.append(f"  call_make: a 3-byte text; play_file: a 30-byte path; pellacor keeps each in the command object "
                 f"itself, after the record of its own row (Command basic size "
                 f"{pellacor_commands.Command.__basicsize__} B, not GC-tracked)")

    # Growth over build-render-send cycles after a warm-up.
    cycles = 6000 if settings.quick else 1_000_000
    warm_up = 600 if settings.quick else 100_000
    drain = Drain()
    try:
        sender = pellacor_client.PellacorClient("127.0.0.1", drain.port, None, "bench", "bench")
        sender.connect()
        namespace = equivalence.namespace_for(pellacor_commands)
        body = "".join(f"        command = {statement[4:-1]}\n        str(command)\n        send(command)\n"
                       for _, statement in MIX)
        source = f"def cycle(blocks):\n    for _ in range(blocks):\n{body}"
        exec(source, namespace)  # noqa: S102 - our own fixed statements
        cycle = namespace["cycle"]
        namespace["send"] = sender.send_command
        cycle(warm_up // len(MIX))
        gc.collect()
        samples = [resident()]
        malloc_samples = [malloc_in_use()]
        step = cycles // 10
        for _ in range(10):
            cycle(step // len(MIX))
            samples.append(resident())
            malloc_samples.append(malloc_in_use())
        sent_lines = sender.command_tag
        sender.disconnect()
    finally:
        drain.close()
    growth = samples[-1] - samples[0]
    notes.append(f"resident after warm-up {size(samples[0])}; at each tenth: "
                 + ", ".join(f"{(s - samples[0]) / 1024:+.0f}" for s in samples[1:]) + " KiB")
    notes.append(f"malloc in use growth {size(malloc_samples[-1] - malloc_samples[0])}; "
                 f"{sent_lines:,} lines sent in all (mix of {len(MIX)} commands: build, str(), send_command)")
    return [Figure(
        "5", f"Memory: resident growth over {cycles:,} build-render-send cycles after {warm_up:,} of warm-up",
        "growth", [growth], ("<", 1 << 20), show=size, notes=notes)]


# ---- Driver ----

@dataclass
class Settings:
    quick: bool
    rounds_override: int | None
    floor_dir: Path = HERE.parent / FLOOR_BUILD

    def rounds(self, full):
        if self.rounds_override:
            return self.rounds_override
        return 1 if self.quick else full


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true", help="tiny counts: only check that every benchmark runs")
    parser.add_argument("--only", nargs="+", choices=FIGURES, help="run only these figures")
    parser.add_argument("--rounds", type=int, help="rounds for every figure (for send: per session)")
    parser.add_argument("--floor-dir", type=Path, default=HERE.parent / FLOOR_BUILD,
                        help="where the floor extension (bench/floor/floor.c) is built")
    options = parser.parse_args()
    settings = Settings(options.quick, options.rounds, options.floor_dir)

    # pellacor's reader threads write to descriptor 1; the report goes to a
    # duplicate of it, and descriptor 1 itself to /dev/null.
    report = os.dup(1)
    devnull = os.open(os.devnull, os.O_WRONLY)
    sys.stdout.flush()
    os.dup2(devnull, 1)
    os.close(devnull)
    sys.stdout = open(report, "w", buffering=1, closefd=True)

    started = time.perf_counter()
    print(f"pellacor benchmarks{' (quick)' if settings.quick else ''}: Python {sys.version.split()[0]}, "
          f"{len(os.sched_getaffinity(0))} of {os.cpu_count()} CPUs usable, module {pellacor_so()}")
    cases = equivalence.check(pellacor_commands)
    print(f"reference checked against pellacor: {cases} cases render and refuse alike\n", flush=True)
    figures = []
    runners = {"build": figure_build, "send": figure_send,
               "reader": lambda settings: figure_reader(settings) + figure_reader_floor(settings),
               "import": figure_import, "memory": figure_memory, "floor": figure_floor}
    for name in options.only or FIGURES:
        for figure in runners[name](settings):
            print_figure(figure, settings.quick)
            figures.append(figure)
    if settings.quick:
        print("Summary of a quick run: every benchmark ran, with counts too small for its figure to mean\n"
              "anything, so no figure is held against its target")
    else:
        print("Summary")
    for figure in figures:
        show = figure.show or ratio
        print(f"  [{figure.number:>2}] {show(Spread.of(figure.values).median):>10}  "
              f"{target_text(figure, settings.quick):<28} {figure.status(settings.quick)}")
    print(f"({time.perf_counter() - started:.1f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
