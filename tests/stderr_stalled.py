#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
# stderr_stalled.py SECONDS COMMAND [ARG ...]: runs COMMAND with standard
# error a pipe of one page, full before COMMAND starts, that it reads
# only SECONDS later (or at COMMAND's end, if that comes first), as a
# front end that reads standard error after a while; then it copies
# what comes to its own standard error, to the end. It passes SIGTERM, SIGINT and SIGHUP on to COMMAND and exits as
# COMMAND did (128 + the signal that ended it).
import fcntl
import os
import signal
import sys
import time

F_SETPIPE_SZ = 1031


def main():
    seconds, command = float(sys.argv[1]), sys.argv[2:]
    r, w = os.pipe()
    fcntl.fcntl(w, F_SETPIPE_SZ, 4096)
    os.write(w, b"x" * 4095 + b"\n")
    child = os.fork()
    if child == 0:
        os.close(r)
        os.dup2(w, 2)
        os.close(w)
        os.execvp(command[0], command)
    os.close(w)
    for s in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(s, lambda signo, _: os.kill(child, signo))
    status = None
    end = time.monotonic() + seconds
    while status is None and time.monotonic() < end:
        ended, how = os.waitpid(child, os.WNOHANG)
        if ended == child:
            status = how
        time.sleep(0.02)
    while data := os.read(r, 65536):
        sys.stderr.buffer.write(data)
        sys.stderr.buffer.flush()
    if status is None:
        _, status = os.waitpid(child, 0)
    if os.WIFSIGNALED(status):
        return 128 + os.WTERMSIG(status)
    return os.WEXITSTATUS(status)


if __name__ == "__main__":
    sys.exit(main())
