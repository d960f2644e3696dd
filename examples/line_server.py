"""A small line server on the loopback interface, standing in for the
telephony and media server's control port.

It accepts any number of connections, keeps every byte each one sends, and
can answer each line it receives. The example session and the tests use it
as the peer of PellacorClient.
"""

import socket
import threading
import time


class Connection:
    """One accepted connection: what it received, and a way to answer."""

    def __init__(self, sock):
        self.sock = sock
        self.received = bytearray()
        self.closed_by_peer = threading.Event()
        self._lock = threading.Lock()

    def lines(self):
        """The complete lines received so far, without their line feeds."""
        with self._lock:
            data = bytes(self.received)
        return data.split(b"\n")[:-1]

    def send(self, data):
        self.sock.sendall(data)

    def close(self, reset=False):
        """Closes the connection; with reset, aborts it (RST) instead."""
        if reset:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
        try:
            self.sock.close()
        except OSError:
            pass


class LineServer:
    """Listens on 127.0.0.1 (or ::1) on a free port.

    `answer`, when given, is called with each complete line received (bytes,
    without the line feed) and returns the bytes to send back, or None.
    """

    def __init__(self, host="127.0.0.1", answer=None):
        family = socket.AF_INET6 if ":" in host else socket.AF_INET
        self._listener = socket.socket(family, socket.SOCK_STREAM)
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind((host, 0))
        self._listener.listen(64)
        self.host = host
        self.port = self._listener.getsockname()[1]
        self.answer = answer
        self.connections = []
        self._accepted = threading.Condition()
        self._stopping = False
        self._thread = threading.Thread(target=self._accept_loop, daemon=True)
        self._thread.start()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        self._stopping = True
        try:
            self._listener.close()
        except OSError:
            pass
        for connection in list(self.connections):
            connection.close()

    def _accept_loop(self):
        while not self._stopping:
            try:
                sock, _ = self._listener.accept()
            except OSError:
                return
            connection = Connection(sock)
            with self._accepted:
                self.connections.append(connection)
                self._accepted.notify_all()
            threading.Thread(target=self._receive_loop, args=(connection,), daemon=True).start()

    def _receive_loop(self, connection):
        pending = b""
        while True:
            try:
                data = connection.sock.recv(65536)
            except OSError:
                data = b""
            if not data:
                connection.closed_by_peer.set()
                return
            with connection._lock:
                connection.received += data
            if self.answer is None:
                continue
            pending += data
            *lines, pending = pending.split(b"\n")
            for line in lines:
                reply = self.answer(line)
                if reply:
                    try:
                        connection.send(reply)
                    except OSError:
                        return

    def connection(self, index=0, timeout=10.0):
        """The index-th accepted connection, waiting for it to arrive."""
        with self._accepted:
            if not self._accepted.wait_for(lambda: len(self.connections) > index, timeout):
                raise TimeoutError(f"no connection {index} within {timeout} s")
            return self.connections[index]

    def wait_for_lines(self, count, index=0, timeout=10.0):
        """The first `count` lines of a connection, waiting for them."""
        connection = self.connection(index, timeout)
        deadline = time.monotonic() + timeout
        while True:
            lines = connection.lines()
            if len(lines) >= count:
                return lines[:count]
            if time.monotonic() > deadline:
                raise TimeoutError(f"{len(lines)} of {count} lines within {timeout} s: {lines!r}")
            time.sleep(0.005)


def answer_like_a_server(line):
    """A plausible answer to a command line: a reply that echoes its tag, and
    an event for the commands that start something."""
    words = line.decode("utf-8", "replace").split()
    if not words:
        return None
    keyword = words[0]
    tag = next((word for word in words if word.startswith("COMMANDTAG=")), "COMMANDTAG=?")
    reply = f"{keyword}Reply Result=0 {tag}\r\n"
    if keyword == "ResourceCreateFrontEnd":
        reply = f"{keyword}Reply Result=0 ResourceId=1 {tag}\r\n"
    elif keyword == "CallMake":
        reply += f"CallConnectedEvent ResourceId={words[1]}\r\n"
    elif keyword == "PlayFile":
        reply += f"PlayFinishedEvent ResourceId={words[1]}\r\n"
    return reply.encode()


if __name__ == "__main__":
    with LineServer(answer=answer_like_a_server) as server:
        print(f"listening on {server.host} port {server.port}; Ctrl-C ends", flush=True)
        try:
            threading.Event().wait()
        except KeyboardInterrupt:
            pass
