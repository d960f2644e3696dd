"""The convenience methods of PellacorClient, one per command: the line each
one sends, their signatures and order, their three ways of reporting a
failed send, argument errors, and the client lent to one method at a time."""

import re
from collections import namedtuple

import numpy
import pytest

from pellacor import client, commands

from command_arguments import (CLIENT_OWN_CALLS, FATAL_FIXED_TEXT, FATAL_METHOD_NAME, command_shapes,
                               module_methods, unlike)
from conftest import TIMEOUT, PellacorClient
from messages import (ALREADY_BORROWED, ALREADY_MUTABLY_BORROWED, NOT_CONNECTED_TO_SEND, PANIC_FIXED_TEXT, argument,
                      fatal_report_head, method_failed, missing_argument, names_an_argument, python_error)
from test_commands_lines import LINES

ECM, Channels = commands.ECM, commands.Channels
AudioFormatType, PayloadType, ToneType = commands.AudioFormatType, commands.PayloadType, commands.ToneType
ConstantWithDescription = commands.ConstantWithDescription

Method = namedtuple("Method", "name parameters result arguments line")

# The client is built with user name "operator" and password "secret".
USERNAME, PASSWORD = "operator", "secret"


def method_of(shape):
    """The method of a command with the arguments of its fullest example line
    (test_commands_lines.py), and the line it sends (before the tag)."""
    examples = [(case.values[1], line) for case, line in LINES if case.values[0] == shape.constructor_name]
    arguments, line = max(examples, key=lambda example: len(example[1]), default=((), None))
    if not shape.method_takes_arguments:
        arguments, line = (), shape.method_line(USERNAME, PASSWORD)
    return Method(shape.method_name, tuple(p.name for p in shape.method_parameters), shape.rule.result,
                  arguments, line)


# In command order.
METHODS = [method_of(shape) for shape in command_shapes()]
each_method = pytest.mark.parametrize("method", METHODS, ids=[method.name for method in METHODS])
with_parameters = [method for method in METHODS if method.parameters]


@each_method
def test_method_sends_its_line_with_the_next_tag(connected, method):
    instance, connection = connected
    assert getattr(instance, method.name)(*method.arguments) is None
    if method.parameters:
        assert getattr(instance, method.name)(**dict(zip(method.parameters, method.arguments))) is None
        expected = [f"{method.line} COMMANDTAG=0".encode(), f"{method.line} COMMANDTAG=1".encode()]
    else:
        expected = [f"{method.line} COMMANDTAG=0".encode()]
    assert instance.command_tag == len(expected)
    assert connection.wait_for_lines(len(expected), TIMEOUT) == expected
    assert connection.data() == b"".join(line + b"\n" for line in expected)


@each_method
def test_text_signature(method):
    member = getattr(PellacorClient, method.name)
    assert member.__text_signature__ == "(" + ", ".join(("$self",) + method.parameters) + ")"
    assert member.__doc__ is None


def test_every_method_has_a_rule():
    assert unlike("the rules", [method.name for method in METHODS], module_methods()) == []


def test_methods_stand_in_order():
    # Command order, but for get_version, which comes before the first command's method.
    listed_first = ["get_version"]
    expected = (
        [name for name in CLIENT_OWN_CALLS if name != "print_details"]
        + listed_first
        + [method.name for method in METHODS if method.name not in listed_first]
        + ["print_details"]
    )
    assert [name for name, member in vars(PellacorClient).items() if callable(member) and name[0] != "_"] == expected
    assert not hasattr(PellacorClient, "protocol_version")
    for name in ["connect", "disconnect", "print_details"]:
        assert getattr(PellacorClient, name).__text_signature__ == "($self)"
    assert PellacorClient.send_raw_command.__text_signature__ == "($self, message)"
    assert PellacorClient.send_command.__text_signature__ == "($self, command)"


# ---- a failed send, in the method's result style ----


def expected_failure(method):
    """The exception type and message of `method` on a client that was never
    connected."""
    cause = python_error(RuntimeError(NOT_CONNECTED_TO_SEND))
    if method.result == FATAL_FIXED_TEXT:
        return client.PanicException, PANIC_FIXED_TEXT + cause
    if method.result == FATAL_METHOD_NAME:
        return client.PanicException, method_failed(method.name) + cause
    return RuntimeError, NOT_CONNECTED_TO_SEND


