"""Every call of the module with the interpreter's allocator failing from
the Nth allocation on (`_testcapi.set_nomemory(N, 0)`), for N = 0, 1, 2, ...
until the call gets through: each attempt either ends as it would with
memory to spare or raises MemoryError; the process never crashes; the
allocated blocks come back to where they were; and the server sees only
whole lines, one per call that got through, tagged in order.

The C++ side allocates through the C++ runtime, which set_nomemory does not
reach: these runs exercise the module's handling of failures of the Python
C API. Each group runs in a child interpreter, which records each call as it
finishes, so that a crash names the call and the N at which it happened.
"""

import json
import os
import socket
import subprocess
import sys
import threading
from pathlib import Path

import pytest

_testcapi = pytest.importorskip("_testcapi")
if not hasattr(_testcapi, "set_nomemory"):
    pytest.skip("this interpreter's _testcapi has no set_nomemory", allow_module_level=True)

TESTS = Path(__file__).resolve().parent
ROUNDS = 20  # each call is stepped through this many times, so that a block kept per failure shows
MAX_ALLOCATIONS = 100_000
BLOCK_SLACK = 16


# ---- In the child ----


def attempt(function, arguments, n, set_nomemory=_testcapi.set_nomemory, restore=_testcapi.remove_mem_hooks):
    """Calls function(*arguments) with every allocation from the nth on
    failing. Nothing is allocated between the two hook calls but by the
    call itself."""
    set_nomemory(n, 0)
    try:
        function(*arguments)
    except MemoryError:
        restore()
        return "MemoryError"
    except BaseException as error:
        restore()
        return type(error).__name__
    restore()
    return "ok"


def step(function, arguments, outcome):
    """Raises N until the call ends with `outcome`; returns that N and the
    outcomes other than MemoryError met on the way."""
    unexpected = []
    for n in range(MAX_ALLOCATIONS):
        seen = attempt(function, arguments, n)
        if seen == outcome:
            return n, unexpected
        if seen != "MemoryError":
            unexpected.append((n, seen))
    raise AssertionError(f"{function!r} never ended with {outcome} within {MAX_ALLOCATIONS} allocations")


class Recorder:
    def __init__(self, path):
        self._file = open(path, "w")

    def write(self, **record):
        self._file.write(json.dumps(record) + "\n")
        self._file.flush()


def blocks():
    import gc

    gc.collect()
    return sys.getallocatedblocks()


def check_calls(recorder, calls, sent=None):
    """calls: (name, function, arguments, outcome, line text or None). A call
    whose outcome is "ok" and that has a line text sends that line once per
    round; `sent` collects the texts in order."""
    for name, function, arguments, outcome, line in calls:
        recorder.write(name=name, started=True)
        try:
            function(*arguments)  # warm: caches filled for good are no leak
        except BaseException:
            pass
        if line is not None and sent is not None and outcome == "ok":
            sent.append(line)
        before = blocks()
        most, unexpected = 0, []
        for _ in range(ROUNDS):
            n, odd = step(function, arguments, outcome)
            most = max(most, n)
            unexpected += odd
            if line is not None and sent is not None and outcome == "ok":
                sent.append(line)
        recorder.write(name=name, allocations=most, kept=blocks() - before, unexpected=unexpected[:5])


def command_calls():
    from command_arguments import command_shapes

    calls = []
    for shape in command_shapes():
        full, minimal = shape.full_arguments(), shape.minimal_arguments()
        command = shape.constructor(*full)
        record = command._0
        calls += [
            (f"Command.{shape.constructor_name}, full", shape.constructor, full, "ok", None),
            (f"Command.{shape.constructor_name}, minimal", shape.constructor, minimal, "ok", None),
            (f"str({shape.keyword})", str, (command,), "ok", None),
            (f"{shape.keyword}._0", getattr, (command, "_0"), "ok", None),
            (f"{shape.keyword}[0]", command.__getitem__, (0,), "ok", None),
            (f"Command_{shape.keyword}(record)", shape.variant, (record,), "ok", None),
        ]
        for arguments, error, parameter in shape.refused_arguments()[:3]:
            calls.append((f"Command.{shape.constructor_name}, bad {parameter}", shape.constructor, arguments,
                          error.__name__, None))
        if shape.text_with_line_feed():
            calls.append((f"str({shape.keyword}) with a line feed", str,
                          (shape.constructor(*shape.text_with_line_feed()),), "ValueError", None))
    return calls


def group_commands(recorder):
    check_calls(recorder, command_calls())


