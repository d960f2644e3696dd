"""Arguments for every static constructor of Command and every convenience
method of PellacorClient, found by trying values on the constructors.

The module shows nothing of a field's type but its behaviour: each parameter
is tried, in order, with a value of each kind (text, integer, bool, a member
of each value class) while the parameters before it hold accepted values and
those after it hold None. A kind is taken when the parameter does not refuse
it; an integer parameter is then narrowed to the widest range it accepts.

Used by the leak, allocation-failure and load tests and by the valgrind
session, so that all of them walk the same 54 commands.
"""

from pellacor import client, commands

Command = commands.Command
PellacorClient = client.PellacorClient

# The first command whose convenience method passes the sender's error on
# unchanged; the methods before it turn a failed send into PanicException.
FIRST_PASSED_THROUGH = 27

VALUE_CLASSES = ("ECM", "Channels", "AudioFormatType", "PayloadType", "ToneType", "ConstantWithDescription")

# The integer ranges of the field types, narrowest first.
INTEGER_RANGES = [(0, 255), (-32768, 32767), (0, 65535), (0, 2**32 - 1), (-(2**63), 2**63 - 1)]


def members_of(class_name):
    """The values of a value class, in the order of their attribute names."""
    cls = getattr(commands, class_name)
    return [getattr(cls, name) for name in sorted(vars(cls)) if isinstance(getattr(cls, name), cls)]


def parameter_names(function):
    """The parameters of a function of the module, from its text signature
    ("($self, /, a, b)" or "(a, b)"), without self."""
    text = function.__text_signature__.strip("()")
    return [name.strip() for name in text.split(",") if name.strip() and name.strip() not in ("$self", "/")]


def fresh_text(seed):
    """A text made at run time: neither interned nor immortal, so its
    reference count shows whether the module keeps a reference."""
    return "".join(["value-", str(seed), "-", "x" * 3])


class Parameter:
    def __init__(self, name, kind, low=None, high=None, optional=False):
        self.name = name
        self.kind = kind  # "text", "integer", "bool" or a value class name
        self.low, self.high = low, high
        self.optional = optional  # accepts None

    def sample(self, seed=0):
        """An accepted value, as far from trivial as the type lets it be."""
        if self.kind == "text":
            return fresh_text(f"{self.name}-{seed}")
        if self.kind == "integer":
            return self.high  # beyond the small ints for 16 bits and more
        if self.kind == "bool":
            return True
        members = members_of(self.kind)
        return members[seed % len(members)]

    def refusals(self):
        """(value, exception type) pairs that the parameter refuses."""
        if self.kind == "integer":
            return [(self.high + 1, OverflowError), (self.low - 1, OverflowError), ("1", TypeError), (1.5, TypeError)]
        if self.kind == "text":
            return [(7, TypeError), (b"bytes", TypeError), ("\ud800", UnicodeEncodeError)]
        if self.kind == "bool":
            return [(1, TypeError), ("yes", TypeError)]
        other = next(name for name in VALUE_CLASSES if name != self.kind)
        return [(members_of(other)[0], TypeError), (0, TypeError)]

    def __repr__(self):
        extra = f"[{self.low}, {self.high}]" if self.kind == "integer" else ""
        return f"{self.name}: {self.kind}{extra}{'?' if self.optional else ''}"


class CommandShape:
    def __init__(self, index, constructor, parameters):
        self.index = index
        self.constructor_name = constructor
        self.constructor = getattr(Command, constructor)
        self.parameters = parameters
        self.method_name = method_name_of(constructor)
        method_parameters = parameter_names(getattr(PellacorClient, self.method_name))
        # Login takes the client's credentials, and no arguments.
        self.method_takes_arguments = bool(method_parameters)
        variant = type(self.constructor(*self.full_arguments()))
        self.variant = variant
        self.keyword = variant.__name__.removeprefix("Command_")

    @property
    def passes_errors_through(self):
        return self.index >= FIRST_PASSED_THROUGH

    def full_arguments(self, seed=0):
        """A value for every parameter, the optional ones included."""
        return tuple(parameter.sample(seed) for parameter in self.parameters)

    def minimal_arguments(self, seed=0):
        """None for every parameter that takes it."""
        return tuple(None if p.optional else p.sample(seed) for p in self.parameters)

    def method_arguments(self, seed=0):
        return self.full_arguments(seed) if self.method_takes_arguments else ()

    def refused_arguments(self):
        """(arguments, exception type, parameter name) for each refusal of
        each parameter: the parameter's bad value, the others accepted."""
        cases = []
        full = self.full_arguments()
        for position, parameter in enumerate(self.parameters):
            for value, error in parameter.refusals():
                arguments = list(full)
                arguments[position] = value
                cases.append((tuple(arguments), error, parameter.name))
            if not parameter.optional:
                arguments = list(full)
                arguments[position] = None
                cases.append((tuple(arguments), TypeError, parameter.name))
        return cases

    def text_with_line_feed(self):
        """Full arguments whose first text holds a line feed, or None when
        the command has no text parameter."""
        for position, parameter in enumerate(self.parameters):
            if parameter.kind == "text":
                arguments = list(self.full_arguments())
                arguments[position] = "line\nfeed"
                return tuple(arguments)
        return None

    def __repr__(self):
        return f"{self.index} {self.constructor_name}({', '.join(map(repr, self.parameters))})"


def _accepts(function, before, value, after_count, name):
    try:
        function(*before, value, *([None] * after_count))
    except OverflowError:
        return False
    except TypeError as error:
        # Arguments are converted in order: an error about this parameter is
        # a refusal of the value, one about a later parameter is not.
        return f"argument '{name}'" not in str(error)
    return True


def _discover(function):
    names = parameter_names(function)
    found = []
    for position, name in enumerate(names):
        before = [parameter.sample() for parameter in found]
        after_count = len(names) - position - 1
        optional = _accepts(function, before, None, after_count, name)
        kind = None
        candidates = [("text", "t"), ("integer", 1)] + [(cls, members_of(cls)[0]) for cls in VALUE_CLASSES]
        for candidate, value in candidates:
            if _accepts(function, before, value, after_count, name):
                kind = candidate
                break
        if kind is None and _accepts(function, before, True, after_count, name):
            kind = "bool"
        assert kind, f"no value found that {function.__name__}({name}) accepts"
        parameter = Parameter(name, kind, optional=optional)
        if kind == "integer":
            for low, high in INTEGER_RANGES:
                if _accepts(function, before, low, after_count, name) and _accepts(
                    function, before, high, after_count, name
                ):
                    if not _accepts(function, before, high + 1, after_count, name):
                        parameter.low, parameter.high = low, high
                        break
            assert parameter.high is not None, f"{function.__name__}({name}): no integer range fits"
        found.append(parameter)
    return found


def constructor_names():
    """The static constructors of Command, in protocol order."""
    return [name for name, member in vars(Command).items() if isinstance(member, staticmethod)]


def method_name_of(constructor):
    """The client's convenience method for the command of `constructor`."""
    return constructor if hasattr(PellacorClient, constructor) else "get_" + constructor


def variant_classes():
    """Command_X for every command, in protocol order."""
    return [member for member in vars(Command).values() if isinstance(member, type)]


_shapes = None


def command_shapes():
    """The 54 commands in protocol order."""
    global _shapes
    if _shapes is None:
        _shapes = [
            CommandShape(index, name, _discover(getattr(Command, name)))
            for index, name in enumerate(constructor_names())
        ]
    return _shapes


if __name__ == "__main__":
    for shape in command_shapes():
        print(shape, "->", shape.method_name, shape.keyword)
