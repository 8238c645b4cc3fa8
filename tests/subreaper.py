#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
# subreaper.py LEFT COMMAND [ARG ...]: a front end that is a child
# subreaper and waits for its own child alone, as some service managers
# and desktop launchers do. It runs COMMAND, passes SIGTERM, SIGINT and
# SIGHUP on to it, waits for it, and half a second after its end writes
# to the file LEFT what it was handed of COMMAND's and never reaps: its
# children's PIDs and states, a line each, nothing when none. It exits as
# COMMAND did (128 + the signal that ended it).
import ctypes
import os
import signal
import sys
import time

PR_SET_CHILD_SUBREAPER = 36


def main():
    left, command = sys.argv[1], sys.argv[2:]
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        sys.exit("subreaper.py: prctl: " + os.strerror(ctypes.get_errno()))
    child = os.fork()
    if child == 0:
        os.execvp(command[0], command)
    for s in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(s, lambda signo, _: os.kill(child, signo))
    _, status = os.waitpid(child, 0)
    time.sleep(0.5)
    me = os.getpid()
    with open("/proc/%d/task/%d/children" % (me, me)) as f:
        children = f.read().split()
    with open(left, "w") as f:
        for pid in children:
            try:
                with open("/proc/%s/stat" % pid) as stat:
                    f.write(pid + " " + stat.read().rsplit(") ", 1)[1][0] + "\n")
            except OSError:
                pass
    if os.WIFSIGNALED(status):
        return 128 + os.WTERMSIG(status)
    return os.WEXITSTATUS(status)


if __name__ == "__main__":
    sys.exit(main())
