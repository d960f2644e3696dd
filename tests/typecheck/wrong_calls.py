"""Wrong uses of pellacor that the stubs let a type checker find. Each line
ends in the ignore comments of the errors it must raise, mypy's codes and
then pyright's rules, and scripts/typecheck.sh runs mypy with
--warn-unused-ignores and pyright with reportUnnecessaryTypeIgnoreComment:
an expected error that is not reported, or is reported under another code,
fails the check. Never run."""

import pellacor
from pellacor import client, commands

Command = commands.Command
c = client.PellacorClient("127.0.0.1", None, None, None, None)

# A str where an int goes, None where no None goes, an int for a bool.
Command.resource_delete("7")  # type: ignore[arg-type]  # pyright: ignore[reportArgumentType]
c.resource_delete(None)  # type: ignore[arg-type]  # pyright: ignore[reportArgumentType]
Command.resource_create_rtp_channel(1)  # type: ignore[arg-type]  # pyright: ignore[reportArgumentType]
pellacor.sum_as_string("1", 2)  # type: ignore[arg-type]  # pyright: ignore[reportArgumentType]
client.PellacorClient("127.0.0.1", "1234", None, None, None)  # type: ignore[arg-type]  # pyright: ignore[reportArgumentType]

# A value of the wrong class, and a command or record of the wrong kind.
Command.fax_receive(1, 2, 3, None, commands.Channels.Mono, None)  # type: ignore[arg-type]  # pyright: ignore[reportArgumentType]
Command.play_file(1, "a.wav", commands.PayloadType.PCMU, None, None, None, None)  # type: ignore[arg-type]  # pyright: ignore[reportArgumentType]
Command.ResourceGetStatus(Command.resource_delete(7)._0)  # type: ignore[arg-type]  # pyright: ignore[reportArgumentType]
c.send_command("Quit")  # type: ignore[arg-type]  # pyright: ignore[reportArgumentType]

# Missing and surplus arguments.
Command.call_make(7, "100")  # type: ignore[call-arg]  # pyright: ignore[reportCallIssue]
c.call_make(7, "100", None, None, None, None, None, None)  # type: ignore[call-arg]  # pyright: ignore[reportCallIssue]
Command.quit(1)  # type: ignore[call-arg]  # pyright: ignore[reportCallIssue]
c.login("operator", "secret")  # type: ignore[call-arg]  # pyright: ignore[reportCallIssue]
client.PellacorClient("127.0.0.1", 1234, 1235, "operator")  # type: ignore[call-arg]  # pyright: ignore[reportCallIssue]

# Names that do not exist.
c.no_such_method()  # type: ignore[attr-defined]  # pyright: ignore[reportAttributeAccessIssue, reportUnknownMemberType]
Command.CallMaker  # type: ignore[attr-defined]  # pyright: ignore[reportAttributeAccessIssue, reportUnknownMemberType]
commands.ToneType.Beep  # type: ignore[attr-defined]  # pyright: ignore[reportAttributeAccessIssue, reportUnknownMemberType]

# Results taken for what they are not: a tag as a str, a convenience
# method's None as a value, a line as an int, a constant as a number.
tag: str = c.send_raw_command("GetVersion")  # type: ignore[assignment]  # pyright: ignore[reportAssignmentType]
result: int = c.call_answer(1)  # type: ignore[func-returns-value, assignment]  # pyright: ignore[reportAssignmentType]
line: int = str(Command.quit())  # type: ignore[assignment]  # pyright: ignore[reportAssignmentType]
int(commands.ToneType.Dial)  # type: ignore[call-overload]  # pyright: ignore[reportArgumentType]

# Read-only attributes and classes that cannot be derived from.
c.command_tag = 3  # type: ignore[misc]  # pyright: ignore[reportAttributeAccessIssue]
Command.call_answer(1)._0 = Command.call_answer(2)._0  # type: ignore[misc]  # pyright: ignore[reportAttributeAccessIssue]


class Derived(Command.Quit):  # type: ignore[misc]  # pyright: ignore[reportGeneralTypeIssues]
    pass
