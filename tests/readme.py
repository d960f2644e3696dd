"""The parts of README.md that the checks run or compare, so that the README
shows what the code does.

    python tests/readme.py code SECTION [INDEX]   the INDEX-th (from 0) fenced
                                                  block of the section
    python tests/readme.py generated NAME         the text between the markers
                                                  <!-- generated: NAME ... -->
                                                  and <!-- end generated -->
"""

import re
import sys
from pathlib import Path

README = Path(__file__).resolve().parent.parent / "README.md"


def section(title):
    """The text of the section headed "## title", up to the next one."""
    text = README.read_text()
    match = re.search(rf"^## {re.escape(title)}\n(.*?)(?=^## |\Z)", text, re.M | re.S)
    if not match:
        raise LookupError(f"README.md has no section '## {title}'")
    return match.group(1)


def code_block(title, index=0):
    """The index-th fenced block of a section, without its fences."""
    blocks = re.findall(r"^```[a-z]*\n(.*?)^```$", section(title), re.M | re.S)
    if index >= len(blocks):
        raise LookupError(f"section '## {title}' of README.md has no block {index}")
    return blocks[index]


def shown_command(title, index):
    """The index-th block of a section indented by four blanks (fenced blocks
    left out): a command, then what it prints. Returns the command and the
    printed lines, each ending in a line feed."""
    text = re.sub(r"^```.*?^```$", "", section(title), flags=re.M | re.S)
    blocks = re.findall(r"(?:^ {4}.*\n)+", text, re.M)
    if index >= len(blocks):
        raise LookupError(f"section '## {title}' of README.md has no indented block {index}")
    command, *printed = (line[4:] for line in blocks[index].splitlines())
    return command, "".join(line + "\n" for line in printed)


def generated(name):
    """The text that a generator wrote into the README between its markers."""
    match = re.search(rf"^<!-- generated: {re.escape(name)}\b.*?-->\n(.*?)^<!-- end generated -->$",
                      README.read_text(), re.M | re.S)
    if not match:
        raise LookupError(f"README.md has no generated part '{name}'")
    return match.group(1)


if __name__ == "__main__":
    kind, name, *rest = sys.argv[1:]
    sys.stdout.write(code_block(name, *map(int, rest)) if kind == "code" else generated(name))
