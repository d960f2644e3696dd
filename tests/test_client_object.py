"""PellacorClient as an object: the submodule `client`, construction with its
conversions, defaults and address check, print_details and command_tag."""

import importlib
import ipaddress
import random

import pytest

import pellacor
from pellacor import client

from command_arguments import CLIENT_CONSTRUCTOR, INTEGER_WIDTHS, REQUIRED
from conftest import TIMEOUT, LineServer, PellacorClient, assert_immutable, replace_new, run_python
from messages import INVALID_ADDRESS, argument, cannot_convert, names_an_argument, print_details_line


def test_submodule_client_is_an_attribute_with_its_own_names():
    assert client.__name__ == "client"
    assert client.__all__ == ["PellacorClient", "sum_as_string"]
    assert pellacor.client is client
    with pytest.raises(ModuleNotFoundError):
        importlib.import_module("pellacor.client")
    assert client.sum_as_string(4294967295, 1) == "0"
    assert client.sum_as_string(a=7, b=8) == "15"
    assert client.sum_as_string.__text_signature__ == "(a, b)"


def test_panic_exception_is_reachable_but_not_exported_and_is_no_exception():
    panic = client.PanicException
    assert "PanicException" not in client.__all__
    assert issubclass(panic, BaseException)
    assert not issubclass(panic, Exception)


def test_class_shape():
    assert PellacorClient.__text_signature__ == "(server, control_port, transport_channel_port, username, password)"
    assert not PellacorClient.__doc__
    with pytest.raises(TypeError):
        type("Derived", (PellacorClient,), {})
    instance = PellacorClient("127.0.0.1", None, None, None, None)
    with pytest.raises(AttributeError):
        instance.anything = 1


@pytest.mark.parametrize("cls", [PellacorClient, client.PanicException], ids=lambda cls: cls.__name__)
def test_class_is_immutable(cls):
    assert_immutable(cls)


def test_panic_exception_is_an_ordinary_exception_class():
    panic = client.PanicException
    assert panic.__name__ == panic.__qualname__ == "PanicException"
    assert panic.__module__ == "builtins"
    assert panic.__bases__ == (BaseException,)
    error = panic("message")
    assert error.args == ("message",)
    error.add_note("a note")
    assert error.__notes__ == ["a note"]
    assert repr(error) == "PanicException('message')"
    derived = type("Derived", (panic,), {})
    with pytest.raises(panic, match="^derived$"):
        raise derived("derived")


def test_no_class_hands_out_an_unconstructed_client():
    # An unconstructed client holds descriptor 0: deleting it would close
    # the process's standard input.
    expressions = ["client.PellacorClient", "client.PanicException"]
    assert replace_new(expressions) == {expression: "refused" for expression in expressions}


def test_instance_keeps_its_class():
    instance = PellacorClient("127.0.0.1", None, None, None, None)
    with pytest.raises(TypeError, match=r"^__class__ assignment only supported for mutable types"):
        instance.__class__ = PellacorClient
    assert type(instance) is PellacorClient


def test_arguments_outlive_their_keyword_dictionary():
    # The keyword dictionary of a call through the argument tuple belongs to
    # the call, but Python code running during a conversion can reach it
    # through the collector and empty it; the texts after the port then had
    # no reference left.
    output = run_python("""
        import gc
        from pellacor import client, commands

        class Emptying:
            def __index__(self):
                for each in gc.get_objects():
                    if type(each) is dict and any(value is self for value in each.values()):
                        each.clear()
                self.reused = ["".join(["v"] * 5000) for _ in range(8)]  # the freed memory, taken again
                return 1

        def fresh(letter):
            return "".join([letter] * 5000)

        instance = client.PellacorClient(**{"server": "127.0.0.1", "control_port": Emptying(),
                                            "transport_channel_port": 2, "username": fresh("u"),
                                            "password": fresh("p")})
        print(instance.command_tag, flush=True)  # before the line that print_details writes itself
        instance.print_details()
        command = commands.Command.login(**{"username": fresh("u"), "password": fresh("p"), "major": Emptying(),
                                            "minor": None, "revision": 9})
        print(str(command) == "Login " + fresh("u") + " " + fresh("p") + " 1 3 9")
    """)
    assert output.splitlines() == [
        "0",
        details("127.0.0.1", 1, 2, "u" * 5000).decode(),
        "True",
    ]