def group_client(recorder, port, refused_port):
    from command_arguments import PellacorClient, command_shapes

    user, password = "operator", "secret"
    connected = PellacorClient("127.0.0.1", port, None, user, password)
    connected.connect()
    idle = PellacorClient("127.0.0.1", port, None, user, password)
    reconnecting = PellacorClient("127.0.0.1", port, None, user, password)
    refused = PellacorClient("127.0.0.1", refused_port, None, user, password)
    calls = [
        ("PellacorClient()", PellacorClient, ("127.0.0.1", port, None, user, password), "ok", None),
        ("PellacorClient() with a bad address", PellacorClient, ("nowhere", port, None, user, password),
         "ValueError", None),
        ("PellacorClient() with a bad port", PellacorClient, ("127.0.0.1", -1, None, user, password),
         "OverflowError", None),
        ("connect", reconnecting.connect, (), "ok", None),
        ("connect refused", refused.connect, (), "OSError", None),
        ("disconnect without connection", idle.disconnect, (), "RuntimeError", None),
        ("send_raw_command", connected.send_raw_command, ("raw text",), "ok", "raw text"),
        ("send_raw_command of a number", connected.send_raw_command, (1,), "TypeError", None),
        ("print_details", connected.print_details, (), "ok", None),
        ("command_tag", getattr, (connected, "command_tag"), "ok", None),
        ("send_raw_command, no connection", idle.send_raw_command, ("x",), "RuntimeError", None),
    ]
    for shape in command_shapes():
        arguments = shape.method_arguments()
        text = str(shape.constructor(*(arguments if shape.method_takes_arguments else
                                       ((user, password) + (None,) * 3 if shape.parameters else ()))))
        command = shape.constructor(*shape.full_arguments())
        calls += [
            (f"{shape.method_name}", getattr(connected, shape.method_name), arguments, "ok", text),
            (f"send_command({shape.keyword})", connected.send_command, (command,), "ok", str(command)),
            (f"{shape.method_name}, no connection", getattr(idle, shape.method_name), arguments,
             "RuntimeError" if shape.passes_errors_through else "PanicException", None),
        ]
        if shape.method_takes_arguments:
            arguments, error, parameter = shape.refused_arguments()[0]
            calls.append((f"{shape.method_name}, bad {parameter}", getattr(connected, shape.method_name),
                          arguments, error.__name__, None))
        if shape.method_takes_arguments and shape.text_with_line_feed():
            calls.append((f"{shape.method_name} with a line feed", getattr(connected, shape.method_name),
                          shape.text_with_line_feed(), "ValueError", None))
    calls.append(("send_command of a text", connected.send_command, ("CallHold 1",), "TypeError", None))
    sent = []
    check_calls(recorder, calls, sent)
    recorder.write(lines=sent, tag=connected.command_tag)


def group_first_use(recorder, port):
    """What the module creates on first use: the value classes, the record
    classes and the argument tables of the constructors, the variant classes
    and the client's methods. A call without its arguments makes the table
    and then refuses the call, so no argument needs finding first."""
    from command_arguments import Command, command_shapes, parameter_names, variant_classes
    from pellacor import client, commands

    n, unexpected = step(client.PellacorClient, ("127.0.0.1", port, None, None, None), "ok")
    recorder.write(name="PellacorClient(), first use", allocations=n, unexpected=unexpected)
    idle = client.PellacorClient("127.0.0.1", port, None, None, None)
    for shape in command_shapes():
        name = shape.constructor_name
        takes_arguments = bool(parameter_names(getattr(Command, name)))
        n, unexpected = step(getattr(Command, name), (), "TypeError" if takes_arguments else "ok")
        recorder.write(name=f"Command.{name}, first use", allocations=n, unexpected=unexpected)
        method = getattr(idle, shape.method_name)
        if parameter_names(method):
            outcome = "TypeError"
        else:
            outcome = "RuntimeError" if shape.passes_errors_through else "PanicException"
        n, unexpected = step(method, (), outcome)
        recorder.write(name=f"{method.__name__}, first use", allocations=n, unexpected=unexpected)
    for variant in variant_classes():
        n, unexpected = step(variant, (), "TypeError")
        recorder.write(name=f"{variant.__name__}(), first use", allocations=n, unexpected=unexpected)

    for name in ("ECM", "Channels", "AudioFormatType", "PayloadType", "ToneType", "ConstantWithDescription"):
        n, unexpected = step(getattr, (commands, name), "ok")
        recorder.write(name=f"commands.{name}, first use", allocations=n, unexpected=unexpected)
    for name, outcome in (("send_raw_command", "RuntimeError"), ("send_command", "TypeError")):
        n, unexpected = step(getattr(idle, name), ("x",), outcome)
        recorder.write(name=f"{name}, first use", allocations=n, unexpected=unexpected)

    from command_arguments import command_shapes

    for shape in command_shapes():
        command = shape.constructor(*shape.full_arguments())
        n, unexpected = step(getattr, (command, "_0"), "ok")
        recorder.write(name=f"{shape.keyword}._0, first use", allocations=n, unexpected=unexpected)


