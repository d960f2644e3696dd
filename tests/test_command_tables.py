"""The tables of the commands that live outside the suite, each written from
the protocol's tables and not read from the module: the benchmarks'
plain-Python reference and the typed use of the whole API that
scripts/typecheck.sh checks. Each must cover every command of the module,
and names the one it lacks."""

import subprocess
import sys
from pathlib import Path

from pellacor import commands

from conftest import TIMEOUT

REPOSITORY = Path(__file__).resolve().parent.parent


def test_benchmark_reference_renders_and_refuses_as_the_module():
    sys.path.insert(0, str(REPOSITORY / "bench"))
    try:
        import equivalence
    finally:
        sys.path.remove(str(REPOSITORY / "bench"))
    assert equivalence.check(commands) > 0


def test_typed_api_usage_runs_and_uses_every_command():
    run = subprocess.run([sys.executable, str(REPOSITORY / "tests" / "typecheck" / "api_usage.py")],
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=TIMEOUT)
    assert run.returncode == 0, run.stderr[-3000:]
    assert run.stdout.endswith("every part of the API used\n")
