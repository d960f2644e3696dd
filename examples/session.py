"""A short session: build a few commands, then drive the loopback line
server through a PellacorClient and watch the reader echo its answers."""

from line_server import LineServer, answer_like_a_server
from pellacor import client as pellacor_client
from pellacor import commands

Command, Channels = commands.Command, commands.Channels
PellacorClient = pellacor_client.PellacorClient

print("Commands and their protocol lines:")
for command in (
    Command.call_make(7, "100", None, "200", None, None, None),
    Command.play_file(5, "welcome.wav", None, 8000, Channels.Mono, None, None),
    Command.call_send_dtmf(7, "123#", None, None, None),
):
    print(f"  {type(command).__name__}: {command}")
print(flush=True)

with LineServer() as server:
    client = PellacorClient("127.0.0.1", server.port, None, "operator", "secret")
    client.print_details()
    client.connect()
    client.login()
    client.resource_create_frontend(None, None, None, True)
    client.call_make(1, "100", None, None, None, None, None)
    client.play_file(1, "welcome.wav", None, None, None, None, None)
    client.quit()
    client.disconnect()  # closes the client's descriptor; the reader keeps its own
    print(f"sent {client.command_tag} lines", flush=True)

    # The server's part: answer each line, then hang up.
    connection = server.connection()
    for line in connection.wait_for_lines(client.command_tag):
        connection.send(answer_like_a_server(line))
    connection.end_stream()
    # The reader prints the answers and "Connection closed.", then closes the
    # last descriptor of the connection: once the server sees it end, every
    # line has been printed.
    connection.wait_closed_by_peer(timeout=60)
