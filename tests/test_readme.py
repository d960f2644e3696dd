"""The README's commands, run as the README shows them, from the repository's
root: what each prints must be what the README shows. The line server picks
a free port; the README shows one port for it, and every printed port is
compared as that one."""

import os
import re
import shlex
import subprocess
from pathlib import Path

from readme import LineServerOnItsOwn, code_block, shown_command

REPOSITORY = Path(__file__).resolve().parent.parent
SET_UP = "Set-up on a fresh machine"


def port_in(banner):
    """The port that the line server's banner names."""
    port = re.search(r"port (\d+)", banner)
    assert port, banner
    return port[1]


def readme_port():
    return port_in(shown_command("Use", 1)[1])


def as_shown(printed, port):
    """What was printed, with the port that it names replaced by the README's."""
    return re.sub(rf"\b{port}\b", readme_port(), printed)


def line_server():
    """The line server, started with the README's command, for the length of
    a with block (readme.LineServerOnItsOwn: it is stopped for certain)."""
    command, _ = shown_command("Use", 1)
    return LineServerOnItsOwn(command=shlex.split(command))


def test_module_names():
    command, printed = shown_command(SET_UP, 2)
    run = subprocess.run(command, shell=True, cwd=REPOSITORY, capture_output=True, text=True, timeout=60)
    assert (run.returncode, run.stderr, run.stdout) == (0, "", printed)


def test_example_script():
    """As a newcomer runs it: it installs the working tree into .venv and runs
    the session with the module it installed, not one that the suite's
    environment points to (the sanitizers' build)."""
    command, _ = shown_command(SET_UP, 0)
    environment = {name: value for name, value in os.environ.items() if name not in ("LD_PRELOAD", "PYTHONPATH")}
    run = subprocess.run(command, shell=True, cwd=REPOSITORY, env=environment, capture_output=True, text=True,
                         timeout=1800)
    assert run.returncode == 0, run.stderr
    port = re.search(r"control_port: (\d+)", run.stdout)
    assert port, run.stdout
    assert as_shown(run.stdout, port[1]) == code_block(SET_UP, 0)


def test_use_code_against_the_line_server(tmp_path):
    script = tmp_path / "use.py"
    script.write_text(code_block("Use"))
    with line_server() as server:
        port = port_in(server.banner)
        assert as_shown(server.banner, port) == shown_command("Use", 1)[1]
        command, _ = shown_command("Use", 2)
        run_as_shown = {"use.py": str(script), readme_port(): port}
        arguments = [run_as_shown.get(word, word) for word in shlex.split(command)]
        run = subprocess.run(arguments, cwd=REPOSITORY, capture_output=True, text=True, timeout=60, check=False)
        assert (run.returncode, run.stderr) == (0, "")
        assert run.stdout == code_block("Use", 1)
        for _ in code_block("Use", 2).splitlines():  # the server has shown what it received
            server.next_line()
    assert (server.status, server.shown) == (0, code_block("Use", 2))
