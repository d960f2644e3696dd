"""Reads the XML log of a memcheck run and sorts its errors: every invalid
access, use of an uninitialised value, bad free or overlap counts, wherever
it happened; a leak counts when the module's shared object is among the
frames of its allocation (the interpreter keeps much of its own memory until
the process ends, and its suppressions are in python.supp). Prints a summary;
exits 1 when anything counts, 2 when the log holds no finished run."""

import sys
import xml.etree.ElementTree as ElementTree
from collections import Counter

OURS = "pellacor"


def frames(error):
    for frame in error.iter("frame"):
        yield {field: (frame.findtext(field) or "") for field in ("obj", "fn", "dir", "file", "line")}


def describe(error):
    what = error.findtext("what") or error.findtext("xwhat/text") or error.findtext("kind")
    lines = [f"{error.findtext('kind')}: {what}"]
    for frame in list(frames(error))[:25]:
        place = f"{frame['file']}:{frame['line']}" if frame["file"] else frame["obj"]
        lines.append(f"    {frame['fn'] or '???'} ({place})")
    return "\n".join(lines)


def is_ours(error):
    return any(OURS in frame["obj"] for frame in frames(error))


def main(path):
    try:
        root = ElementTree.parse(path).getroot()
    except (OSError, ElementTree.ParseError) as problem:
        print(f"no memcheck log to read at {path}: {problem}")
        return 2
    if root.find("status/state") is None or not any(s.findtext("state") == "FINISHED" for s in root.iter("status")):
        print("memcheck did not finish its run")
        return 2
    errors = root.findall("error")
    counted, leaks_of_others = [], Counter()
    for error in errors:
        kind = error.findtext("kind")
        if kind.startswith("Leak_"):
            if is_ours(error):
                counted.append(error)
            else:
                leaks_of_others[kind] += 1
        else:
            counted.append(error)
    suppressed = sum(int(pair.findtext("count")) for pair in root.iter("pair"))
    print(f"memcheck: {len(errors)} errors reported, {suppressed} suppressed by python.supp")
    print(f"  leaks with no frame in {OURS}'s module (the interpreter's own): "
          + (", ".join(f"{count} {kind}" for kind, count in sorted(leaks_of_others.items())) or "none"))
    print(f"  errors that count (invalid accesses anywhere, leaks through {OURS}): {len(counted)}")
    for error in counted[:20]:
        print(describe(error))
    return 1 if counted else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