def test_command_tag_starts_at_zero_and_is_read_only():
    instance = PellacorClient("127.0.0.1", None, None, None, None)
    assert instance.command_tag == 0
    with pytest.raises(AttributeError):
        instance.command_tag = 5
    with pytest.raises(AttributeError):
        del instance.command_tag
    assert instance.command_tag == 0


def test_all_parameters_are_required_and_may_be_keywords():
    with pytest.raises(TypeError):
        PellacorClient("127.0.0.1")
    with pytest.raises(TypeError):
        PellacorClient("127.0.0.1", None, None, None, None, None)
    with pytest.raises(TypeError):
        PellacorClient("127.0.0.1", None, None, None, secret=None)
    instance = PellacorClient(password="", username="", transport_channel_port=2, control_port=1, server="::1")
    assert instance.command_tag == 0


@pytest.mark.parametrize(
    "arguments, error, prefix",
    [
        ((None, None, None, None, None), TypeError, argument("server")),
        ((b"127.0.0.1", None, None, None, None), TypeError, argument("server")),
        (("127.0.0.1", "1234", None, None, None), TypeError, argument("control_port")),
        (("127.0.0.1", 1234.0, None, None, None), TypeError, argument("control_port")),
        (("127.0.0.1", 65536, None, None, None), OverflowError, ""),
        (("127.0.0.1", -1, None, None, None), OverflowError, ""),
        (("127.0.0.1", None, "1235", None, None), TypeError, argument("transport_channel_port")),
        (("127.0.0.1", None, 65536, None, None), OverflowError, ""),
        (("127.0.0.1", None, None, 1, None), TypeError, argument("username")),
        (("127.0.0.1", None, None, None, b"pwd"), TypeError, argument("password")),
        (("127.0.0.1", None, None, "\udc80", None), UnicodeEncodeError, ""),
        # Every conversion comes before the address is checked.
        (("no address", 65536, None, None, None), OverflowError, ""),
        (("no address", None, None, None, 7), TypeError, argument("password")),
    ],
)
def test_conversion_errors(arguments, error, prefix):
    with pytest.raises(error) as raised:
        PellacorClient(*arguments)
    assert type(raised.value) is error
    assert str(raised.value).startswith(prefix)
    if error is OverflowError:
        assert not names_an_argument(str(raised.value))


def shown(capfd, arguments, field):
    """What a client built from `arguments` shows of the setting `field`:
    print_details shows every setting but the password, which login()
    sends (to a server of its own, on the control port)."""
    if field.name != "password":
        PellacorClient(*arguments).print_details()
        return capfd.readouterr().out
    with LineServer() as server:
        instance = PellacorClient(arguments[0], server.port, *arguments[2:])
        instance.connect()
        instance.login()
        line = server.wait_for_lines(1, timeout=TIMEOUT)[0]
        instance.disconnect()
        # The reader ends, and prints "Connection closed.", within this test.
        server.connection(0).end_stream()
        assert server.connection(0).wait_closed_by_peer(TIMEOUT)
    return line


@pytest.mark.parametrize("position, field", list(enumerate(CLIENT_CONSTRUCTOR)),
                         ids=[field.name for field in CLIENT_CONSTRUCTOR])
def test_each_parameter_takes_what_its_rules_say(capfd, position, field):
    def given(value):
        arguments = ["127.0.0.1", 1, 2, "u", "p"]
        arguments[position] = value
        return arguments

    if field.when_none == REQUIRED:
        with pytest.raises(TypeError, match="^" + argument(field.name) + "'NoneType' object "):
            PellacorClient(*given(None))
    else:
        assert shown(capfd, given(None), field) == shown(capfd, given(field.when_none), field)
    if field.type in INTEGER_WIDTHS:
        low, high = INTEGER_WIDTHS[field.type]
        for value in (low, high):
            assert f" {field.name}: {value}," in shown(capfd, given(value), field)
        for value in (low - 1, high + 1):
            with pytest.raises(OverflowError) as raised:
                PellacorClient(*given(value))
            assert not names_an_argument(str(raised.value))
        wrong = [(1234.0, argument(field.name) + "'float' object cannot be interpreted as an integer"),
                 ("1234", argument(field.name) + "'str' object cannot be interpreted as an integer")]
    else:
        wrong = [(7, cannot_convert(field.name, "int", "str")), (b"u", cannot_convert(field.name, "bytes", "str"))]
    for value, message in wrong:
        with pytest.raises(TypeError) as raised:
            PellacorClient(*given(value))
        assert str(raised.value) == message


