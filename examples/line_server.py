"""A small line server on the loopback interface, standing in for the
telephony and media server's control port.

It accepts any number of connections, keeps every byte each one sends, and
can answer each line it receives. The example session and the tests use it
as the peer of PellacorClient. Run on its own (python line_server.py), it
listens on a free port of 127.0.0.1, prints that port, then prints each line
that a client sends and answers it as a server would, until Ctrl-C or a
SIGTERM ends it.
"""

import signal
import socket
import threading


class Connection:
    """One accepted connection: what it received, and a way to answer."""

    def __init__(self, sock):
        self.sock = sock
        self.received = bytearray()
        # Set when the peer ends the stream (or the connection fails), not
        # when this side closes it.
        self.closed_by_peer = threading.Event()
        self._lock = threading.Lock()
        self._changed = threading.Condition(self._lock)
        self._closing = False
        self._line_count = 0
        self.closed = False  # closed by this side

    def data(self):
        """Every byte received so far."""
        with self._lock:
            return bytes(self.received)

    def lines(self):
        """The complete lines received so far, without their line feeds."""
        return self.data().split(b"\n")[:-1]

    def wait_for(self, predicate, timeout=10.0):
        """Waits until predicate(the bytearray received so far) holds, and
        returns a copy of the bytes. The predicate runs after every receive,
        so it had better be cheap."""
        with self._changed:
            if not self._changed.wait_for(lambda: predicate(self.received), timeout):
                raise TimeoutError(f"condition not met within {timeout} s; received {bytes(self.received[:500])!r}")
            return bytes(self.received)

    def wait_for_lines(self, count, timeout=10.0):
        """The first `count` complete lines, waiting for them to arrive."""
        with self._changed:
            if not self._changed.wait_for(lambda: self._line_count >= count, timeout):
                raise TimeoutError(
                    f"{self._line_count} of {count} lines within {timeout} s: {bytes(self.received[:500])!r}"
                )
            return bytes(self.received).split(b"\n")[:count]

    def wait_closed_by_peer(self, timeout=10.0):
        """True once the peer has ended the stream, False on time-out."""
        return self.closed_by_peer.wait(timeout)

    def send(self, data):
        self.sock.sendall(data)

    def end_stream(self):
        """Ends what this side sends (FIN) and goes on receiving."""
        self.sock.shutdown(socket.SHUT_WR)

    def close(self, reset=False):
        """Closes the connection (FIN); with reset, aborts it (RST) instead.

        The receiving thread may be blocked in recv on this socket; a plain
        close would not end the connection until that recv returns, so the
        socket is shut down first, which wakes it.
        """
        with self._lock:
            self._closing = True
            self.closed = True
        try:
            if reset:
                self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
                self.sock.shutdown(socket.SHUT_RD)  # sends nothing; the close then sends the RST
            else:
                self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        try:
            self.sock.close()
        except OSError:
            pass

    def _add(self, data):
        with self._changed:
            self.received += data
            self._line_count += data.count(b"\n")
            self._changed.notify_all()

    def _ended(self):
        with self._changed:
            closing = self._closing
            self._changed.notify_all()
        if not closing:
            self.closed_by_peer.set()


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
        self._port_holder = None
        self._thread = threading.Thread(target=self._accept_loop, daemon=True)
        self._thread.start()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        self._close_listener()
        if self._port_holder is not None:
            self._port_holder.close()
        with self._accepted:
            connections = list(self.connections)
        for connection in connections:
            connection.close()

    def stop_listening(self):
        """Stops accepting, while the accepted connections go on: connecting
        is refused from now on. The port stays bound, so that nobody else
        takes it meanwhile."""
        self._close_listener()
        holder = socket.socket(self._listener.family, socket.SOCK_STREAM)
        holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        holder.bind((self.host, self.port))
        self._port_holder = holder

    def _close_listener(self):
        self._stopping = True
        try:
            self._listener.shutdown(socket.SHUT_RDWR)  # wakes the blocked accept
        except OSError:
            pass
        try:
            self._listener.close()
        except OSError:
            pass
        self._thread.join(10.0)

    def _accept_loop(self):
        while not self._stopping:
            try:
                sock, _ = self._listener.accept()
            except OSError:
                return
            if self._stopping:
                sock.close()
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
                connection._ended()
                return
            connection._add(data)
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
        return self.connection(index, timeout).wait_for_lines(count, timeout)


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


def show_and_answer(line):
    """answer_like_a_server, after printing the line that the client sent."""
    print(f"client sent: {line.decode('utf-8', 'replace')}", flush=True)
    return answer_like_a_server(line)


if __name__ == "__main__":
    # SIGTERM (kill, and how the tests stop it) ends it as Ctrl-C does. A
    # process started in the background can inherit SIGINT ignored, and
    # Python then leaves it so; SIGTERM's handler is set here, whatever was
    # inherited, before the first line tells that the server is up.
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    try:
        with LineServer(answer=show_and_answer) as server:
            print(f"listening on {server.host} port {server.port}; Ctrl-C ends", flush=True)
            threading.Event().wait()
    except KeyboardInterrupt:
        pass
