#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
# leaves_a_member.py HOW DIR NOTE...: run by a ripper (or a program's
# wrapper) deaf to the hang-up that its group gets at the ripper's end,
# leaves in its group a member whose parent has left the group. It forks
# the member, which lets go of the terminal and its pipes, and ends as
# HOW says, writing DIR/member.end just before; then it takes a session
# of its own and lets go of them too. HOW is one of:
#   reaps       the member lives half a second; the parent reaps it,
#               which sends the command no SIGCHLD
#   never       likewise, but never reaped: a zombie in the group
#   threads     the member's main thread ends at once and another lives
#               1.5 seconds (ps shows Zl), deaf to SIGTERM; never reaped
#   term        the member lives until its group's SIGTERM, and half a
#               second after it; never reaped
#   undumpable  the member is not dumpable, as after a setgid exec, and
#               lives 1.5 seconds, deaf to SIGTERM; reaped, and the
#               parent exits
# The parent then execs NOTE... sleep 30 (the note of its start,
# tests/noted.cc), outside both groups.
import ctypes
import os
import signal
import sys
import threading
import time

PR_SET_DUMPABLE = 4


def end(folder):
    with open(os.path.join(folder, "member.end"), "w"):
        pass
    os._exit(0)


def member(how, folder):
    if how in ("threads", "undumpable"):
        # Past its group's SIGTERM at the rip's end.
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
    if how == "threads":
        threading.Thread(target=lambda: (time.sleep(1.5), end(folder))).start()
        # The main thread alone ends; ctypes lets go of the interpreter's
        # lock for the call.
        ctypes.CDLL(None).pthread_exit(None)
    if how == "term":
        signal.signal(signal.SIGTERM, lambda *_: (time.sleep(0.5), end(folder)))
        while True:
            signal.pause()
    if how == "undumpable":
        ctypes.CDLL(None).prctl(PR_SET_DUMPABLE, 0, 0, 0, 0)
        time.sleep(1.5)
    else:
        time.sleep(0.5)
    end(folder)


def main():
    how, folder = sys.argv[1], sys.argv[2]
    null = os.open("/dev/null", os.O_RDWR)
    child = os.fork()
    if child == 0:
        # No terminal's hang-up to wake the command at its end, and no
        # pipe of the rip's held.
        for fd in (0, 1, 2):
            os.dup2(null, fd)
        member(how, folder)
    os.setsid()
    for fd in (0, 1, 2):
        os.dup2(null, fd)
    if how in ("reaps", "undumpable"):
        os.waitpid(child, 0)
    if how == "undumpable":
        os._exit(0)
    note = sys.argv[3:]
    os.execvp(note[0], note + ["sleep", "30"])


if __name__ == "__main__":
    main()
