"""Checks that the plain-Python reference renders every command as pellacor
does and refuses what pellacor refuses, so that the two are compared doing
the same work. Run by run.py before any figure; also runnable alone."""

import reference

# One value per field type, at the edge of its range where it has one.
_SAMPLES = {
    "u8": 255, "u16": 65535, "u32": 4294967295, "i16": -32768, "i64": -(1 << 63),
    "bool": True, "text": "Jürgen-7",
    "ecm": ("ECM", "ECM256"), "channels": ("Channels", "Stereo"),
    "audio": ("AudioFormatType", "PCMA"), "payload": ("PayloadType", "G729"),
    "tone": ("ToneType", "Busy"), "described": ("ConstantWithDescription", "Speed14400"),
}

# Arguments that both must refuse, per field type, with the exception type.
_REFUSED = {
    "u8": [(256, OverflowError), (-1, OverflowError), ("1", TypeError), (1.0, TypeError)],
    "u16": [(65536, OverflowError), (-1, OverflowError)],
    "u32": [(4294967296, OverflowError), (-1, OverflowError)],
    "i16": [(32768, OverflowError), (-32769, OverflowError)],
    "i64": [(1 << 63, OverflowError), (-(1 << 63) - 1, OverflowError)],
    "bool": [(1, TypeError), (0, TypeError), ("yes", TypeError)],
    "text": [(7, TypeError), (b"bytes", TypeError)],
    "ecm": [(64, TypeError)],
    "channels": [(2, TypeError)],
    "audio": [("WAV", TypeError)],
    "payload": [("PCMA", TypeError)],
    "tone": [("Busy", TypeError)],
    "described": [("9600", TypeError)],
}


def _kinds(entry):
    return [kind for _, kind, _, _ in entry[2]]


def _value(module, kind):
    sample = _SAMPLES[kind]
    if isinstance(sample, tuple):
        return getattr(getattr(module, sample[0]), sample[1])
    return sample


def check(pellacor_commands):
    """Raises AssertionError on the first difference; returns the number of cases checked."""
    P = pellacor_commands.Command
    R = reference.Command
    ours = [row.constructor for row in reference.ROWS]
    theirs = [name for name, value in vars(P).items() if isinstance(value, staticmethod)]
    missing = [name for name in theirs if name not in ours]
    assert not missing, f"the reference has no command for {', '.join(missing)}"
    assert ours == theirs, f"the reference's commands {ours} are not pellacor's {theirs}"
    cases = 0
    for entry, row in zip(reference._TABLE, reference.ROWS):
        kinds = _kinds(entry)
        name = row.constructor
        full_p = [_value(pellacor_commands, kind) for kind in kinds]
        full_r = [_value(reference, kind) for kind in kinds]
        # Every field given, then every field that takes None left out.
        nones = [accepts for _, _, accepts, _ in row.fields]
        for args_p, args_r in ((full_p, full_r),
                               ([None if n else v for n, v in zip(nones, full_p)],
                                [None if n else v for n, v in zip(nones, full_r)])):
            got_p = str(getattr(P, name)(*args_p))
            got_r = str(getattr(R, name)(*args_r))
            assert got_p == got_r, f"{name}: pellacor {got_p!r} != reference {got_r!r}"
            cases += 1
        # Keywords bind as positions do.
        if row.names:
            got_p = str(getattr(P, name)(**dict(zip(row.names, full_p))))
            got_r = str(getattr(R, name)(**dict(zip(row.names, full_r))))
            assert got_p == got_r, f"{name} by keyword: {got_p!r} != {got_r!r}"
            cases += 1
        # Refusals, one field at a time.
        for index, kind in enumerate(kinds):
            refused = list(_REFUSED[kind])
            if kind == "text":
                refused.append(("a\nb", ValueError))
                refused.append(("a\rb", ValueError))
            if not nones[index]:
                refused.append((None, TypeError))
            for bad, expected in refused:
                for module, command, args in ((pellacor_commands, P, full_p), (reference, R, full_r)):
                    trial = list(args)
                    trial[index] = bad
                    try:
                        str(getattr(command, name)(*trial))
                    except expected:
                        pass
                    except Exception as error:  # noqa: BLE001 - reported as the difference it is
                        raise AssertionError(f"{module.__name__}.{name}: field {index} = {bad!r} raised "
                                             f"{type(error).__name__}, not {expected.__name__}") from error
                    else:
                        raise AssertionError(f"{module.__name__}.{name}: field {index} = {bad!r} was accepted")
                    cases += 1
        # Too few and too many arguments.
        for module, command, args in ((pellacor_commands, P, full_p), (reference, R, full_r)):
            for trial in (args[:-1], args + [None]) if args else ([None],):
                try:
                    getattr(command, name)(*trial)
                except TypeError:
                    cases += 1
                else:
                    raise AssertionError(f"{module.__name__}.{name}{tuple(trial)!r} was accepted")
    return cases


def check_mix(pellacor_commands, mix):
    """Every statement of the benchmark mix renders the same line in both."""
    for label, statement in mix:
        got = []
        for module in (pellacor_commands, reference):
            namespace = namespace_for(module)
            got.append(eval(statement, namespace))  # noqa: S307 - our own fixed statements
        assert got[0] == got[1], f"{label}: pellacor {got[0]!r} != reference {got[1]!r}"


def namespace_for(module):
    """The names the benchmark statements use, bound to one implementation."""
    return {
        "C": module.Command, "AFT": module.AudioFormatType, "CH": module.Channels,
        "PT": module.PayloadType, "ECM": module.ECM, "CWD": module.ConstantWithDescription,
        "TT": module.ToneType,
    }


if __name__ == "__main__":
    from pellacor import commands
    print(f"{check(commands)} cases agree")