@each_method
def test_failed_send_in_the_methods_result_style(method):
    instance = PellacorClient("127.0.0.1", None, None, "operator", "secret")
    error, message = expected_failure(method)
    caught = None
    try:
        try:
            getattr(instance, method.name)(*method.arguments)
        except Exception as exception:
            caught = ("Exception", exception)
    except BaseException as base:
        caught = ("BaseException only", base)
    assert caught is not None
    assert caught[0] == ("Exception" if error is RuntimeError else "BaseException only")
    assert type(caught[1]) is error
    assert caught[1].args == (message,)
    assert instance.command_tag == 0
    # The instance is free again and as it was.
    with pytest.raises(RuntimeError, match=f"^{NOT_CONNECTED_TO_SEND}$"):
        instance.send_raw_command("x")


def test_client_is_usable_after_a_fatal_error(server):
    instance = PellacorClient("127.0.0.1", server.port, None, None, None)
    with pytest.raises(client.PanicException):
        instance.get_version()
    with pytest.raises(client.PanicException, match="^" + method_failed("call_hold")):
        instance.call_hold(1)
    instance.connect()
    instance.get_version()
    instance.call_hold(1)
    assert server.wait_for_lines(2, timeout=TIMEOUT) == [b"GetVersion COMMANDTAG=0", b"CallHold 1 COMMANDTAG=1"]


FATAL_REPORT = re.compile(
    fatal_report_head(b"main", rb"python/client_class\.cpp") + rb"\n"
    rb"(?P<message>[^\n]+)\n"
    rb"(?P<note>note: [^\n]+\n)?"
)


def test_fatal_errors_are_reported_on_standard_error(child):
    process = child()
    process.run("c = PellacorClient('127.0.0.1', None, None, None, None)")
    messages = []
    for call in ["c.get_version()", "c.call_make(7, '100', None, None, None, None, None)", "c.resource_delete(7)"]:
        raised = process.raises(call)
        assert raised["raised"] == "PanicException"
        messages.append(raised["args"][0])
    assert process.finish() == 0
    reports = list(FATAL_REPORT.finditer(process.stderr.text()))
    assert "".join(report.group(0).decode() for report in reports) == process.stderr.text().decode()
    assert [report.group("message").decode() for report in reports] == messages
    # The hint on getting a backtrace comes with the first report only.
    assert [report.group("note") is not None for report in reports] == [True, False, False]
    assert process.stdout.text() == b""


# ---- argument errors come first ----


@pytest.mark.parametrize("method", with_parameters, ids=[method.name for method in with_parameters])
def test_argument_errors_come_before_the_send(server, method):
    never_connected = PellacorClient("127.0.0.1", server.port, None, None, None)
    connected = PellacorClient("127.0.0.1", server.port, None, None, None)
    connected.connect()
    binding = f"^PellacorClient\\.{method.name}\\(\\) "
    for instance in (never_connected, connected):
        call = getattr(instance, method.name)
        with pytest.raises(TypeError, match="^" + argument(method.parameters[0])):
            call(object(), *method.arguments[1:])
        with pytest.raises(TypeError, match=binding):
            call(*method.arguments[:-1])
        with pytest.raises(TypeError, match=binding):
            call(*method.arguments, None)
        with pytest.raises(TypeError, match=binding):
            call(*method.arguments, unknown=None)
        with pytest.raises(TypeError, match=binding):
            call(*method.arguments, **{method.parameters[0]: method.arguments[0]})
        assert instance.command_tag == 0
    connected.send_raw_command("only this")
    assert server.wait_for_lines(1, timeout=TIMEOUT) == [b"only this COMMANDTAG=0"]
    assert server.connection(0).data() == b"only this COMMANDTAG=0\n"


@pytest.mark.parametrize("method", [m for m in METHODS if not m.parameters], ids=lambda m: m.name)
def test_methods_without_parameters_refuse_arguments(method):
    instance = PellacorClient("127.0.0.1", None, None, None, None)
    with pytest.raises(TypeError):
        getattr(instance, method.name)(1)
    with pytest.raises(TypeError):
        getattr(instance, method.name)(None)
    assert instance.command_tag == 0


class Index:
    """An integer argument whose __index__ returns `outcome`, or raises it."""

    def __init__(self, outcome):
        self.outcome = outcome

    def __index__(self):
        if isinstance(self.outcome, BaseException):
            raise self.outcome
        return self.outcome


