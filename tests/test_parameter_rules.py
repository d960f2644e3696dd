"""The rules of command_arguments.py against what stands beside them: the
facts that trying values on the module finds, and the installed type stubs,
parameter by parameter. The module's behaviour on each rule is checked in
test_command_classes.py and test_client_object.py."""

import ast
import shutil

import pytest

import pellacor
from command_arguments import (CLIENT_CONSTRUCTOR, RULES, SEND_COMMAND, SEND_RAW_COMMAND, SUM_AS_STRING, U32, Field,
                               Parameter, PellacorClient, discover)
from pellacor import client, commands

from conftest import STUBS

Command = commands.Command


# ---- What trying values finds ----


def functions_with_rules():
    """(name, function, fields) for every function whose parameters are
    integers, booleans, texts or values. The client methods are those of a
    client that never connected."""
    idle = PellacorClient("127.0.0.1", None, None, None, None)
    cases = [("PellacorClient", PellacorClient, CLIENT_CONSTRUCTOR),
             ("sum_as_string", pellacor.sum_as_string, SUM_AS_STRING),
             ("client.sum_as_string", client.sum_as_string, SUM_AS_STRING)]
    for rule in RULES:
        cases.append((f"Command.{rule.constructor}", getattr(Command, rule.constructor), rule.fields))
        cases.append((f"PellacorClient.{rule.method}", getattr(idle, rule.method), rule.method_fields))
    return [pytest.param(function, fields, id=name) for name, function, fields in cases]


@pytest.mark.parametrize("function, fields", functions_with_rules())
def test_what_trying_values_finds_is_what_the_rules_say(function, fields):
    assert [parameter.facts() for parameter in discover(function)] == [Parameter.of(f).facts() for f in fields]


# ---- The stubs ----

STUB_FILES = {"": "__init__.pyi", "client.": "client.pyi", "commands.": "commands.pyi"}


def installed_stubs():
    return STUBS


def annotation(node):
    """The types of an annotation, its unions taken apart."""
    if node is None:
        return frozenset({"(no annotation)"})
    if isinstance(node, ast.BinOp) and isinstance(node.op, ast.BitOr):
        return annotation(node.left) | annotation(node.right)
    return frozenset({ast.unparse(node)})


def stub_signatures(stubs):
    """{qualified name: [(parameter, types)]} for every function of the
    stubs, without self and cls; names start with "client." or "commands."
    for the submodules' files."""
    found = {}

    def visit(body, prefix, in_class):
        for node in body:
            if isinstance(node, ast.ClassDef):
                visit(node.body, f"{prefix}{node.name}.", True)
            elif isinstance(node, ast.FunctionDef):
                arguments = node.args.posonlyargs + node.args.args + node.args.kwonlyargs
                if in_class and "staticmethod" not in map(ast.unparse, node.decorator_list):
                    arguments = arguments[1:]
                found[prefix + node.name] = [(argument.arg, annotation(argument.annotation)) for argument in arguments]

    for prefix, file in STUB_FILES.items():
        visit(ast.parse((stubs / file).read_text()).body, prefix, False)
    return found


def signature(fields):
    return [(field.name, frozenset({field.python_type} | ({"None"} if field.takes_none else set())))
            for field in fields]


def expected_signatures():
    """What the stubs must say of every function, from the rules."""
    expected = {
        "sum_as_string": SUM_AS_STRING, "client.sum_as_string": SUM_AS_STRING,
        "client.PellacorClient.__new__": CLIENT_CONSTRUCTOR,
        "client.PellacorClient.send_raw_command": SEND_RAW_COMMAND,
        "client.PellacorClient.send_command": SEND_COMMAND,
        "commands.Command.__str__": (), "commands.ECM.__int__": (), "commands.Channels.__int__": (),
    }
    for name in ("command_tag", "connect", "disconnect", "print_details"):
        expected[f"client.PellacorClient.{name}"] = ()
    for rule in RULES:
        variant = f"commands.Command.{rule.keyword}."
        expected |= {
            f"commands.Command.{rule.constructor}": rule.fields,
            f"client.PellacorClient.{rule.method}": rule.method_fields,
            variant + "__new__": (Field("_0", rule.keyword),),
            variant + "_0": (), variant + "__len__": (), variant + "__getitem__": (Field("idx", U32),),
        }
    return {name: signature(fields) for name, fields in expected.items()}


def show(types):
    return " | ".join(sorted(types, key=lambda name: (name == "None", name)))


def stub_differences(stubs):
    """One line for each function or parameter on which the stubs and the
    rules differ."""
    found, expected = stub_signatures(stubs), expected_signatures()
    differences = [f"{name}: in the stubs, not in the rules" for name in found if name not in expected]
    for name, parameters in expected.items():
        if name not in found:
            differences.append(f"{name}: in the rules, not in the stubs")
        elif [p for p, _ in found[name]] != [p for p, _ in parameters]:
            differences.append(f"{name}: the stubs have parameters {[p for p, _ in found[name]]}, "
                               f"the rules {[p for p, _ in parameters]}")
        else:
            differences += [f"{name}({parameter}): the stubs say {show(given)}, the rules {show(types)}"
                            for (parameter, given), (_, types) in zip(found[name], parameters) if given != types]
    return differences


def test_stubs_say_of_each_parameter_what_the_rules_say():
    """Its type, and whether it takes None. stubtest compares no annotation
    of a function written in C, so this is the only check of them."""
    assert stub_differences(installed_stubs()) == []


def plant(stubs, file, function, parameter, types):
    """Gives `parameter` of `function` (a qualified name within `file`) the
    annotation `types`."""
    path = stubs / file
    tree = ast.parse(path.read_text())
    *classes, name = function.split(".")
    nodes = tree.body
    for part in classes:
        nodes = next(node for node in nodes if isinstance(node, ast.ClassDef) and node.name == part).body
    node = next(node for node in nodes if isinstance(node, ast.FunctionDef) and node.name == name)
    argument = next(a for a in node.args.posonlyargs + node.args.args if a.arg == parameter)
    argument.annotation = ast.parse(types, mode="eval").body
    path.write_text(ast.unparse(tree))


@pytest.mark.parametrize("file, function, parameter, types, report", [
    ("commands.pyi", "Command.call_make", "address", "str | None",
     "commands.Command.call_make(address): the stubs say str | None, the rules str"),
    ("client.pyi", "PellacorClient.play_tone", "volume", "int",
     "client.PellacorClient.play_tone(volume): the stubs say int, the rules int | None"),
    ("client.pyi", "PellacorClient.__new__", "server", "str | None",
     "client.PellacorClient.__new__(server): the stubs say str | None, the rules str"),
    ("commands.pyi", "Command.Quit.__new__", "_0", "Quit | None",
     "commands.Command.Quit.__new__(_0): the stubs say Quit | None, the rules Quit"),
    ("__init__.pyi", "sum_as_string", "b", "str", "sum_as_string(b): the stubs say str, the rules int"),
], ids=["a text field that takes None", "an option without None", "the server that takes None",
        "a record that takes None", "a type changed"])
def test_a_planted_difference_is_found(tmp_path, file, function, parameter, types, report):
    stubs = tmp_path / "pellacor-stubs"
    shutil.copytree(installed_stubs(), stubs)
    plant(stubs, file, function, parameter, types)
    assert set(stub_differences(stubs)) - set(stub_differences(installed_stubs())) == {report}
