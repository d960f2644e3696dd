"""The server of the reader benchmark, run as its own process.

It builds the whole stream once (LINES lines of about 60 bytes: replies and
events as a server sends them, CR LF ended, with now and then a name in
UTF-8, a line with an invalid byte and white space to trim), prints its
port and the stream's size, then serves CONNECTIONS connections one after
the other: each gets the whole stream in one sendall and is then closed.
Sending prebuilt bytes, it only ever waits for the client to read.

    python push_server.py LINES CONNECTIONS [short]

With "short", the stream is LINES lines of exactly 10 bytes, CR LF ended
(mostly plain ASCII such as "Level=42", now and then one with UTF-8, an
invalid byte and white space to trim): what the reader spends per line
rather than per byte.
"""

import socket
import sys


def stream(count):
    lines = []
    append = lines.append
    for i in range(count):
        resource = i % 997
        if i % 1000 == 999:
            append(b"GetVersionReply Result=0 Version=\xff\xfe7.2 Build=%d COMMANDTAG=%d\r\n" % (i, i))
        elif i % 100 == 50:
            append(f"CallIncomingEvent ResourceId={resource} CallerName=Jürgen Müller ANI={i}\r\n".encode())
        elif i % 100 == 75:
            append(f" \tResourceGetStatusReply Result=0 State=Idle Id={i}\u00a0\r\n".encode())
        elif i % 4 == 0:
            append(b"CallMakeReply Result=0 ResourceId=%d COMMANDTAG=%d\r\n" % (resource, i))
        elif i % 4 == 1:
            append(b"CallConnectedEvent ResourceId=%d Cause=Normal Time=%d\r\n" % (resource, i))
        elif i % 4 == 2:
            append(b"PlayFinishedEvent ResourceId=%d Reason=EndOfFile Offset=%d\r\n" % (resource, i))
        else:
            append(b"AudioLevelNotificationEvent ResourceId=%d Level=-%d Voice=1\r\n" % (resource, i % 90))
    return b"".join(lines)


def short_stream(count):
    lines = [b"Level=%02d\r\n" % (i % 100) for i in range(count)]
    for i in range(500, count, 1000):
        lines[i] = b" L=\xc3\xa9\xff  \r\n"
    assert all(len(line) == 10 for line in lines)
    return b"".join(lines)


def main():
    count = int(sys.argv[1])
    connections = int(sys.argv[2])
    payload = short_stream(count) if sys.argv[3:] == ["short"] else stream(count)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    print(listener.getsockname()[1], len(payload), flush=True)
    for _ in range(connections):
        connection, _ = listener.accept()
        try:
            connection.sendall(payload)
            connection.shutdown(socket.SHUT_WR)
        except OSError:
            pass
        connection.close()
    listener.close()


if __name__ == "__main__":
    main()
