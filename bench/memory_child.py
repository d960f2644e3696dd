"""Bytes per live command object, measured in a fresh process so that no
memory freed by an earlier measurement is reused.

    python memory_child.py CASE COUNT

Prints JSON: per object, the growth of the resident set ("rss": the real
footprint, allocator rounding and pool headers included), of what glibc's
malloc has handed out ("malloc": the native heap, where std::string buffers
and objects above pymalloc's 512-byte limit go), and, in a second pass, of
what tracemalloc saw the Python allocators hand out ("tracemalloc").
"""

import ctypes
import gc
import json
import os
import sys
import tracemalloc
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import reference  # noqa: E402

from pellacor import commands  # noqa: E402

ADDRESSES = [str(100 + i) for i in range(100)]
PATHS = [f"prompts/welcome-message-{i:02d}.wav" for i in range(100)]  # past the short-string size


class CallMakeSlots:
    """A plain-Python object with CallMake's fields, for the memory targets."""

    __slots__ = ("resource_id", "address", "timeout", "caller_number", "caller_name", "privacy", "screen")

    def __init__(self, resource_id, address, timeout, caller_number, caller_name, privacy, screen):
        self.resource_id = resource_id
        self.address = address
        self.timeout = timeout
        self.caller_number = caller_number
        self.caller_name = caller_name
        self.privacy = privacy
        self.screen = screen


class AudioSendSlots:
    """A plain-Python object with AudioSend's fields, for the memory targets."""

    __slots__ = ("source_resource_id", "sink_resource_id", "source_channel", "sink_channel", "volume", "auto_gain",
                 "auto_gain_resolution", "auto_gain_rise_time", "auto_gain_fall_time", "auto_gain_kill_time")

    def __init__(self, *values):
        for name, value in zip(self.__slots__, values):
            setattr(self, name, value)


AUDIO_SEND = (3, 4, 0, 1, -12, True, 100, 20, 200, 1000)

CASES = {
    "pellacor call_make": lambda i: commands.Command.call_make(i % 256, ADDRESSES[i % 100], None, None, None,
                                                               None, None),
    "pellacor play_file": lambda i: commands.Command.play_file(i % 256, PATHS[i % 100],
                                                               commands.AudioFormatType.WAV, 8000,
                                                               commands.Channels.Mono, None, None),
    "pellacor audio_send": lambda i: commands.Command.audio_send(i % 256, *AUDIO_SEND[1:]),
    # The same fields in plain-Python objects with __slots__, sharing the
    # texts and small ints that the pellacor commands copy.
    "slots call_make": lambda i: CallMakeSlots(i % 256, ADDRESSES[i % 100], 30000, None, None, 0, 1),
    "slots audio_send": lambda i: AudioSendSlots(i % 256, *AUDIO_SEND[1:]),
    "reference call_make": lambda i: reference.Command.call_make(i % 256, ADDRESSES[i % 100], None, None, None,
                                                                 None, None),
    "reference play_file": lambda i: reference.Command.play_file(i % 256, PATHS[i % 100],
                                                                 reference.AudioFormatType.WAV, 8000,
                                                                 reference.Channels.Mono, None, None),
}


class MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in (
        "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
        "keepcost")]


_libc = ctypes.CDLL(None)
_libc.mallinfo2.restype = MallInfo2


def malloc_in_use():
    info = _libc.mallinfo2()
    return info.uordblks + info.hblkhd


def resident():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def main():
    build = CASES[sys.argv[1]]
    count = int(sys.argv[2])
    holder = [None] * count
    build(0)  # the classes and constants exist before measuring
    gc.collect()
    before_rss, before_malloc = resident(), malloc_in_use()
    for i in range(count):
        holder[i] = build(i)
    rss = (resident() - before_rss) / count
    in_malloc = (malloc_in_use() - before_malloc) / count
    sample = holder[0]
    size = sys.getsizeof(sample)
    holder = [None] * count
    gc.collect()
    tracemalloc.start()
    before = tracemalloc.get_traced_memory()[0]
    for i in range(count):
        holder[i] = build(i)
    traced = (tracemalloc.get_traced_memory()[0] - before) / count
    tracemalloc.stop()
    print(json.dumps({"rss": rss, "malloc": in_malloc, "tracemalloc": traced, "getsizeof": size}))


if __name__ == "__main__":
    main()
