"""The parts of README.md that the checks run or compare, so that the README
shows what the code does, and the line server run as the README runs it.

    python tests/readme.py code SECTION [INDEX]   the INDEX-th (from 0) fenced
                                                  block of the section

The parts that the stub writer generates are found by
tools/generated_texts.py.
"""

import queue
import re
import signal
import subprocess
import sys
import threading
from pathlib import Path

REPOSITORY = Path(__file__).resolve().parent.parent
README = REPOSITORY / "README.md"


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


# How a terminal's foreground job has SIGINT: handled by Python, whatever the
# tests' own process inherited. Runs the script named after it.
_AS_IN_A_TERMINAL = (
    "import runpy, signal, sys; signal.signal(signal.SIGINT, signal.default_int_handler); "
    "sys.argv = sys.argv[1:]; runpy.run_path(sys.argv[0], run_name='__main__')"
)


class LineServerOnItsOwn:
    """examples/line_server.py run on its own, as the Use section starts it
    (`command`: the interpreter and the script), for the length of a with
    block. Inside, `banner` is the first line that it printed, `port` the
    port named there, and next_line() waits for the next line that it prints.
    When the block ends, the server is stopped with `stop`; then `status` is
    its exit status and `shown` all that it printed after its first line.

    SIGTERM by default: a process started in the background can inherit
    SIGINT ignored, and so would the server. For SIGINT, the server is started
    as from a terminal. Whatever happens, the server does not outlive the
    block."""

    def __init__(self, stop=signal.SIGTERM, command=(sys.executable, "examples/line_server.py"), timeout=30.0):
        python, script = command
        self._command = [python, "-c", _AS_IN_A_TERMINAL, script] if stop == signal.SIGINT else [python, script]
        self.stop = stop
        self.timeout = timeout
        self.banner = None
        self.port = None
        self.status = None
        self._printed = queue.SimpleQueue()
        self._taken = []
        self._process = None

    def __enter__(self):
        self._process = subprocess.Popen(self._command, cwd=REPOSITORY, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.PIPE, text=True)
        try:
            threading.Thread(target=self._read, args=(self._process.stdout,), daemon=True).start()
            self.banner = self.next_line()
            listening = re.fullmatch(r"listening on 127\.0\.0\.1 port (\d+); Ctrl-C ends\n", self.banner)
            assert listening, self.banner
            self.port = int(listening[1])
        except BaseException:
            self._end()
            raise
        return self

    def __exit__(self, kind, value, traceback):
        try:
            if kind is None:
                self._process.send_signal(self.stop)
                self.status = self._process.wait(self.timeout)
                while self.next_line():
                    pass
        finally:
            self._end()

    def next_line(self):
        """The next line that the server prints, once it has printed it; ""
        once its output has ended."""
        try:
            line = self._printed.get(timeout=self.timeout)
        except queue.Empty:
            raise AssertionError(f"the line server printed nothing within {self.timeout} s") from None
        self._taken.append(line)
        return line

    @property
    def shown(self):
        return "".join(self._taken[1:])

    def _read(self, output):
        with output:
            for line in output:
                self._printed.put(line)
        self._printed.put("")

    def _end(self):
        if self._process.poll() is None:
            self._process.kill()
        self._process.wait()


if __name__ == "__main__":
    kind, name, *rest = sys.argv[1:]
    if kind != "code":
        raise SystemExit(f"usage: {sys.argv[0]} code SECTION [INDEX]")
    sys.stdout.write(code_block(name, *map(int, rest)))
