"""What the stubs' docstrings and docs/reference.md tell a user, held against
the module: every parameter of every constructor and method is named with
its type, range and what None does, and each of those claims is true of the
module itself."""

import ast
import re
from pathlib import Path

import pytest

from pellacor import client, commands

from command_arguments import method_name_of, module_constructors, module_variants
from conftest import STUBS, run_python
from messages import NOT_CONNECTED_TO_SEND, argument, line_break

Command = commands.Command
PellacorClient = client.PellacorClient

REPOSITORY = Path(__file__).resolve().parent.parent

# "timeout: int, 0 to 4294967295; None gives 30000."
PARAMETER_LINE = re.compile(r"(\w+): (\w+), (.+); None (.+)\.")
# "| `timeout` | `int` | 0 to 4294967295 | gives 30000 |"
REFERENCE_ROW = re.compile(r"\| `(\w+)` \| `(\w+)` \| (.+) \| (.+) \|")


def docstrings(stub, class_name):
    """The docstring of each function in a class of a stub file."""
    tree = ast.parse((STUBS / stub).read_text())
    body = next(node for node in tree.body if isinstance(node, ast.ClassDef) and node.name == class_name).body
    return {node.name: ast.get_docstring(node) or "" for node in body if isinstance(node, ast.FunctionDef)}


CONSTRUCTOR_DOCS = docstrings("commands.pyi", "Command")
METHOD_DOCS = docstrings("client.pyi", "PellacorClient")


def documented(doc):
    """The parameters a docstring describes: (name, type, range, None) each."""
    return [match.groups() for line in doc.splitlines() if (match := PARAMETER_LINE.fullmatch(line))]


def reference_section(heading):
    text = (REPOSITORY / "docs" / "reference.md").read_text()
    match = re.search(rf"^#+ {heading}\n(.*?)(?=^#|\Z)", text, re.M | re.S)
    assert match, f"docs/reference.md has no section {heading}"
    return match.group(1)


def reference_rows(heading):
    return [match.groups() for line in reference_section(heading).splitlines()
            if (match := REFERENCE_ROW.fullmatch(line)) and match[1] != "Parameter"]


def runtime_parameters(function):
    text = function.__text_signature__.strip("()")
    return [name.strip() for name in text.split(",") if name.strip() not in ("", "$self", "/")]


COMMANDS = [pytest.param(variant, constructor, id=variant)
            for variant, constructor in zip(module_variants(), module_constructors(), strict=True)]


# ---- Every parameter is named ----


@pytest.mark.parametrize("variant, constructor", COMMANDS)
def test_every_parameter_of_a_command_is_documented(variant, constructor):
    facts = documented(CONSTRUCTOR_DOCS[constructor])
    assert [name for name, *_ in facts] == runtime_parameters(getattr(Command, constructor))
    assert reference_rows(variant) == facts
    method = method_name_of(constructor)
    method_parameters = runtime_parameters(getattr(PellacorClient, method))
    if method_parameters:
        assert documented(METHOD_DOCS[method]) == facts
    else:  # login takes the fields from the client and says what each is
        assert documented(METHOD_DOCS[method]) == []
        assert all(f"`{name}`" in METHOD_DOCS[method] for name, *_ in facts)


def test_every_parameter_of_the_client_constructor_is_documented():
    facts = documented(METHOD_DOCS["__new__"])
    assert [name for name, *_ in facts] == runtime_parameters(PellacorClient)
    assert reference_rows("PellacorClient") == facts


# ---- What is documented holds ----


def first_value(type_name, range_text):
    """An argument that the documented type and range accept."""
    if type_name == "int":
        return int(range_text.split(" to ")[0])
    if type_name == "bool":
        return True
    if type_name == "str":
        return "x"
    cls = getattr(commands, type_name)
    return next(value for value in vars(cls).values() if isinstance(value, cls))


