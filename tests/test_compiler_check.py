"""Configuring the build without a usable C++ compiler stops with one line
that says what to install: for a compiler that is not installed, as when CXX
names one (pip's build backend sets CXX from Python's sysconfig), and for one
too old, faked by the machine's g++ reporting an older version."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

REPOSITORY = Path(__file__).resolve().parent.parent
WHAT_TO_INSTALL = ("; install g++ 11 or later or clang++ 16 or later (Debian: apt-get install g++), "
                   "or set CXX to one")


def tool(name):
    """A tool of the build: beside the tests' interpreter (.venv) or on PATH."""
    found = shutil.which(name, path=f"{Path(sys.executable).parent}{os.pathsep}{os.environ.get('PATH', '')}")
    assert found, f"{name} is missing: scripts/test.sh installs it into .venv"
    return found


def fake_compiler(folder, name, *macros):
    """The machine's g++, reporting itself through `macros` as another."""
    script = folder / name
    defines = " ".join(f"-U{macro.split('=')[0]} -D{macro}" for macro in macros)
    script.write_text(f"#!/bin/sh\nexec {tool('g++')} {defines} \"$@\"\n")
    script.chmod(0o755)
    return str(script)


def configure(folder, cxx):
    """The output of configuring the core alone (no Python needed) with CXX."""
    environment = {**os.environ, "CXX": cxx}
    run = subprocess.run([tool("cmake"), "-S", REPOSITORY, "-B", folder / "build", "-G", "Ninja",
                          f"-DCMAKE_MAKE_PROGRAM={tool('ninja')}", "-DPELLACOR_BUILD_MODULE=OFF"],
                         env=environment, capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=300)
    return run.returncode, run.stderr


@pytest.mark.parametrize("make, problem", [
    (lambda folder: "pellacor-no-such-compiler",
     'No C++ compiler found: CXX is "pellacor-no-such-compiler", which is not installed'),
    (lambda folder: "pellacor-no-such-launcher g++",
     'No C++ compiler found: CXX is "pellacor-no-such-launcher g++", which is not installed'),
    (lambda folder: fake_compiler(folder, "old-g++", "__GNUC__=10", "__GNUC_MINOR__=2", "__GNUC_PATCHLEVEL__=1"),
     "The C++ compiler {cxx} is GNU 10.2.1, too old for pellacor"),
    (lambda folder: fake_compiler(folder, "old-clang++", "__clang__=1", "__clang_major__=15", "__clang_minor__=0",
                                  "__clang_patchlevel__=7"),
     "The C++ compiler {cxx} is Clang 15.0.7, too old for pellacor"),
], ids=["missing", "missing behind a launcher", "GCC 10", "Clang 15"])
def test_unusable_compiler_is_reported_in_one_line(tmp_path, make, problem):
    cxx = make(tmp_path)
    status, errors = configure(tmp_path, cxx)
    assert status != 0
    lines = [line.strip() for line in errors.splitlines() if "install g++" in line]
    assert lines == [problem.format(cxx=cxx) + WHAT_TO_INSTALL], errors
    assert "Could not find the compiler" not in errors


def test_usable_compiler_configures(tmp_path):
    assert configure(tmp_path, fake_compiler(tmp_path, "g++-11", "__GNUC__=11", "__GNUC_MINOR__=1")) == (0, "")
