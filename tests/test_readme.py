"""The README's Use code, run as the README says: against the line server
started on its own, with the port that the server prints. What the code and
the server print must be what the README shows."""

import subprocess
import sys

from readme import LineServerOnItsOwn, code_block


def test_use_code_against_the_line_server(tmp_path):
    with LineServerOnItsOwn() as server:
        script = tmp_path / "use.py"
        script.write_text(code_block("Use"))
        run = subprocess.run([sys.executable, str(script), str(server.port)], capture_output=True, text=True,
                             timeout=60, check=False)
        assert (run.returncode, run.stderr) == (0, "")
        assert run.stdout == code_block("Use", 1)
        for _ in code_block("Use", 2).splitlines():  # the server has shown what it received
            server.next_line()
    assert (server.status, server.shown) == (0, code_block("Use", 2))
