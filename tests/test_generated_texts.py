"""The texts that the stub writer makes from the tables (docs/reference.md
and the generated parts of README.md) are what it writes now: a change to
the tables without scripts/regenerate.sh fails here, with the difference."""

import subprocess
import sys
from pathlib import Path

import pytest

from conftest import build_environment

REPOSITORY = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(REPOSITORY / "tools"))

import generated_texts  # noqa: E402


@pytest.fixture(scope="module")
def stubgen():
    """pellacor_stubgen, built as scripts/regenerate.sh builds it. It needs
    no Python, so it is built without what the suite's environment preloads
    (the sanitizers' runtime)."""
    build = subprocess.run(["bash", "-c", "source scripts/common.sh && build_stubgen"], cwd=REPOSITORY,
                           env=build_environment(), stdin=subprocess.DEVNULL, capture_output=True, text=True,
                           timeout=600)
    assert build.returncode == 0, f"pellacor_stubgen did not build:\n{build.stderr[-3000:]}"
    return Path(build.stdout.strip())


@pytest.mark.parametrize("text", generated_texts.generated_texts(), ids=lambda text: text.where)
def test_generated_text_is_what_the_tables_give(stubgen, text):
    differences = text.differences(stubgen)
    assert not differences, f"{text.where} is stale: run bash scripts/regenerate.sh\n{differences}"


def test_every_generated_text_is_checked():
    """A README marker reworded so that the pattern misses it would leave
    its text unchecked."""
    assert {text.option for text in generated_texts.generated_texts()} >= {"--result-styles", "--reference"}
