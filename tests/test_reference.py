"""What the stubs' docstrings and docs/reference.md tell a user, held against
the module: every parameter of every constructor and method is named with
its type, range and what None does, and each of those claims is true of the
module itself."""

import ast
import re
import socket
import struct
import time
from pathlib import Path

import pytest

import pellacor
from pellacor import client, commands

from command_arguments import RULES, method_name_of, module_constructors, module_variants
from conftest import STUBS, TIMEOUT, run_python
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


# ---- The client's own calls, the classes and the functions ----


def stub_tree(stub):
    return ast.parse((STUBS / stub).read_text())


def own_calls():
    """The members of PellacorClient that are no convenience method. It is
    read while the tests are collected, so it must not fail for a command
    that the rules lack (the tests of the rules name it): such a command's
    method is taken to be named as its constructor."""
    methods = {rule.method for rule in RULES} | set(module_constructors())
    return {name for name in vars(PellacorClient) if not name.startswith("__") and name not in methods}


def test_every_class_and_function_of_the_stubs_has_a_docstring():
    undocumented = []
    for stub in ("__init__.pyi", "commands.pyi", "client.pyi"):
        for node in stub_tree(stub).body:
            if isinstance(node, (ast.ClassDef, ast.FunctionDef)) and not ast.get_docstring(node):
                # The record classes are opaque: a name for annotations only.
                if not any(isinstance(d, ast.Name) and d.id == "type_check_only" for d in node.decorator_list):
                    undocumented.append(f"{stub}: {node.name}")
    undocumented += [f"PellacorClient.{name}" for name in own_calls() if not METHOD_DOCS.get(name)]
    assert undocumented == []


def test_every_own_call_of_the_client_has_a_reference_section():
    text = (REPOSITORY / "docs" / "reference.md").read_text()
    client_part = text[text.index("\n## PellacorClient\n"):text.index("\n## sum_as_string\n")]
    headings = re.findall(r"^### (\w+)(?:\(.*\))?$", client_part, re.M)
    assert sorted(headings) == sorted(own_calls() | {"PanicException"})


RAISES_ROW = re.compile(r"\| `([\w.]+)` \| (?:`(.*)`|the interpreter's) \| (.+) \|")


def documented_raises(name):
    """(class name, message pattern or None) of each row of a call's table of
    what it raises; "<...>" in a message stands for any text."""
    rows = []
    table = reference_section(rf"{name}(?:\(\w*\))?").partition("| Raises | Message | When |\n|---|---|---|\n")[2]
    for line in table.splitlines():
        if match := RAISES_ROW.fullmatch(line):
            message = match[2]
            pattern = None if message is None else \
                "".join(".+" if part.startswith("<") else re.escape(part) for part in re.split(r"(<[^>]+>)", message))
            rows.append((match[1], pattern))
    return rows


def refused_connect():
    with socket.socket() as bound:  # bound, not listening: connecting is refused
        bound.bind(("127.0.0.1", 0))
        PellacorClient("127.0.0.1", bound.getsockname()[1], None, None, None).connect()


def never_connected():
    return PellacorClient("127.0.0.1", None, None, None, None)


def send_after_reset(send):
    """Sends on a client whose peer has reset the connection, until the
    system refuses."""
    with socket.create_server(("127.0.0.1", 0)) as listener:
        sender = PellacorClient("127.0.0.1", listener.getsockname()[1], None, None, None)
        sender.connect()
        peer, _ = listener.accept()
        peer.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        peer.close()  # a reset
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            send(sender)
            time.sleep(0.001)  # lets the reset arrive
        pytest.fail(f"every send went through for {TIMEOUT} s")


def print_details_without_standard_output():
    shown = run_python("""
        import os
        from pellacor import client
        kept = os.dup(1)
        os.close(1)
        try:
            client.PellacorClient("::1", None, None, None, None).print_details()
        except BaseException as error:
            os.dup2(kept, 1)
            print(type(error).__name__, error, sep="\\n")
    """)
    kind, message = shown.splitlines()
    raise type(kind, (Exception,), {})(message)


