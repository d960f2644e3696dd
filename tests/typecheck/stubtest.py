"""Compares pellacor's type stubs with the module itself.

    python tests/typecheck/stubtest.py [--stubs DIR]
    python tests/typecheck/stubtest.py --planted

The first form checks the installed stubs (or those in DIR) and fails on any
difference: mypy's stubtest compares every name that the stubs give, with
its parameter lists and its class (methods, attributes, final or not), and a
check of its own finds the names of each runtime module that the stubs lack,
which stubtest leaves alone for a module with __all__.

stubtest imports each module it checks by its dotted name, and the
submodules cannot be imported as pellacor.client and pellacor.commands: they
are attributes of the root module only. This process enters them in
sys.modules under those names first, for stubtest's sake alone.

--planted checks the check: copies of the installed stubs, each with one
difference planted in it, must each fail with the report that names it.
"""

import argparse
import ast
import os
import shutil
import subprocess
import sys
import sysconfig
import tempfile
from pathlib import Path

import pellacor

# The classes that commands creates on first use, as attributes of its own.
LAZY_CLASSES = ("ECM", "Channels", "AudioFormatType", "PayloadType", "ToneType", "ConstantWithDescription")

STUB_FILES = {"pellacor": "__init__.pyi", "pellacor.client": "client.pyi", "pellacor.commands": "commands.pyi"}

# (what is planted, file, text replaced, replacement, text the report must hold)
PLANTED = [
    ("a parameter renamed", "client.pyi", "def resource_delete(self, resource_id: int)",
     "def resource_delete(self, resource: int)",
     'stub parameter "resource" differs from runtime parameter "resource_id"'),
    ("a parameter missing", "commands.pyi", "        screen: int | None,\n    ) -> Command.CallMake",
     "    ) -> Command.CallMake", 'stub does not have parameter "screen"'),
    ("a constructor renamed", "commands.pyi", "def get_version() -> Command.GetVersion",
     "def get_versions() -> Command.GetVersion", "pellacor.commands.Command.get_versions is not present at runtime"),
    ("a variant class not final", "commands.pyi", "    @final\n    class Quit(Command):",
     "    class Quit(Command):", "pellacor.commands.Command.Quit cannot be subclassed at runtime"),
    ("a class attribute missing", "commands.pyi", "    ECM128: Final[ECM]\n", "",
     "pellacor.commands.ECM.ECM128 is not present in stub"),
    ("a class missing from a module", "client.pyi", "class PanicException(BaseException):",
     "class PanicExceptions(BaseException):", "pellacor.client.PanicException is not present in stub"),
]


def installed_stubs():
    return Path(sysconfig.get_paths()["platlib"]) / "pellacor-stubs"


def stub_names(path):
    """The names that a stub file defines at its top level."""
    names = set()
    for node in ast.parse(path.read_text()).body:
        if isinstance(node, (ast.ClassDef, ast.FunctionDef)):
            names.add(node.name)
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            names.add(node.target.id)
        elif isinstance(node, ast.Assign):
            names.update(target.id for target in node.targets if isinstance(target, ast.Name))
        elif isinstance(node, ast.ImportFrom):
            names.update(alias.asname for alias in node.names if alias.asname == alias.name)
    return names


def missing_runtime_names(stubs):
    """One line for each public name of a runtime module that the stubs lack."""
    for name in LAZY_CLASSES:
        getattr(pellacor.commands, name)
    modules = {"pellacor": pellacor, "pellacor.client": pellacor.client, "pellacor.commands": pellacor.commands}
    reports = []
    for dotted, module in modules.items():
        defined = stub_names(stubs / STUB_FILES[dotted])
        for name in sorted(vars(module)):
            if not name.startswith("_") and name not in defined:
                reports.append(f"error: {dotted}.{name} is not present in stub")
    return reports


def check(stubs):
    """Runs stubtest and the name check on the stubs in `stubs`; 0 when both
    pass. stubtest runs in this process, after the submodules are entered."""
    sys.modules["pellacor.client"] = pellacor.client
    sys.modules["pellacor.commands"] = pellacor.commands
    from mypy import stubtest

    with tempfile.TemporaryDirectory() as search_path:
        # A stub package named pellacor ahead of the installed pellacor-stubs.
        shutil.copytree(stubs, Path(search_path) / "pellacor")
        os.environ["MYPYPATH"] = search_path
        status = stubtest.test_stubs(stubtest.parse_options(["--concise", "pellacor"]))
    reports = missing_runtime_names(stubs)
    for report in reports:
        print(report)
    if status or reports:
        return 1
    print(f"the stubs in {stubs} match the module")
    return 0


def check_planted():
    """Each planted difference must fail the check with its report."""
    failures = 0
    for what, file, old, new, report in PLANTED:
        with tempfile.TemporaryDirectory() as scratch:
            stubs = Path(scratch) / "pellacor-stubs"
            shutil.copytree(installed_stubs(), stubs)
            text = (stubs / file).read_text()
            assert text.count(old) == 1, f"{what}: the text to replace is not in {file} once"
            (stubs / file).write_text(text.replace(old, new))
            run = subprocess.run([sys.executable, __file__, "--stubs", str(stubs)],
                                 capture_output=True, text=True, check=False)
        found = run.returncode != 0 and report in run.stdout
        print(f"  planted {what}: {'found' if found else 'NOT FOUND'}")
        if not found:
            print(run.stdout + run.stderr)
            failures += 1
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--stubs", type=Path, default=None, help="the stub directory (default: the installed one)")
    parser.add_argument("--planted", action="store_true", help="check that planted differences are found")
    options = parser.parse_args()
    if options.planted:
        return check_planted()
    return check(options.stubs or installed_stubs())


if __name__ == "__main__":
    sys.exit(main())
