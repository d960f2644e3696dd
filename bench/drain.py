"""A loopback sink for the send benchmarks, run as its own process so that it
shares no interpreter lock with the sender.

It listens on 127.0.0.1, prints its port, accepts one connection and reads
from it as fast as it can into a 1 MiB buffer. The receive buffer is made as
large as the system allows. On standard input it takes "stats" (answered
with one JSON line on standard output) and "close" (it shuts the connection
down, answers with its final stats and ends). End of input means "close".

With --pace-ms N it sleeps N ms before each receive instead of waiting in
it: the sender then never has a reader to wake, whatever its rate, so its
cost per send no longer depends on how often the drain wakes up.

"largest" is the most bytes one receive ever returned: how far the sender
ever got ahead of the drain. Kept well below "rcvbuf", it shows the
receive window never closed, so the sender never waited for the drain.
"""

import json
import socket
import sys
import threading
import time

CHUNK = 1 << 20


def wanted_receive_buffer():
    """As large as net.core.rmem_max lets a socket ask for, up to 8 MiB; 0
    (leave the kernel's autotuning alone) when that limit is small."""
    try:
        with open("/proc/sys/net/core/rmem_max") as limit:
            rmem_max = int(limit.read())
    except OSError:
        return 0
    return min(rmem_max, 8 << 20) if rmem_max >= (1 << 20) else 0


def main():
    pace = float(sys.argv[sys.argv.index("--pace-ms") + 1]) / 1000 if "--pace-ms" in sys.argv else 0.0
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    wanted = wanted_receive_buffer()
    if wanted:
        # Before listen, so that the window scale of the handshake fits it.
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, wanted)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print(listener.getsockname()[1], flush=True)
    connection, _ = listener.accept()
    listener.close()
    counters = [0, 0, 0]  # bytes, receives, largest receive
    rcvbuf = connection.getsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF)
    lock = threading.Lock()

    def answer():
        with lock:
            print(json.dumps({"bytes": counters[0], "receives": counters[1], "largest": counters[2],
                              "rcvbuf": rcvbuf, "autotuned": not wanted, "pace": pace}), flush=True)

    def control():
        for line in sys.stdin:
            if line.strip() == "stats":
                answer()
            elif line.strip() == "close":
                break
        try:
            connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    threading.Thread(target=control, daemon=True).start()
    buffer = bytearray(CHUNK)
    receive = connection.recv_into
    while True:
        if pace:
            time.sleep(pace)
        try:
            count = receive(buffer)
        except OSError:
            break
        if count == 0:
            break
        counters[0] += count
        counters[1] += 1
        if count > counters[2]:
            counters[2] = count
    answer()
    connection.close()


if __name__ == "__main__":
    main()
