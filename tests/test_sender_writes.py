"""A line goes to the socket in one call: its text, the tag and the line feed
together, so that no other line and no partial line can come between them.
The bytes that arrive cannot show it (two writes of the halves arrive the
same), so a preloaded library (tests/socket_writes.c) keeps a record of each
call that writes to a socket, and the test reads them after each line.

The server reads everything, and each line is sent only once the one before
has arrived, so the socket can always take the whole line at once."""

import os
from pathlib import Path

import pytest

from command_arguments import command_shapes
from conftest import TIMEOUT, preload_library

USERNAME, PASSWORD = "operator", "secret"


@pytest.fixture(scope="module")
def socket_writes(tmp_path_factory):
    return preload_library(tmp_path_factory, "socket_writes.c")


def lines_to_send():
    """(call, line without its tag) for the two sending methods, a line of
    a few thousand bytes and every convenience method."""
    calls = [
        ("c.send_raw_command('GetVersion')", "GetVersion"),
        ("c.send_raw_command('')", ""),
        ("c.send_raw_command('w' * 3000)", "w" * 3000),
        ("c.send_command(Command.call_make(7, '100', None, None, None, None, None))",
         "CallMake 7 100 TimeOut=30000 Privacy=0 Screen=1"),
    ]
    for index, shape in enumerate(command_shapes()):
        calls.append((f"c.{shape.method_name}(*shapes[{index}].method_arguments())",
                      shape.method_line(USERNAME, PASSWORD)))
    return calls


def test_each_line_leaves_in_one_call(child, server, socket_writes):
    # After the sanitizers' runtime when the suite runs under it: that one must come first.
    preload = ":".join(filter(None, [os.environ.get("LD_PRELOAD"), str(socket_writes)]))
    process = child({"LD_PRELOAD": preload})
    process.run("import ctypes; socket_writes = ctypes.CDLL(None).socket_writes")
    process.run("socket_writes.restype = ctypes.c_char_p")
    process.run(f"sys.path.insert(0, {str(Path(__file__).resolve().parent)!r}); import command_arguments")
    process.run("shapes = command_arguments.command_shapes()")
    process.run(f"c = PellacorClient('127.0.0.1', {server.port}, None, {USERNAME!r}, {PASSWORD!r})")
    before = process.value("set(sockets())")
    process.run("c.connect()")
    own = process.value("set(sockets())") - before
    connection = server.connection(0, TIMEOUT)
    assert process.value("socket_writes()") == b""

    calls = lines_to_send()
    for tag, (call, line) in enumerate(calls):
        process.run(call)
        framed = f"{line} COMMANDTAG={tag}\n".encode()
        writes = [record.split(" ") for record in process.value("socket_writes()").decode().splitlines()]
        assert len(writes) == 1, f"{call} wrote its line in {len(writes)} calls: {writes}"
        (_, fd, asked, written), = writes
        assert (int(fd) in own, int(asked), int(written)) == (True, len(framed), len(framed)), call
        assert connection.wait_for_lines(tag + 1, TIMEOUT)[tag] == framed[:-1]
    assert process.finish() == 0