def test_arguments_are_converted_in_parameter_order():
    converted = []

    class Port:
        def __init__(self, name):
            self.name = name

        def __index__(self):
            converted.append(self.name)
            return 1

    with pytest.raises(TypeError, match="^" + argument("username")):
        PellacorClient("not an address", Port("control_port"), Port("transport_channel_port"), 1, None)
    assert converted == ["control_port", "transport_channel_port"]


@pytest.mark.parametrize(
    "text",
    [
        "", " ", "127.0.0.1 ", " 127.0.0.1", "\t127.0.0.1", "127.0.0.1\n", "127.0.0.1\x00",
        "localhost", "example.com", "127.0.0.1:1234", "[::1]", "[::1]:1234",
        "fe80::1%lo", "fe80::1%1", "::1/128", "10.0.0.0/8",
        "01.2.3.4", "1.2.3.04", "00.0.0.0", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.256",
        "1234.1.1.1", "1.2.3.-1", "+1.2.3.4", "1.2.3.4.", ".1.2.3.4", "1..2.3", "0x1.2.3.4",
        "\u0661.\u0662.\u0663.\u0664", "\uff11.2.3.4",
        "1:2:3:4:5:6:7", "1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7:8::", "::1:2:3:4:5:6:7:8",
        "1:2:3:4::5:6:7:8", "12345::", "::g", "::\uff11", ":1::", "1::2::3", ":::", "1:::2", "1:", ":1",
        "-::1", "::1.2.3", "1.2.3.4::", "::1.2.3.4:5", "::1.2.3.4.5", "::ffff:01.2.3.4",
        "1:2:3:4:5:6:7:1.2.3.4", ":1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8:", "1::2:", "::ffff:",
        "::00000", "1:2:3:4:5:6:7:00008",
    ],
)
def test_text_that_is_no_ip_literal_is_refused_verbatim(text):
    with pytest.raises(ValueError) as raised:
        PellacorClient(text, None, None, None, None)
    assert type(raised.value) is ValueError
    assert raised.value.args == (INVALID_ADDRESS + text,)


# Accepted address texts and the form print_details shows them in.
CANONICAL_FORMS = [
    ("127.0.0.1", "127.0.0.1"),
    ("0.0.0.0", "0.0.0.0"),
    ("255.255.255.255", "255.255.255.255"),
    ("::", "::"),
    ("::1", "::1"),
    ("0:0:0:0:0:0:0:0", "::"),
    ("0000:0000::0001", "::1"),
    ("1::", "1::"),
    ("2001:DB8:0:0:0:0:0:1", "2001:db8::1"),
    ("2001:0db8:0000:0000:0001:0000:0000:0001", "2001:db8::1:0:0:1"),
    ("1:0:0:0:1:0:0:0", "1::1:0:0:0"),
    ("1:0:0:2:0:0:0:3", "1:0:0:2::3"),
    ("2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"),
    ("1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"),
    ("::2:3:4:5:6:7:8", "0:2:3:4:5:6:7:8"),
    ("ABCD:EF01:2345:6789:ABCD:EF01:2345:6789", "abcd:ef01:2345:6789:abcd:ef01:2345:6789"),
    ("::ffff:1.2.3.4", "::ffff:1.2.3.4"),
    ("::FFFF:0102:0304", "::ffff:1.2.3.4"),
    ("0:0:0:0:0:ffff:0:0", "::ffff:0.0.0.0"),
    ("::1.2.3.4", "::102:304"),
    ("::ffff:0:1.2.3.4", "::ffff:0:102:304"),
    ("64:ff9b::192.0.2.33", "64:ff9b::c000:221"),
    ("1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304"),
]


def details(server, control_port, transport_channel_port, username):
    return print_details_line(server, control_port, transport_channel_port, username).encode()