def checks_of_parameter(build, position, facts, keyword):
    """Calls `build` with every argument accepted but the one at `position`,
    which takes each value that its documentation speaks of."""
    name, type_name, range_text, when_none = facts

    def with_(value):
        return build(position, value)

    line = str(with_(first_value(type_name, range_text)))
    if type_name == "int":
        low, high = map(int, range_text.split(" to "))
        for accepted in (low, high):
            str(with_(accepted))
        for refused in (low - 1, high + 1):
            with pytest.raises(OverflowError):
                with_(refused)
    elif type_name == "str":
        with pytest.raises(ValueError, match=f"^{re.escape(line_break(keyword, name))}$"):
            str(with_("a\nb"))
    elif type_name != "bool":
        for value in re.findall(r"`\w+\.(\w+)`", range_text):
            str(with_(getattr(getattr(commands, type_name), value)))

    if when_none == "is refused":
        with pytest.raises(TypeError, match="^" + argument(name)):
            with_(None)
    elif given := re.fullmatch(r"gives (\d+)", when_none):
        assert str(with_(None)) == str(with_(int(given[1])))
    elif key := re.fullmatch(r"leaves `(\w+)` out", when_none):
        assert f" {key[1]}=" in line and f" {key[1]}=" not in str(with_(None))
    else:
        assert when_none == "leaves the value out"
        assert str(with_(None)).split() == line.split()[:-1]


@pytest.mark.parametrize("variant, constructor", COMMANDS)
def test_documented_ranges_and_none_hold_for_the_constructor(variant, constructor):
    facts = documented(CONSTRUCTOR_DOCS[constructor])
    accepted = [first_value(type_name, range_text) for _, type_name, range_text, _ in facts]

    def build(position, value):
        arguments = list(accepted)
        arguments[position] = value
        return getattr(Command, constructor)(*arguments)

    for position, parameter in enumerate(facts):
        checks_of_parameter(build, position, parameter, variant)


@pytest.mark.parametrize("variant, constructor", COMMANDS)
def test_documented_send_failure_holds(variant, constructor):
    method = method_name_of(constructor)
    facts = documented(METHOD_DOCS[method])
    arguments = [first_value(type_name, range_text) for _, type_name, range_text, _ in facts]
    outcome = re.search(r"A failed send raises (.*)\.", METHOD_DOCS[method])[1]
    never_connected = PellacorClient("127.0.0.1", None, None, None, None)
    if start := re.fullmatch(r'`client.PanicException` whose message starts "(.*)"', outcome):
        with pytest.raises(client.PanicException) as raised:
            getattr(never_connected, method)(*arguments)
        assert raised.value.args[0].startswith(start[1])
    else:
        assert outcome == "the sender's own `RuntimeError` or `OSError`"
        with pytest.raises(RuntimeError, match=f"^{NOT_CONNECTED_TO_SEND}$"):
            getattr(never_connected, method)(*arguments)


def test_documented_ranges_and_none_hold_for_the_client_constructor():
    facts = documented(METHOD_DOCS["__new__"])
    for position, (name, type_name, range_text, when_none) in enumerate(facts):
        accepted = ["127.0.0.1", 1, 1, "u", "p"]
        if type_name == "int":
            for refused in (int(bound) + step for bound, step in zip(range_text.split(" to "), (-1, 1))):
                accepted[position] = refused
                with pytest.raises(OverflowError):
                    PellacorClient(*accepted)
        if when_none == "is refused":
            accepted[position] = None
            with pytest.raises(TypeError, match="^" + argument(name)):
                PellacorClient(*accepted)
    shown = run_python("""
        from pellacor import client
        client.PellacorClient("::1", None, None, None, None).print_details()
    """)
    defaults = {name: re.fullmatch(r"gives `?(\w+)`?", when_none)[1] for name, _, _, when_none in facts
                if re.fullmatch(r"gives `?\w+`?", when_none)}
    assert defaults == {"control_port": "1234", "transport_channel_port": "1235", "username": "user1"}
    for name, value in defaults.items():
        assert f"{name}: {value}," in shown
