"""One timed read of the reader benchmark, in a process of its own whose file
descriptor 1 is a file.

    python reader_child.py MODE PORT OUTPUT_PATH RESULT_PATH

MODE is pellacor, c-floor, python, python-batched, writes or
batched-writes.

Everything is imported and set up before the clock starts. The clock runs
from just before connecting to the moment "Connection closed." is in the
output: for pellacor the main thread looks at the end of the output file
every millisecond while the native reader thread works (it never takes the
interpreter lock, so the looking costs it nothing but that millisecond);
the plain-Python readers run on the main thread itself and the clock stops
as soon as they have written that line, which favours them slightly. The
elapsed seconds go to RESULT_PATH as JSON.

"python" is the baseline: each line whole with a write of its own, as a
Python program that echoes lines with the same guarantee would do it.
"python-batched" is the same reader under pellacor's batching rule (the
whole lines of a receive together, in writes of at most PIPE_BUF bytes, a
longer line alone), for information.

"c-floor" is the plain-C reader with pellacor's rules (reader_floor.c, the
extension that scripts/bench.sh builds; the environment variable
PELLACOR_READER_FLOOR names its directory), timed as pellacor is: its
thread reads while the main thread looks at the output file.

"writes" and "batched-writes" time the writing alone: they read the whole
stream and make every output line first, untimed, then write them, one
os.write per line or whole lines in writes of at most PIPE_BUF bytes. The
output is the same in every mode.
"""

import json
import os
import select
import socket
import sys
import time

CLOSED = b"Connection closed.\n"

# White_Space of Unicode: what pellacor trims from both ends of a line.
# (str.strip() without arguments would also take U+001C..U+001F.)
WHITE_SPACE = ("\t\n\x0b\x0c\r \x85\xa0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008"
               "\u2009\u200a\u2028\u2029\u202f\u205f\u3000")


def received_lines(sock):
    """The lines of each receive, without their line feeds; at the end, the
    last line if it has none."""
    pending = b""
    while data := sock.recv(65536):
        if pending:
            data = pending + data
        lines = data.split(b"\n")
        pending = lines.pop()
        yield lines
    if pending:
        yield [pending]


def read_plainly(sock):
    """The plain-Python reader: what pellacor's reader thread does, one
    write per line."""
    write = os.write
    for lines in received_lines(sock):
        for line in lines:
            write(1, f"Received: {line.decode('utf-8', 'replace').strip(WHITE_SPACE)}\n".encode())
    write(1, CLOSED)


def read_in_batches(sock):
    """The plain-Python reader under pellacor's rule: the lines of each
    receive go out together, in batches of at most PIPE_BUF bytes."""
    write = os.write
    for lines in received_lines(sock):
        for batch in batches(f"Received: {line.decode('utf-8', 'replace').strip(WHITE_SPACE)}\n".encode()
                             for line in lines):
            write(1, batch)
    write(1, CLOSED)


def output_lines(sock):
    """Every output line of the stream, as the plain reader writes them."""
    chunks = []
    while data := sock.recv(1 << 20):
        chunks.append(data)
    lines = b"".join(chunks).split(b"\n")
    if not lines[-1]:
        lines.pop()
    return [f"Received: {line.decode('utf-8', 'replace').strip(WHITE_SPACE)}\n".encode() for line in lines]


def batches(lines, limit=select.PIPE_BUF):
    """The lines joined into as few writes as the rule allows: a batch ends
    before a line that would take it past `limit` bytes."""
    batch, length = [], 0
    for line in lines:
        if length + len(line) > limit and batch:
            yield b"".join(batch)
            batch, length = [], 0
        batch.append(line)
        length += len(line)
    if batch:
        yield b"".join(batch)


def wait_for_closed(path):
    with open(path, "rb", buffering=0) as output:
        fd = output.fileno()
        while True:
            size = os.fstat(fd).st_size
            if size >= len(CLOSED) and os.pread(fd, len(CLOSED), size - len(CLOSED)) == CLOSED:
                return
            time.sleep(0.001)


def main():
    mode, port, output_path, result_path = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    if mode == "pellacor":
        from pellacor import client
        reader_client = client.PellacorClient("127.0.0.1", port, None, "bench", "bench")
        started = time.perf_counter()
        reader_client.connect()
        wait_for_closed(output_path)
        elapsed = time.perf_counter() - started
    elif mode == "c-floor":
        sys.path.insert(0, os.environ["PELLACOR_READER_FLOOR"])
        import reader_floor
        started = time.perf_counter()
        reader_floor.start(port)
        wait_for_closed(output_path)
        elapsed = time.perf_counter() - started
    elif mode in ("writes", "batched-writes"):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.connect(("127.0.0.1", port))
        lines = output_lines(sock)
        if mode == "batched-writes":
            lines = list(batches(lines))
        write = os.write
        started = time.perf_counter()
        for line in lines:
            write(1, line)
        write(1, CLOSED)
        elapsed = time.perf_counter() - started
        sock.close()
    else:
        read = {"python": read_plainly, "python-batched": read_in_batches}[mode]
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        started = time.perf_counter()
        sock.connect(("127.0.0.1", port))
        read(sock)
        elapsed = time.perf_counter() - started
        sock.close()
    with open(result_path, "w") as result:
        json.dump({"seconds": elapsed}, result)


if __name__ == "__main__":
    main()