def test_print_details_writes_one_line_to_descriptor_1(child):
    process = child()
    # Python's own sys.stdout is not the way out.
    process.run("sys.stdout = io.StringIO()")
    assert process.run("PellacorClient('127.0.0.1', None, None, None, None).print_details()") == "None"
    process.run("PellacorClient('::1', 0, 65535, '', '').print_details()")
    for password in ["", "x", "a much longer password than three", "***"]:
        process.run(f"PellacorClient('10.1.2.3', 1, 2, 'J\\u00fcrgen M', {password!r}).print_details()")
    process.run("print('through sys.stdout')")
    expected = [
        details("127.0.0.1", 1234, 1235, "user1"),
        details("::1", 0, 65535, ""),
    ] + [details("10.1.2.3", 1, 2, "J\u00fcrgen M")] * 4
    assert process.stdout.wait_for_lines(len(expected)) == expected
    assert process.run("sys.stdout.getvalue()") == repr("through sys.stdout\n")
    assert process.finish() == 0
    assert process.stdout.lines() == expected


def test_print_details_shows_addresses_in_canonical_form(child):
    process = child()
    for text, _ in CANONICAL_FORMS:
        process.run(f"PellacorClient({text!r}, 7, 8, 'u', 'p').print_details()")
    expected = [details(canonical, 7, 8, "u") for _, canonical in CANONICAL_FORMS]
    assert process.stdout.wait_for_lines(len(expected)) == expected
    assert process.finish() == 0


def addresses_of_every_form(rng):
    """IPv6 addresses with each of the 256 patterns of zero and non-zero
    groups, so that zero runs of every length and place, and ties between
    them, occur; addresses in and around the IPv4-mapped ones; and IPv4
    addresses. The non-zero groups are random, short ones frequent."""
    def group():
        return rng.randint(1, 0xF) if rng.random() < 0.3 else rng.randint(1, 0xFFFF)

    def v6(groups):
        return ipaddress.IPv6Address(b"".join(value.to_bytes(2) for value in groups))

    addresses = [v6([0 if pattern >> i & 1 else group() for i in range(8)]) for pattern in range(256)]
    prefixes = [[0] * 5 + [0xFFFF], [0] * 6, [0] * 4 + [0xFFFF, 0], [0] * 4 + [1, 0xFFFF],
                [0xFFFF] + [0] * 4 + [0xFFFF]]
    for prefix in prefixes:
        addresses += [v6(prefix + [rng.choice([0, group()]) for _ in range(8 - len(prefix))]) for _ in range(20)]
    addresses += [ipaddress.IPv4Address(rng.getrandbits(32)) for _ in range(100)]
    return addresses


def written_out(address, rng):
    """A text of `address` that is not its canonical one where it can be:
    every IPv6 group written, with leading zeros and in either case."""
    if address.version == 4:
        return str(address)
    groups = [int.from_bytes(address.packed[i:i + 2]) for i in range(0, 16, 2)]
    text = ":".join(f"{value:0{rng.randint(1, 4)}x}" for value in groups)
    return text.upper() if rng.random() < 0.5 else text


def test_print_details_formats_addresses_as_ipaddress_does(child):
    rng = random.Random(5952)
    addresses = addresses_of_every_form(rng)
    texts = [written_out(address, rng) for address in addresses]
    process = child()
    process.run(f"for text in {texts!r}: PellacorClient(text, 7, 8, 'u', 'p').print_details()")
    lines = process.stdout.wait_for_lines(len(texts))
    expected = [details(str(address), 7, 8, "u") for address in addresses]
    wrong = [(text, line, want) for text, line, want in zip(texts, lines, expected) if line != want]
    assert not wrong, f"{len(wrong)} of {len(texts)} addresses formatted unlike ipaddress, first: {wrong[:3]}"
    assert process.finish() == 0


@pytest.mark.parametrize(
    "username, password, line",
    [
        (None, None, f"Login {CLIENT_CONSTRUCTOR[3].when_none} {CLIENT_CONSTRUCTOR[4].when_none} 2 3".encode()),
        ("", "", b"Login   2 3"),
        ("with blank", "p=q", b"Login with blank p=q 2 3"),
        ("J\u00fcrgen", "\u20ac", "Login J\u00fcrgen \u20ac 2 3".encode()),
    ],
)
def test_login_sends_the_clients_credentials(server, username, password, line):
    instance = PellacorClient("127.0.0.1", server.port, None, username, password)
    instance.connect()
    assert instance.login() is None
    assert server.wait_for_lines(1, timeout=TIMEOUT) == [line + b" COMMANDTAG=0"]
