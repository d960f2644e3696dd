"""The texts of the repository that pellacor_stubgen writes from the tables,
and where each of them stands:

- a whole file, one of FILES, with the option that writes it;
- a part of README.md between a line `<!-- generated: NAME, by
  pellacor_stubgen --OPTION ... -->` and the line `<!-- end generated -->`,
  which `pellacor_stubgen --OPTION` writes.

    python tools/generated_texts.py STUBGEN write   puts in what STUBGEN writes now
    python tools/generated_texts.py STUBGEN check   names each text that differs from
                                                    it (exit status 1 if one does)

scripts/regenerate.sh builds pellacor_stubgen and runs `write`; the suite
fails on any text that `check` would name.
"""

import difflib
import functools
import re
import subprocess
import sys
from pathlib import Path
from typing import NamedTuple

REPOSITORY = Path(__file__).resolve().parent.parent
README = REPOSITORY / "README.md"

# File, relative to the repository -> the option of pellacor_stubgen that writes it whole.
FILES = {"docs/reference.md": "--reference"}

_README_PART = re.compile(
    r"^(<!-- generated: (?P<name>[\w-]+), by pellacor_stubgen (?P<option>--[\w-]+)\b.*?-->\n)"
    r"(?P<text>.*?)"
    r"(?=^<!-- end generated -->$)",
    re.M | re.S,
)


@functools.cache
def written_by(stubgen, option):
    """What `pellacor_stubgen OPTION` prints."""
    return subprocess.run([str(stubgen), option], check=True, capture_output=True, text=True).stdout


class GeneratedText(NamedTuple):
    where: str  # the file, or the README's part
    option: str  # the option of pellacor_stubgen that writes it
    current: str  # what it holds now

    def differences(self, stubgen):
        """A unified diff from the text as it stands to what pellacor_stubgen
        writes now; "" when they agree."""
        return "".join(difflib.unified_diff(
            self.current.splitlines(True), written_by(stubgen, self.option).splitlines(True),
            f"{self.where} (as it stands)", f"{self.where} (as pellacor_stubgen {self.option} writes it)"))


def generated_texts():
    """Every generated text: the README's parts, in their order, then FILES."""
    texts = [GeneratedText(f"README.md, part '{part['name']}'", part["option"], part["text"])
             for part in _README_PART.finditer(README.read_text())]
    texts += [GeneratedText(name, option, (REPOSITORY / name).read_text()) for name, option in FILES.items()]
    return texts


def stale_texts(stubgen):
    return [text for text in generated_texts() if text.differences(stubgen)]


def write(stubgen):
    """Puts in every generated text as pellacor_stubgen writes it now;
    returns the places that changed."""
    changed = [text.where for text in stale_texts(stubgen)]
    README.write_text(_README_PART.sub(lambda part: part[1] + written_by(stubgen, part["option"]),
                                       README.read_text()))
    for name, option in FILES.items():
        (REPOSITORY / name).write_text(written_by(stubgen, option))
    return changed


def main(stubgen, action):
    stubgen = Path(stubgen).resolve()
    if action == "write":
        changed = write(stubgen)
        print("written anew: " + (", ".join(changed) if changed else "nothing, every text was current"))
        return 0
    if action == "check":
        stale = stale_texts(stubgen)
        for text in stale:
            sys.stdout.write(text.differences(stubgen))
            print(f"{text.where} is not what pellacor_stubgen {text.option} writes now: run bash scripts/regenerate.sh")
        return 1 if stale else 0
    raise SystemExit(f"usage: {sys.argv[0]} STUBGEN write|check")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit(f"usage: {sys.argv[0]} STUBGEN write|check")
    sys.exit(main(*sys.argv[1:]))
