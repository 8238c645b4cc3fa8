#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
# start_with_pipes.py [--thread] [--stdin-null] COMMAND [ARG ...]: starts
# COMMAND as a toolkit's process class starts it (QProcess, GSubprocess,
# Popen): pipes on 0, 1 and 2, the input pipe left open and never
# written. It copies the command's output and errors to its own as they
# come and exits with the command's status as a shell gives it. With
# --thread the command is started from a thread that ends at once, as a
# GTask or a worker QThread starts one; with --stdin-null its input is
# /dev/null.
import os
import subprocess
import sys
import threading


def copy(source, to):
    while True:
        data = os.read(source.fileno(), 4096)
        if not data:
            return
        os.write(to, data)


def main():
    args = sys.argv[1:]
    in_thread = stdin_null = False
    while args and args[0] in ("--thread", "--stdin-null"):
        in_thread = in_thread or args[0] == "--thread"
        stdin_null = stdin_null or args[0] == "--stdin-null"
        args = args[1:]
    started = []

    def start():
        started.append(subprocess.Popen(
            args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            stdin=subprocess.DEVNULL if stdin_null else subprocess.PIPE))

    if in_thread:
        starter = threading.Thread(target=start)
        starter.start()
        starter.join()
    else:
        start()
    child = started[0]
    errors = threading.Thread(target=copy, args=(child.stderr, 2))
    errors.start()
    copy(child.stdout, 1)
    errors.join()
    status = child.wait()
    return 128 - status if status < 0 else status


if __name__ == "__main__":
    sys.exit(main())
