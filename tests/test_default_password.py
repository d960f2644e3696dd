"""The default password, the build setting PELLACOR_DEFAULT_PASSWORD: a module
built with any value sends it byte for byte in the login() of a client made
with password None; a value that no protocol line can carry is refused when
the build is configured; and the README's Settings section shows what a build
with its own value sends.

The module is built here with CMake, once, and configured again for each
value, which rebuilds the generated source alone. The value goes in as pip
hands a setting to CMake, as a -D option. CMake reads one without its
trailing blanks and without a pair of single quotes around it, so a value
with those goes in single quotes once more."""

import os
import re
import shlex
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import TIMEOUT, build_environment
from readme import REPOSITORY, LineServerOnItsOwn, section

BUILD_TIMEOUT = 600

builds_a_module = pytest.mark.skipif(
    "libasan" in os.environ.get("LD_PRELOAD", ""),
    reason="builds a plain module of its own; scripts/test.sh runs it",
)


def configure(build, setting, *options):
    """Configures `build` with the default password set to `setting`; the
    finished cmake process."""
    return subprocess.run(
        ["cmake", "-S", str(REPOSITORY), "-B", str(build), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
         "-DPELLACOR_WARNINGS_AS_ERRORS=ON", f"-DPython_EXECUTABLE={sys.executable}",
         f"-DPELLACOR_DEFAULT_PASSWORD={setting}", *options],
        env=build_environment(), capture_output=True, text=True, timeout=BUILD_TIMEOUT)


@pytest.fixture(scope="module")
def module_built_with(tmp_path_factory):
    """Builds the module with a given default password; gives the directory
    that holds it."""
    build = tmp_path_factory.mktemp("default-password") / "build"

    def build_with(setting):
        configured = configure(build, setting)
        assert configured.returncode == 0, configured.stderr
        built = subprocess.run(["cmake", "--build", str(build), "--target", "pellacor"], env=build_environment(),
                               capture_output=True, text=True, timeout=BUILD_TIMEOUT)
        assert built.returncode == 0, built.stdout[-5000:]
        imported = subprocess.run([sys.executable, "-c", "import pellacor; print(pellacor.__file__)"],
                                  env=build_environment(build), capture_output=True, text=True, timeout=TIMEOUT)
        assert Path(imported.stdout.strip()).parent == build, imported
        return build

    return build_with


LOG_IN_WITH_NONE = """
import sys
from pellacor import client
c = client.PellacorClient("127.0.0.1", int(sys.argv[1]), None, None, None)
c.connect()
c.login()
"""

# The setting, and the password that it gives when that is not the setting
# itself.
HOSTILE_SETTINGS = {
    "quotes": ("it's \"quoted\"", None),
    "semicolons": ("a;b;;c\\;d", None),
    "backslashes": ("x\\ny\\\\z\\", None),
    "dollars": ("$HOME ${PELLACOR_DEFAULT_PASSWORD} $(id) `id` @PELLACOR_DEFAULT_PASSWORD_ESCAPED@", None),
    "blanks": (" two  words\tand a tab", None),
    "in single quotes": ("' 'all' kept '", " 'all' kept "),
    "non-ASCII": ("pässwörd €𝄞 0д", None),  # 0д is 30 d0 b4: "0d" across two bytes
    "empty": ("", None),
}


@builds_a_module
@pytest.mark.parametrize(("setting", "password"), HOSTILE_SETTINGS.values(), ids=HOSTILE_SETTINGS.keys())
def test_login_sends_the_default_password_byte_for_byte(module_built_with, server, setting, password):
    module = module_built_with(setting)
    run = subprocess.run([sys.executable, "-c", LOG_IN_WITH_NONE, str(server.port)], env=build_environment(module),
                         capture_output=True, timeout=TIMEOUT)
    assert (run.returncode, run.stderr) == (0, b"")
    sent = setting if password is None else password
    assert server.wait_for_lines(1, timeout=TIMEOUT) == [b"Login user1 " + sent.encode() + b" 2 3 COMMANDTAG=0"]


@pytest.mark.parametrize("value", ["line\nfeed", "carriage\rreturn"], ids=["line feed", "carriage return"])
def test_a_value_no_line_can_carry_is_refused_when_configured(tmp_path, value):
    configured = configure(tmp_path / "build", value, "-DPELLACOR_BUILD_MODULE=OFF")
    assert configured.returncode != 0
    message = " ".join(configured.stderr.split())
    assert ("PELLACOR_DEFAULT_PASSWORD holds a carriage return, a line feed or a NUL character, "
            "which no protocol line can carry") in message, configured.stderr


def readme_settings():
    """From the README's Settings section: the value that its install command
    sets, its command that logs in with the default, and the line that the
    server then shows."""
    text = section("Settings")
    install, check = (shlex.split(line) for line in re.findall(r"^    (\.venv/bin/python .*)$", text, re.M))
    prefix = "--config-settings=cmake.define.PELLACOR_DEFAULT_PASSWORD="
    (setting,) = [word for word in install if word.startswith(prefix)]
    shown = re.search(r"the server shows `(client sent: [^`]*)`", text)
    assert install[:4] == [".venv/bin/python", "-m", "pip", "install"] and shown, text
    return setting.removeprefix(prefix), check, shown[1]


@builds_a_module
def test_the_readme_settings_show_what_a_build_with_its_value_sends(module_built_with):
    value, check, shown = readme_settings()
    module = module_built_with(value)
    python, *arguments, port = check
    assert python == ".venv/bin/python" and port.isdigit(), check
    with LineServerOnItsOwn() as server:
        run = subprocess.run([sys.executable, *arguments, str(server.port)], env=build_environment(module),
                             cwd=REPOSITORY, capture_output=True, timeout=TIMEOUT)
        assert (run.returncode, run.stderr) == (0, b"")
        server.next_line()
    assert (server.status, server.shown) == (0, shown + "\n")
