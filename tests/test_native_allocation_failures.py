"""A failed allocation on the module's native side raises MemoryError (or
lets the call end as it would have), and never ends the process.

A shim preloaded into a child interpreter (failing_allocator.c, compiled
here with the system's C compiler) fails one chosen allocation of the thread
that arms it through ctypes: the C++ runtime's operator new and the dynamic
loader's allocation of a thread's TLS block both go through it. Each call is
stepped: its 1st, 2nd, ... allocation fails, until the call no longer
reaches the failure. The interpreter's own allocator is stepped in
test_allocation_failures.py.
"""

import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

TESTS = Path(__file__).resolve().parent
MAX_STEPS = 10_000

pytestmark = pytest.mark.skipif(
    "libasan" in os.environ.get("LD_PRELOAD", ""),
    reason="under AddressSanitizer its runtime must be the first preloaded library, so its malloc is the one "
           "called, and its operator new never calls malloc: no malloc shim is reached")


# ---- In the child ----


def _allocator():
    import ctypes

    library = ctypes.CDLL(None)  # the preloaded shim's functions are in the global scope
    library.fail_allocation.argtypes = [ctypes.c_long]
    library.fail_allocation.restype = None
    return library


def attempt(call, skipped, allocator):
    """call() with the calling thread's allocation number `skipped` (0: the
    next) failing; its outcome, and whether the call did not reach it."""
    allocator.fail_allocation(skipped)
    try:
        call()
        outcome = "returned"
    except BaseException as error:  # MemoryError, or the call's usual error
        outcome = type(error).__name__
    return outcome, bool(allocator.allocation_failure_pending())


def attempt_in_new_thread(call, skipped, allocator):
    import threading

    result = []
    thread = threading.Thread(target=lambda: result.append(attempt(call, skipped, allocator)))
    thread.start()
    thread.join()
    return result[0]


def step(call, allocator, new_thread=False):
    """The outcomes of call() with its 1st, 2nd, ... allocation failing; the
    last is that of the first run that did not reach the failure."""
    run = attempt_in_new_thread if new_thread else attempt
    outcomes = []
    for skipped in range(MAX_STEPS):
        outcome, pending = run(call, skipped, allocator)
        outcomes.append(outcome)
        if pending:
            return outcomes
    raise AssertionError(f"{call!r} still reached a failing allocation after {MAX_STEPS}")


def record(**fields):
    print(json.dumps(fields), flush=True)


def checked(name, call, allocator, new_thread=False):
    record(started=name)
    record(name=name, outcomes=step(call, allocator, new_thread))


def group_no_constructor():
    """Every class without a constructor: Command, one derived from it in
    Python, the record classes and the value and constants classes."""
    from command_arguments import VALUE_CLASSES, Command, command_shapes
    from pellacor import commands

    class Derived(Command):
        pass

    classes = [Command, Derived] + [getattr(commands, name) for name in VALUE_CLASSES]
    classes += [type(shape.constructor(*shape.full_arguments())._0) for shape in command_shapes()]
    allocator = _allocator()
    for cls in classes:
        checked(cls.__name__, cls, allocator)


def group_first_render(port):
    """Renders, each attempt in a thread of its own; the first one is the
    process's first render."""
    from pellacor import client, commands

    Command = commands.Command
    command = Command.call_make(7, "100", None, None, None, None, None)
    connected = client.PellacorClient("127.0.0.1", port, None, "operator", "secret")
    connected.connect()
    idle = client.PellacorClient("127.0.0.1", port, None, "operator", "secret")
    allocator = _allocator()
    checked("str(command)", lambda: str(command), allocator, new_thread=True)
    checked("login()", connected.login, allocator, new_thread=True)
    checked("call_make()", lambda: connected.call_make(7, "100", None, None, None, None, None), allocator,
            new_thread=True)
    checked("send_command()", lambda: connected.send_command(command), allocator, new_thread=True)
    checked("resource_delete(), no connection", lambda: idle.resource_delete(7), allocator, new_thread=True)
    record(tag=connected.command_tag)


