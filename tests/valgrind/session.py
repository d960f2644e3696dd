"""A short session of everything the module does, for memcheck: every
command built, rendered and taken apart, refused arguments of each kind, a
client that connects, sends every kind of line and gets lines back, sends
on a connection the server has closed, sends without a connection, fails to
connect, and disconnects; the server then closes, which ends every reader.

Run by scripts/valgrind.sh. The server is a thread of this process: the
session sends little, so no send blocks on it.
"""

import socket
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

from command_arguments import PellacorClient, client, command_shapes  # noqa: E402

TIMEOUT = 300.0  # memcheck is slow

SERVER_LINES = [
    b"plain reply\r\n",
    b"  \t trimmed \xe2\x80\x83\n",
    b"invalid \xff\xc3 utf-8\n",
    b"nul \x00 byte\n",
    b"long " + b"y" * 100_000 + b"\n",
    b"\n",
    b"last without line feed",
]


class Server:
    """Accepts connections; answers each line received with a line, sends
    SERVER_LINES to the first, and closes each when asked (or at once in
    `closing` mode)."""

    def __init__(self, closing=False):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.closing = closing
        self.connections = []
        self.received = []
        self.lock = threading.Lock()
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                sock, _ = self.listener.accept()
            except OSError:
                return
            if self.closing:
                sock.close()
                continue
            with self.lock:
                first = not self.connections
                self.connections.append(sock)
            if first:
                sock.sendall(b"".join(SERVER_LINES[:-1]))
            threading.Thread(target=self.serve, args=(sock,), daemon=True).start()

    def serve(self, sock):
        pending = b""
        while True:
            try:
                data = sock.recv(65536)
            except OSError:
                return
            if not data:
                return
            with self.lock:
                self.received.append(data)
            pending += data
            *lines, pending = pending.split(b"\n")
            try:
                sock.sendall(b"".join(b"Reply to " + line[:40] + b"\r\n" for line in lines))
            except OSError:
                return

    def close(self):
        self.listener.shutdown(socket.SHUT_RDWR)  # wakes the accepting thread
        self.listener.close()
        with self.lock:
            for sock in self.connections:
                try:
                    sock.sendall(SERVER_LINES[-1])
                    sock.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                sock.close()


def expect(error, function, *arguments):
    try:
        function(*arguments)
    except error:
        return
    raise AssertionError(f"{function!r}{arguments!r} did not raise {error.__name__}")


def build_every_command(shapes):
    for shape in shapes:
        for arguments in (shape.full_arguments(), shape.minimal_arguments()):
            command = shape.constructor(*arguments)
            str(command)
            record = command._0
            assert command[0] is not record and len(command) == 1
            assert str(shape.variant(record)) == str(command)
            match command:
                case shape.variant(inner):
                    assert type(inner) is type(record)
        for arguments, error, _ in shape.refused_arguments():
            expect(error, shape.constructor, *arguments)
        if shape.text_with_line_feed():
            expect(ValueError, str, shape.constructor(*shape.text_with_line_feed()))
        expect(IndexError, command.__getitem__, 1)
        expect(TypeError, shape.variant)


def drive_a_client(shapes, server):
    instance = PellacorClient("127.0.0.1", server.port, None, "operator", "secret")
    instance.print_details()
    instance.connect()
    instance.send_raw_command("raw line \u00e9\u20ac\U0001f600")
    for shape in shapes:
        instance.send_command(shape.constructor(*shape.full_arguments()))
        getattr(instance, shape.method_name)(*shape.method_arguments())
        if shape.method_takes_arguments:
            for arguments, error, _ in shape.refused_arguments()[:2]:
                expect(error, getattr(instance, shape.method_name), *arguments)
    expect(TypeError, instance.send_command, "not a command")
    expect(TypeError, instance.send_raw_command, 5)
    instance.print_details()
    tag = instance.command_tag
    instance.connect()  # over the first connection, which its reader keeps
    instance.send_raw_command("on the second connection")
    assert instance.command_tag == tag + 1
    instance.disconnect()
    expect(RuntimeError, instance.disconnect)
    expect(RuntimeError, instance.send_raw_command, "x")
    expect(RuntimeError, instance.play_stop, 1)
    expect(client.PanicException, instance.call_hold, 1)
    expect(client.PanicException, instance.get_version)
    return instance


def send_until_refused(port):
    instance = PellacorClient("127.0.0.1", port, None, None, None)
    instance.connect()
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        try:
            instance.send_raw_command("into a closed connection")
        except OSError:
            break
        time.sleep(0.01)
    else:
        raise AssertionError("sending never failed")
    expect(OSError, instance.play_stop, 1)
    expect(client.PanicException, instance.resource_delete, 1)
    instance.disconnect()
    with socket.socket() as bound:
        bound.bind(("127.0.0.1", 0))
        expect(OSError, PellacorClient("127.0.0.1", bound.getsockname()[1], None, None, None).connect)
    expect(ValueError, PellacorClient, "no address", 1, 2, None, None)


def threads():
    """The kernel's thread counter: a listing of /proc/self/task can miss a
    thread while others are ending."""
    with open("/proc/self/status") as status:
        return int(status.read().split("Threads:")[1].split()[0])


def main():
    shapes = command_shapes()
    build_every_command(shapes)
    server, closing = Server(), Server(closing=True)
    drive_a_client(shapes, server)
    send_until_refused(closing.port)
    deadline = time.monotonic() + TIMEOUT
    while sum(len(data) for data in server.received) < 1000 and time.monotonic() < deadline:
        time.sleep(0.05)
    server.close()
    closing.close()
    # Every reader ends once its server has closed, and so does every thread
    # of the servers.
    while threads() > 1 and time.monotonic() < deadline:
        time.sleep(0.05)
    assert threads() == 1, f"{threads()} threads left"
    print("session done", file=sys.stderr)


if __name__ == "__main__":
    main()
