"""The README's Use code, run as the README says: against the line server
started on its own, with the port that the server prints. What the code and
the server print must be what the README shows."""

import re
import signal
import subprocess
import sys
from pathlib import Path

from readme import code_block

REPOSITORY = Path(__file__).resolve().parent.parent


def test_use_code_against_the_line_server(tmp_path):
    server = subprocess.Popen([sys.executable, "examples/line_server.py"], cwd=REPOSITORY,
                              stdout=subprocess.PIPE, text=True)
    try:
        banner = server.stdout.readline()
        listening = re.fullmatch(r"listening on 127\.0\.0\.1 port (\d+); Ctrl-C ends\n", banner)
        assert listening, banner
        script = tmp_path / "use.py"
        script.write_text(code_block("Use"))
        run = subprocess.run([sys.executable, str(script), listening[1]], capture_output=True, text=True,
                             timeout=60, check=False)
        assert (run.returncode, run.stderr) == (0, "")
        assert run.stdout == code_block("Use", 1)
    finally:
        server.send_signal(signal.SIGINT)
        shown, _ = server.communicate(timeout=30)
    assert shown == code_block("Use", 2)