def test_integers_booleans_and_texts_of_other_kinds(connected):
    instance, connection = connected
    instance.call_answer(True)
    instance.call_answer(Index(4294967295))
    instance.call_answer(numpy.uint32(7))
    instance.calls_set_accepting(7, numpy.bool_(True))
    instance.calls_set_alerting_type(7, type("Text", (str,), {})("kind"))
    assert connection.wait_for_lines(5, TIMEOUT) == [
        b"CallAnswer 1 COMMANDTAG=0",
        b"CallAnswer 4294967295 COMMANDTAG=1",
        b"CallAnswer 7 COMMANDTAG=2",
        b"CallsSetAccepting 7 1 COMMANDTAG=3",
        b"CallsSetAlertingType 7 kind COMMANDTAG=4",
    ]


@pytest.mark.parametrize(
    "name, arguments, error, message",
    [
        ("resource_delete", (4294967296,), OverflowError, None),
        ("resource_get_status", (-1,), OverflowError, None),
        ("call_make", (7, "100", None, None, None, 256, None), OverflowError, None),
        ("calls_set_accepting", (7, 1), TypeError, argument("accepting")),
        ("rtp_channel_start_sending", (5, None, None, None, None, None, None, None), TypeError,
         argument("receiver_data_address")),
        ("audio_send", (1, 2, 256, None, None, None, None, None, None, None), OverflowError, None),
        ("fax_send", (1, 2, 3, None, 64, None, None), TypeError, argument("use_ecm")),
        ("fax_abort", (None,), TypeError, argument("resource_id")),
        ("play_file", (5, "x", "WAV", None, None, None, None), TypeError, argument("audio_type")),
        ("play_tone", (5, None, None, None, 256, None), OverflowError, None),
        ("call_clear", (7, "\udc80"), UnicodeEncodeError, None),
        ("call_answer", (Index(TypeError("refused")),), TypeError, argument("resource_id") + "refused"),
        ("call_answer", (Index("7"),), TypeError, argument("resource_id")),
        ("call_answer", (Index(ValueError("as it is")),), ValueError, None),
    ],
)
def test_conversion_errors_on_a_client_never_connected(name, arguments, error, message):
    instance = PellacorClient("127.0.0.1", None, None, None, None)
    with pytest.raises(error) as raised:
        getattr(instance, name)(*arguments)
    assert type(raised.value) is error
    if message is None:
        assert not names_an_argument(str(raised.value))
    else:
        assert str(raised.value).startswith(message)
    assert instance.command_tag == 0


@pytest.mark.parametrize(
    "name, arguments, keyword",
    [
        ("resource_create_frontend", ("a\rb", None, None, None), "ResourceCreateFrontEnd"),
        ("resource_create_sound_device", ("1", "dev\n", None), "ResourceCreateSoundDevice"),
        ("call_clear", (7, "a\nb"), "CallClear"),
        ("call_make", (7, "100", None, None, "\n", None, None), "CallMake"),
        ("play_file", (5, "x\r\n", None, None, None, None, None), "PlayFile"),
        ("fax_send", (1, 2, 3, None, None, "\r", None), "FaxSend"),
        ("document_save", (3, "\n", None, None), "DocumentSave"),
    ],
)
@pytest.mark.parametrize("is_connected", [False, True], ids=["never connected", "connected"])
def test_line_breaks_are_refused_before_the_send(server, name, arguments, keyword, is_connected):
    instance = PellacorClient("127.0.0.1", server.port, None, None, None)
    if is_connected:
        instance.connect()
    with pytest.raises(ValueError) as raised:
        getattr(instance, name)(*arguments)
    assert type(raised.value) is ValueError
    assert keyword in str(raised.value)
    assert instance.command_tag == 0
    if is_connected:
        instance.send_raw_command("only this")
        assert server.wait_for_lines(1, timeout=TIMEOUT) == [b"only this COMMANDTAG=0"]
        assert server.connection(0).data() == b"only this COMMANDTAG=0\n"


