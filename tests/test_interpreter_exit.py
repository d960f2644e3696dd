"""A program whose daemon thread is inside a module call, with the
interpreter lock let go by Python code of the program's, ends with its own
exit status. The interpreter ends such a thread (pthread_exit) when it asks
for the lock again, and that unwind runs through the module's frames.

In each child the daemon thread waits, lock released, until the interpreter
has begun to end: standard output's last flush then wakes it, so that it
asks for the lock then, and waits until it has slept again for good (or is
gone) before the process may end. print_details lets the lock go itself,
while it waits for a full standard output: the last flush drains it.
"""

import os
import subprocess
import sys

import pytest

from messages import ALREADY_MUTABLY_BORROWED

RUNS = 8

pytestmark = pytest.mark.skipif(
    "libasan" in os.environ.get("LD_PRELOAD", ""),
    reason="AddressSanitizer cannot follow a forced unwind that starts in the uninstrumented interpreter: the "
           "frames it leaves stay poisoned, and the sanitizer's own unpoisoning (sigaltstack) then reports them")

CHILD = r"""
import gc, os, select, socket, sys, threading
import pellacor
from pellacor import client, commands

wake_read, wake_write = os.pipe()
entered = threading.Event()
native_id = []
real_stdout = os.dup(1)
full_stdout = []  # the read end of the pipe that descriptor 1 becomes, once it is full
in_the_module = []  # set when the daemon threads wait in the module, for the system or their turn
listener = socket.create_server(("127.0.0.1", 0))
peer = []


def block():
    # Lets go of the interpreter lock until the interpreter is ending.
    native_id.append(threading.get_native_id())
    entered.set()
    os.read(wake_read, 1)


class Blocking:
    def __index__(self):
        block()
        return 7


class Garbage:
    def __init__(self):
        self.cycle = self  # freed only by a collection

    def __del__(self):
        block()


class Collecting:
    def __index__(self):
        Garbage()
        gc.collect()
        return 7


class Emptying:
    def __index__(self):
        # Python code can reach the keyword arguments of the call it runs in
        # and empty them: the module then holds the only references.
        for referrer in gc.get_referrers(self):
            if isinstance(referrer, dict) and "password" in referrer:
                referrer.clear()
        return 7


class EmptyingAndBlocking(Emptying):
    def __index__(self):
        number = super().__index__()
        block()
        return number


class LoudText(str):
    def __del__(self):
        os.write(1, b"released\n")


class BlockingText(str):
    def __del__(self):
        block()


def keywords(control_port, password):
    return {"server": "127.0.0.1", "control_port": control_port, "transport_channel_port": None,
            "username": None, "password": password}


def print_details_into_a_full_pipe():
    native_id.append(threading.get_native_id())
    read_end, write_end = os.pipe()
    os.set_blocking(write_end, False)
    try:
        while True:
            os.write(write_end, b"." * 4096)
    except BlockingIOError:
        os.set_blocking(write_end, True)
    os.dup2(write_end, 1)
    full_stdout.append(read_end)
    entered.set()
    lent.print_details()


def in_system_call(thread_id, *numbers):
    with open(f"/proc/self/task/{thread_id}/syscall") as syscall:
        return syscall.read().split()[0] in numbers


def in_write(thread_id):
    return in_system_call(thread_id, "1", "20")  # write, writev


def sleeps_in(thread_id, kernel_wait):
    with open(f"/proc/self/task/{thread_id}/wchan") as wchan:
        return kernel_wait in wchan.read()


def send_to_a_peer_that_reads_nothing(started=entered):
    native_id.append(threading.get_native_id())
    lent.connect()
    peer.append(listener.accept()[0])
    started.set()
    lent.send_raw_command("b" * (64 << 20))


def wait_for_the_turn_of_a_send():
    sending = threading.Event()
    threading.Thread(target=send_to_a_peer_that_reads_nothing, args=(sending,), daemon=True).start()
    sending.wait()
    while not sleeps_in(native_id[0], "poll"):
        os.sched_yield()
    native_id.append(threading.get_native_id())
    entered.set()
    lent.get_version()


lent = client.PellacorClient("127.0.0.1", listener.getsockname()[1], None, None, None)
CALLS = {
    "print_details": print_details_into_a_full_pipe,
    "static constructor": lambda: commands.Command.resource_delete(Blocking()),
    "sum_as_string": lambda: pellacor.sum_as_string(1, Blocking()),
    "client constructor": lambda: client.PellacorClient("127.0.0.1", Blocking(), None, None, None),
    "client constructor, its keywords emptied": lambda: client.PellacorClient(
        **keywords(EmptyingAndBlocking(), LoudText("secret"))),
    "release of the last reference": lambda: client.PellacorClient(**keywords(Emptying(), BlockingText("secret"))),
    "client method": lambda: lent.resource_delete(Blocking()),
    "collection": lambda: commands.Command.resource_delete(Collecting()),
    "send waiting for the socket": lambda: (in_the_module.append(1), send_to_a_peer_that_reads_nothing()),
    "call waiting for the turn of a send": lambda: (in_the_module.append(2), wait_for_the_turn_of_a_send()),
}


class WakeAtExit:
    # Standard output, flushed again once the interpreter has begun to end:
    # then wakes the daemon thread, waits until it has taken the byte and
    # sleeps again (parked) or is gone, and says so.
    def write(self, text):
        return len(text)

    def flush(self, os=os, select=select.select, finalizing=sys.is_finalizing, wake_read=wake_read,
              wake_write=wake_write, native_id=native_id, lent=lent, full_stdout=full_stdout,
              real_stdout=real_stdout, in_the_module=in_the_module, in_system_call=in_system_call):
        if not finalizing():
            return
        if in_the_module:
            # Each thread asks for the lock at the end of a slice of its wait,
            # and is parked (pause) once the interpreter has ended it.
            for thread_id in native_id:
                while True:
                    try:
                        if in_system_call(thread_id, "34"):
                            break
                    except FileNotFoundError:
                        break
                    os.sched_yield()
            return os.write(real_stdout, b"woken; command_tag: " + str(lent.command_tag).encode() + b"\n")
        if full_stdout:
            drained = b""
            while b"PellacorClient(" not in drained:
                drained += os.read(full_stdout[0], 65536)
        else:
            os.write(wake_write, b"x")
            while select([wake_read], [], [], 0)[0]:
                os.sched_yield()
        while True:
            try:
                fd = os.open(f"/proc/self/task/{native_id[0]}/stat", os.O_RDONLY)
            except FileNotFoundError:
                break
            state = os.read(fd, 4096).rsplit(b")", 1)[1].split()[0]
            os.close(fd)
            if state == b"S":
                break
            os.sched_yield()
        try:
            tag = str(lent.command_tag)
        except RuntimeError as error:
            tag = str(error)
        os.write(real_stdout, b"woken; command_tag: " + tag.encode() + b"\n")


threading.Thread(target=CALLS[sys.argv[1]], daemon=True).start()
entered.wait()
while full_stdout and not in_write(native_id[0]):
    os.sched_yield()
while in_the_module and not (sleeps_in(native_id[0], "poll")
                             and (in_the_module[0] == 1 or sleeps_in(native_id[-1], "futex"))):
    os.sched_yield()
sys.stdout = WakeAtExit()
"""


@pytest.mark.parametrize("path", ["static constructor", "sum_as_string", "client constructor",
                                  "client constructor, its keywords emptied", "client method", "collection",
                                  "release of the last reference", "print_details", "send waiting for the socket",
                                  "call waiting for the turn of a send"])
def test_daemon_thread_inside_a_call_at_exit(path):
    """Exit status 0, the script's own. The references that the module held
    in the thread were not released without the lock, and the client that
    it had borrowed stays lent."""
    children = [subprocess.Popen([sys.executable, "-c", CHILD, path], stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE) for _ in range(RUNS)]
    try:
        outcomes = [(*child.communicate(timeout=30), child.returncode) for child in children]
    finally:
        for child in children:
            child.kill()
            child.wait()
    tag = ALREADY_MUTABLY_BORROWED if path == "client method" else "0"
    for stdout, stderr, status in outcomes:
        assert (status, stdout.decode()) == (0, f"woken; command_tag: {tag}\n"), stderr.decode(errors="replace")
