"""examples/line_server.py run on its own ends cleanly when stopped: on
Ctrl-C, as started from a terminal, and on SIGTERM, whatever SIGINT it
inherited."""

import signal

import pytest

from readme import LineServerOnItsOwn


@pytest.mark.parametrize("stop", [signal.SIGINT, signal.SIGTERM], ids=["Ctrl-C", "SIGTERM"])
def test_line_server_on_its_own_ends_when_stopped(stop):
    with LineServerOnItsOwn(stop) as server:
        pass
    assert (server.status, server.shown) == (0, "")