# What provokes each documented failure that a test brings about here, by
# call and the text before the first "<" of its message.
PROVOKED = {
    ("connect", "Failed to connect: "): refused_connect,
    ("disconnect", "No active connection to disconnect"): lambda: never_connected().disconnect(),
    ("send_raw_command", "argument 'message': '"): lambda: never_connected().send_raw_command(7),
    ("send_raw_command", None): lambda: never_connected().send_raw_command("\ud800"),
    ("send_raw_command", "No active connection to send message"): lambda: never_connected().send_raw_command("x"),
    ("send_raw_command", "Failed to send message: "): lambda: send_after_reset(lambda c: c.send_raw_command("x")),
    ("send_command", "argument 'command': '"): lambda: never_connected().send_command("Quit"),
    ("send_command", ""): lambda: never_connected().send_command(Command.call_clear(1, "a\nb")),
    ("send_command", "No active connection to send message"): lambda: never_connected().send_command(Command.quit()),
    ("send_command", "Failed to send message: "): lambda: send_after_reset(lambda c: c.send_command(Command.quit())),
    ("print_details", "failed printing to stdout: "): print_details_without_standard_output,
}

# The failures that only tests of their own bring about, with the process's
# limits (test_connection_and_reader.py), and one that no test can: a send
# that the system takes with no byte written.
PROVOKED_ELSEWHERE = {
    ("connect", ""),
    ("connect", "failed to spawn thread: SystemError { code: "),
    ("send_raw_command", "Failed to send message: failed to write whole buffer"),
    ("send_command", "Failed to send message: failed to write whole buffer"),
}


def fixed_start(pattern):
    """The text of a message pattern before its first "<...>"."""
    return None if pattern is None else re.sub(r"\\(.)", r"\1", pattern.split(".+")[0])


CALL_RAISES = [pytest.param(name, kind, pattern, id=f"{name}: {kind} {fixed_start(pattern)}")
               for name in sorted(own_calls()) for kind, pattern in documented_raises(name)
               if (name, fixed_start(pattern)) not in PROVOKED_ELSEWHERE]


@pytest.mark.parametrize("name, kind, pattern", CALL_RAISES)
def test_documented_raise_of_a_call_holds(name, kind, pattern):
    with pytest.raises(BaseException) as raised:
        PROVOKED[name, fixed_start(pattern)]()
    assert type(raised.value).__name__ == kind.removeprefix("client.")
    if pattern is not None:
        assert re.fullmatch(pattern, str(raised.value)), str(raised.value)


def test_every_documented_raise_of_a_call_is_provoked():
    documented = {(name, fixed_start(pattern)) for name in own_calls() for _, pattern in documented_raises(name)}
    assert documented == set(PROVOKED) | PROVOKED_ELSEWHERE


def test_documented_note_is_the_modules():
    intro = (REPOSITORY / "docs" / "reference.md").read_text().split("\n## ")[0]
    call, kind, message, note = re.search(r"`(Command\.call_make\(.*?\))` raises `(\w+)` \"(.*?)\" with the note "
                                          r"\"(.*?)\"", intro.replace("\n", " ")).groups()
    with pytest.raises(BaseException) as raised:
        eval(call, {"Command": Command})
    assert (type(raised.value).__name__, raised.value.args, raised.value.__notes__) == (kind, (message,), [note])


@pytest.mark.parametrize("module, stub", [(pellacor, "__init__.pyi"), (client, "client.pyi")])
def test_documented_range_of_sum_as_string_holds(module, stub):
    node = next(n for n in stub_tree(stub).body if isinstance(n, ast.FunctionDef) and n.name == "sum_as_string")
    facts = documented(ast.get_docstring(node))
    assert [name for name, *_ in facts] == runtime_parameters(module.sum_as_string)
    assert reference_rows("sum_as_string") == facts
    for position, (name, type_name, range_text, when_none) in enumerate(facts):
        low, high = map(int, range_text.split(" to "))
        for accepted in (low, high):
            module.sum_as_string(*[accepted if i == position else 0 for i in range(len(facts))])
        for refused in (low - 1, high + 1):
            with pytest.raises(OverflowError):
                module.sum_as_string(*[refused if i == position else 0 for i in range(len(facts))])
        assert when_none == "is refused"
        with pytest.raises(TypeError, match=f"^argument '{name}': "):
            module.sum_as_string(*[None if i == position else 0 for i in range(len(facts))])