def group_initialisation(recorder):
    """The module's initialisation, through the loader's own entry (an import
    statement would step through the import system's allocations too), in a
    process that has not imported the module yet."""
    import _imp
    import importlib.machinery
    import types

    files = (Path(folder or ".") / ("pellacor" + suffix)
             for folder in sys.path for suffix in importlib.machinery.EXTENSION_SUFFIXES)
    found = types.SimpleNamespace(name="pellacor", origin=str(next(path for path in files if path.is_file())))
    n, unexpected = step(_imp.create_dynamic, (found,), "ok")
    recorder.write(name="module initialisation", allocations=n, unexpected=unexpected)
    module = _imp.create_dynamic(found)
    line = str(module.commands.Command.call_make(1, "works", None, None, None, None, None))
    recorder.write(name="after initialisation", line=line)


def child_main(group, results_path, *ports):
    globals()["group_" + group](Recorder(results_path), *map(int, ports))


# ---- In the test ----


@pytest.fixture
def collector():
    """A loopback server that keeps every byte of each connection."""
    from line_server import LineServer  # here: the children import this file without the tests' path

    with LineServer() as server:
        yield server


@pytest.fixture
def refused_port():
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        yield sock.getsockname()[1]


def run_group(tmp_path, group, *ports):
    results_path = tmp_path / f"{group}.jsonl"
    process = subprocess.run(
        [sys.executable, "-X", "faulthandler", "-c",
         "import sys; sys.path.insert(0, sys.argv[1]); import test_allocation_failures as t; t.child_main(*sys.argv[2:])",
         str(TESTS), group, str(results_path), *map(str, ports)],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=dict(os.environ),
        timeout=600,
    )
    records = [json.loads(line) for line in results_path.read_text().splitlines()] if results_path.exists() else []
    if process.returncode != 0:
        last = next((r["name"] for r in reversed(records) if "name" in r), "nothing")
        raise AssertionError(f"the child ended with {process.returncode} during {last!r}; stderr:\n"
                             + process.stderr.decode(errors="replace")[-3000:])
    return [record for record in records if "started" not in record]


def assert_clean(records):
    faults = [r for r in records if r.get("unexpected") or r.get("kept", 0) > BLOCK_SLACK]
    assert not faults, "\n".join(
        f"{r['name']}: kept {r.get('kept')} blocks over {ROUNDS} rounds, other outcomes (N, outcome) "
        f"{r['unexpected']}" for r in faults
    )


def test_command_model(tmp_path):
    """Each static constructor, str(), _0, [0] and Command_X(record), and
    refusals of each kind."""
    from command_arguments import module_constructors, module_variants

    records = run_group(tmp_path, "commands")
    checked = {record["name"] for record in records}
    expected = [f"Command.{name}, {style}" for name in module_constructors() for style in ("full", "minimal")]
    expected += [step for name in module_variants()
                 for step in (f"str({name})", f"{name}._0", f"{name}[0]", f"Command_{name}(record)")]
    assert [name for name in expected if name not in checked] == []
    assert_clean(records)
    # The steps did reach allocations: constructing makes an object.
    assert all(r["allocations"] >= 1 for r in records if r["name"].startswith("Command."))


def test_client(tmp_path, collector, refused_port):
    """The client's construction, connect, every convenience method and
    send_command on a connection and without one, send_raw_command,
    print_details and command_tag, and refusals before a send."""
    records = run_group(tmp_path, "client", collector.port, refused_port)
    summary = records.pop()
    assert_clean(records)
    assert summary["tag"] == len(summary["lines"])
    expected = b"".join(f"{text} COMMANDTAG={tag}\n".encode() for tag, text in enumerate(summary["lines"]))
    data = [connection.data() for connection in collector.connections]
    # The first connection carried every line, whole and in order; the
    # others (from the connect steps) carried nothing.
    assert data[0] == expected
    assert all(each == b"" for each in data[1:])


def test_first_use(tmp_path, collector):
    assert_clean(run_group(tmp_path, "first_use", collector.port))


def test_initialisation(tmp_path):
    records = run_group(tmp_path, "initialisation")
    assert records.pop()["line"] == "CallMake 1 works TimeOut=30000 Privacy=0 Screen=1"
    assert_clean(records)
    assert records[0]["allocations"] > 100  # the steps went through the making of the classes