@pytest.mark.parametrize("username, password", [("bad\nname", "pwd"), ("user1", "bad\rpassword")])
def test_login_refuses_credentials_with_line_breaks(server, username, password):
    instance = PellacorClient("127.0.0.1", server.port, None, username, password)
    instance.connect()
    with pytest.raises(ValueError, match="Login"):
        instance.login()
    assert instance.command_tag == 0
    instance.send_raw_command("only this")
    assert server.wait_for_lines(1, timeout=TIMEOUT) == [b"only this COMMANDTAG=0"]
    assert server.connection(0).data() == b"only this COMMANDTAG=0\n"


# ---- one method at a time ----


class CallsBack:
    """An integer argument whose conversion runs `action` and records the
    exception it raised (type and arguments), or lets it propagate."""

    def __init__(self, action, propagate=False):
        self.action, self.propagate, self.raised = action, propagate, []

    def __index__(self):
        try:
            self.action()
        except Exception as error:
            if self.propagate:
                raise
            self.raised.append((type(error), error.args))
        return 9


class Untouched:
    """An integer argument that must never be converted."""

    converted = False

    def __index__(self):
        Untouched.converted = True
        return 1


CLASHES = {
    "command_tag": (lambda c: c.command_tag, ALREADY_MUTABLY_BORROWED),
    "print_details": (lambda c: c.print_details(), ALREADY_MUTABLY_BORROWED),
    "send_raw_command": (lambda c: c.send_raw_command("inner"), ALREADY_BORROWED),
    "send_command": (lambda c: c.send_command(commands.Command.quit()), ALREADY_BORROWED),
    "get_version": (lambda c: c.get_version(), ALREADY_BORROWED),
    "call_hold": (lambda c: c.call_hold(1), ALREADY_BORROWED),
    "play_stop": (lambda c: c.play_stop(1), ALREADY_BORROWED),
    "disconnect": (lambda c: c.disconnect(), ALREADY_BORROWED),
    "connect": (lambda c: c.connect(), ALREADY_BORROWED),
    # The borrow comes before the conversion of the inner call's arguments.
    "before converting": (lambda c: c.resource_delete(Untouched()), ALREADY_BORROWED),
}


@pytest.mark.parametrize("inner, message", list(CLASHES.values()), ids=list(CLASHES))
def test_calling_back_into_the_client_during_a_method_is_refused(connected, inner, message):
    instance, connection = connected
    argument = CallsBack(lambda: inner(instance))
    instance.resource_delete(argument)
    assert argument.raised == [(RuntimeError, (message,))]
    assert not Untouched.converted
    assert instance.command_tag == 1
    assert connection.wait_for_lines(1, TIMEOUT) == [b"ResourceDelete 9 COMMANDTAG=0"]
    assert connection.data() == b"ResourceDelete 9 COMMANDTAG=0\n"


def test_arguments_are_matched_before_the_client_is_borrowed(connected):
    instance, _ = connected
    argument = CallsBack(lambda: instance.send_raw_command())
    instance.play_stop(argument)
    ((error, args),) = argument.raised
    assert (error, args) == (TypeError, (missing_argument("PellacorClient.send_raw_command", "message"),))


def test_a_refused_call_back_that_propagates_ends_the_outer_call(connected):
    instance, connection = connected
    argument = CallsBack(lambda: instance.send_raw_command("inner"), propagate=True)
    with pytest.raises(RuntimeError, match=f"^{ALREADY_BORROWED}$"):
        instance.call_hold(argument)
    with pytest.raises(RuntimeError, match=f"^{ALREADY_MUTABLY_BORROWED}$"):
        instance.play_stop(CallsBack(lambda: instance.command_tag, propagate=True))
    assert instance.command_tag == 0
    # Nothing was sent and the client is free again.
    assert instance.send_raw_command("after") == 0
    assert connection.wait_for_lines(1, TIMEOUT) == [b"after COMMANDTAG=0"]
    assert connection.data() == b"after COMMANDTAG=0\n"


def test_another_client_may_be_used_during_a_method(connected, server):
    instance, connection = connected
    other = PellacorClient("127.0.0.1", server.port, None, None, None)
    other.connect()
    argument = CallsBack(lambda: other.send_raw_command("from the other"))
    instance.resource_delete(argument)
    assert argument.raised == []
    assert connection.wait_for_lines(1, TIMEOUT) == [b"ResourceDelete 9 COMMANDTAG=0"]
    assert server.connection(1, TIMEOUT).wait_for_lines(1, TIMEOUT) == [b"from the other COMMANDTAG=0"]