def group_initialisation():
    """The module's initialisation entry, called directly in a process that
    has not imported the module: the interpreter's import machinery around
    it is not the module's (3.13.0 crashes on a failed allocation of its own
    there)."""
    import ctypes
    import importlib.machinery

    files = (Path(folder or ".") / ("pellacor" + suffix)
             for folder in sys.path for suffix in importlib.machinery.EXTENSION_SUFFIXES)
    initialise = ctypes.PyDLL(str(next(path for path in files if path.is_file()))).PyInit_pellacor
    initialise.restype = ctypes.py_object
    checked("module initialisation", initialise, _allocator())
    module = initialise()
    record(line=str(module.commands.Command.call_make(1, "works", None, None, None, None, None)))


def child_main(group, *arguments):
    globals()["group_" + group](*map(int, arguments))


# ---- In the test ----


@pytest.fixture(scope="module")
def failing_allocator(tmp_path_factory):
    from conftest import preload_library  # not at the top: the children import this file before the module

    return preload_library(tmp_path_factory, "failing_allocator.c")


def run_group(failing_allocator, group, *arguments):
    """The records of the group's child; a child that died names the call
    it died in."""
    process = subprocess.run(
        [sys.executable, "-c",
         "import sys; sys.path.insert(0, sys.argv[1]); import test_native_allocation_failures as t; "
         "t.child_main(*sys.argv[2:])", str(TESTS), group, *map(str, arguments)],
        env={**os.environ, "LD_PRELOAD": str(failing_allocator)},
        stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300,
    )
    records = [json.loads(line) for line in process.stdout.splitlines() if line.startswith("{")]
    if process.returncode != 0:
        last = next((r["started"] for r in reversed(records) if "started" in r), "nothing")
        raise AssertionError(f"the child ended with {process.returncode} during {last!r}; stderr:\n"
                             + process.stderr[-3000:])
    return [r for r in records if "started" not in r]


def assert_outcomes(records, usual):
    """Every failure raised MemoryError, or the call ended as usual; the
    last run, which no failure reached, ended as usual."""
    for each in records:
        expected = usual(each["name"])
        name, outcomes = each["name"], each["outcomes"]
        assert set(outcomes) <= {"MemoryError", expected}, f"{name}: {outcomes}"
        assert outcomes[-1] == expected, f"{name}: {outcomes}"


def test_classes_without_a_constructor(failing_allocator):
    from command_arguments import VALUE_CLASSES, module_variants

    records = run_group(failing_allocator, "no_constructor")
    assert [record["name"] for record in records] == ["Command", "Derived", *VALUE_CLASSES, *module_variants()]
    assert_outcomes(records, lambda name: "TypeError")
    # The failure reached the construction of the message.
    assert all(r["outcomes"][0] == "MemoryError" for r in records)


def test_first_render_in_a_new_thread(failing_allocator, server):
    records = run_group(failing_allocator, "first_render", server.port)
    tag = records.pop()["tag"]
    assert_outcomes(records, lambda name: "PanicException" if "no connection" in name else "returned")
    # str() of an ASCII line is written straight into the str; the first send
    # is the process's first render into the line buffer, and failed to get it.
    assert records[0]["outcomes"] == ["returned"]
    assert records[1]["outcomes"][0] == "MemoryError"
    # One line per send that got through, the others sent nothing.
    sends = sum(r["outcomes"].count("returned") for r in records[1:])
    assert tag == sends
    connection = server.connection(0, 30.0)
    assert connection.wait_closed_by_peer(30.0)  # the child is gone: everything it sent is in
    tags = [line.rsplit(b" COMMANDTAG=", 1)[1] for line in connection.lines()]
    assert tags == [str(n).encode() for n in range(sends)]


def test_module_initialisation(failing_allocator):
    records = run_group(failing_allocator, "initialisation")
    assert records.pop()["line"] == "CallMake 1 works TimeOut=30000 Privacy=0 Screen=1"
    assert_outcomes(records, lambda name: "returned")
    assert len(records[0]["outcomes"]) > 100  # the steps went through the making of the classes
