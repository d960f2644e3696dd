"""Importing pellacor: the root module, its submodules, sum_as_string, the
one-time initialisation and the refusal of a second interpreter."""

import importlib
import inspect
import shutil
import subprocess
import sys
import types

import pytest

import pellacor
from pellacor import client, commands

from conftest import run_python
from messages import argument, names_an_argument


def test_root_module():
    assert pellacor.__name__ == "pellacor"
    assert pellacor.__doc__ == ""
    assert pellacor.__all__ == ["sum_as_string", "client", "commands"]
    assert not hasattr(pellacor, "__path__")
    names = [name for name in vars(pellacor) if not name.startswith("__")]
    assert names == ["sum_as_string", "client", "commands"]


def test_submodule_commands():
    assert type(commands) is types.ModuleType
    assert pellacor.commands is commands
    assert commands.__name__ == "commands"
    assert commands.__doc__ is None
    assert commands.__all__ == ["Command"]
    assert commands.Command is pellacor.commands.Command
    assert isinstance(commands.Command, type)


def test_submodule_client():
    assert type(client) is types.ModuleType
    assert client.__name__ == "client"
    assert isinstance(client.PellacorClient, type)


@pytest.mark.parametrize("dotted", ["pellacor.commands", "pellacor.client"])
def test_submodules_are_attributes_only(dotted):
    with pytest.raises(ModuleNotFoundError):
        importlib.import_module(dotted)
    assert dotted not in sys.modules
    short = dotted.split(".")[1]
    assert sys.modules.get(short) is not getattr(pellacor, short)


def test_from_import_of_a_submodule_member_fails():
    with pytest.raises(ModuleNotFoundError):
        exec("from pellacor.commands import Command", {})


def test_import_after_removal_gives_the_same_module(monkeypatch):
    command_class = pellacor.commands.Command
    monkeypatch.delitem(sys.modules, "pellacor")
    again = importlib.import_module("pellacor")
    assert again is pellacor
    assert again.commands is commands
    assert again.commands.Command is command_class
    assert again.commands.Command.Quit is command_class.Quit
    assert again.__all__ == ["sum_as_string", "client", "commands"]


def test_entry_is_the_only_exported_symbol():
    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("nm is not installed")
    listing = subprocess.run([nm, "-D", "--defined-only", pellacor.__file__], capture_output=True, text=True,
                             check=True).stdout
    assert [row.split()[-1] for row in listing.splitlines() if row.strip()] == ["PyInit_pellacor"]


# --- sum_as_string -------------------------------------------------------------------------------


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


SUMS = pytest.mark.parametrize("function", [
    pytest.param(lambda: pellacor.sum_as_string, id="root"),
    pytest.param(lambda: client.sum_as_string, id="client"),
])


@SUMS
@pytest.mark.parametrize("args, kwargs, expected", [
    ((2, 3), {}, "5"),
    ((0, 0), {}, "0"),
    ((4294967295, 0), {}, "4294967295"),
    ((4294967295, 1), {}, "0"),
    ((4294967295, 4294967295), {}, "4294967294"),
    ((), {"a": 7, "b": 8}, "15"),
    ((), {"b": 8, "a": 7}, "15"),
    ((7,), {"b": 8}, "15"),
    ((True, Index(41)), {}, "42"),
])
def test_sum_as_string(function, args, kwargs, expected):
    result = function()(*args, **kwargs)
    assert type(result) is str
    assert result == expected


@SUMS
@pytest.mark.parametrize("args, error, prefix", [
    ((-1, 0), OverflowError, None),
    ((0, 4294967296), OverflowError, None),
    ((-1, "x"), OverflowError, None),
    (("1", 2), TypeError, argument("a")),
    ((1, "2"), TypeError, argument("b")),
    ((1.0, 2), TypeError, argument("a")),
    ((None, None), TypeError, argument("a")),
    ((1, 2**70), OverflowError, None),
])
def test_sum_as_string_refuses_bad_arguments(function, args, error, prefix):
    with pytest.raises(error) as raised:
        function()(*args)
    assert type(raised.value) is error
    if prefix:
        assert str(raised.value).startswith(prefix)
    else:
        assert not names_an_argument(str(raised.value))


@SUMS
@pytest.mark.parametrize("args, kwargs", [
    ((1,), {}), ((), {}), ((1, 2, 3), {}), ((1,), {"a": 2}), ((1, 2), {"c": 3}),
])
def test_sum_as_string_binds_exactly_two_arguments(function, args, kwargs):
    with pytest.raises(TypeError) as raised:
        function()(*args, **kwargs)
    assert str(raised.value).startswith("sum_as_string()")


@SUMS
def test_sum_as_string_describes_itself(function):
    sum_as_string = function()
    assert isinstance(sum_as_string, types.BuiltinFunctionType)
    assert sum_as_string.__name__ == "sum_as_string"
    assert sum_as_string.__text_signature__ == "(a, b)"
    assert sum_as_string.__doc__ is None
    assert list(inspect.signature(sum_as_string).parameters) == ["a", "b"]


def test_root_sum_as_string_belongs_to_the_root_module():
    assert pellacor.sum_as_string.__module__ == "pellacor"
    assert pellacor.sum_as_string.__self__ is pellacor
    assert client.sum_as_string is not pellacor.sum_as_string


# --- one interpreter -----------------------------------------------------------------------------


IMPORT_IN = """
    import _interpreters
    def import_in_subinterpreter(config):
        interpreter = _interpreters.create(config)
        try:
            failure = _interpreters.exec(interpreter, "import pellacor")
        finally:
            _interpreters.destroy(interpreter)
        return "ok" if failure is None else failure.type.__name__
"""


@pytest.mark.parametrize("config", ["legacy", "isolated"])
def test_second_interpreter_cannot_import(config):
    output = run_python(IMPORT_IN + f"""
    import pellacor
    print(import_in_subinterpreter({config!r}))
    print(import_in_subinterpreter({config!r}))
    from pellacor import commands
    print(str(commands.Command.quit()))
    """)
    assert output.split() == ["ImportError", "ImportError", "Quit"]


def test_subinterpreter_first_does_not_take_the_module_from_the_main_one():
    output = run_python(IMPORT_IN + """
    print(import_in_subinterpreter("legacy"))
    import pellacor
    from pellacor import commands
    print(str(commands.Command.quit()))
    """)
    assert output.split() == ["ImportError", "Quit"]
