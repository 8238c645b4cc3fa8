#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
# A front end in Python's standard library: rips a track through
# Tambelo_plugin-cdparanoia-rip and shows how far it is.
#
#   rip.py BEGINNING LENGTH RIPPER [ARG ...]
#
# Prints each percentage as it comes, then "done", "cancelled" or
# "failed", all on standard output; the command's words go to standard
# error as they come, for the user to read. SIGINT or SIGTERM cancels the
# rip. Exits with the command's status.
#
# The command runs in a process group of its own: a Ctrl-C at the
# terminal reaches this front end alone, which cancels the rip with one
# SIGTERM to the command; in one group, the command would hear the
# Ctrl-C too and take the SIGTERM as a second signal, which kills the rip
# at once, before the ripper's own SIGTERM handler can run.
import locale
import os
import signal
import subprocess
import sys
import threading

BAR = 30


def take_line(pending):
    """The line at the start of pending, as report_line.h takes it: its
    length and fraction, length 0 while only its beginning is there, -1
    when it is no line. A line is "[P <number> "<bar>"]\\n", framed by its
    length, never split at a line feed, which the bar may hold. The bar
    is 30 bytes, or fewer when a zero byte cut it short: its end is the
    first quote, bracket and line feed that the next line's "[P " or the
    end of what has come follows."""
    if not b"[P ".startswith(pending[:3]):
        return -1, None
    space = pending.find(b" ", 3)
    digits = (space if space != -1 else len(pending)) - 3
    if digits >= 32:
        return -1, None
    bar = 3 + digits + 2
    if len(pending) < 3 or space == -1 or len(pending) < bar:
        return 0, None
    if pending[bar - 1:bar] != b'"':
        return -1, None
    end = -1
    for k in range(BAR):
        if bar + k + 3 > len(pending):
            break
        if pending[bar + k:bar + k + 1] == b"\0":
            return -1, None
        after = pending[bar + k + 3:bar + k + 6]
        if pending[bar + k:bar + k + 3] == b'"]\n' and \
                b"[P ".startswith(after):
            end = bar + k + 3
            break
    if end == -1:
        if len(pending) < bar + BAR + 3:
            return 0, None
        if b"\0" in pending[bar:bar + BAR] or \
                pending[bar + BAR:bar + BAR + 3] != b'"]\n':
            return -1, None
        end = bar + BAR + 3
    try:  # float() reads a point in every locale; locale.atof() would not
        return end, float(pending[3:space])
    except ValueError:
        return -1, None


def take_lines(pending):
    """The fractions of the whole lines at the start of pending, a byte
    that starts no line passed over, and what is left."""
    fractions = []
    while pending:
        length, fraction = take_line(pending)
        if length == 0:
            break
        if length > 0:
            fractions.append(fraction)
        pending = pending[max(length, 1):]
    return fractions, pending


def show(fraction):
    """A percentage, as the user's locale writes a number."""
    print(locale.format_string("%.1f%%", 100 * fraction), flush=True)


def show_words(pipe):
    """The command's words as they come, whole: to be shown, never
    taken apart."""
    while data := os.read(pipe.fileno(), 4096):
        sys.stderr.buffer.write(data)  # whole, however the writes fall
        sys.stderr.buffer.flush()


def main():
    locale.setlocale(locale.LC_ALL, "")  # as a desktop program does
    rip = None
    cancelled = []

    def cancel(*_):
        cancelled.append(True)
        if rip is not None:
            rip.terminate()  # one SIGTERM: the command ends the whole rip

    # Before the command starts, so that no cancel is lost.
    for s in (signal.SIGINT, signal.SIGTERM):
        signal.signal(s, cancel)
    group = {"process_group": 0} if sys.version_info >= (3, 11) \
        else {"preexec_fn": os.setpgrp}
    rip = subprocess.Popen(["Tambelo_plugin-cdparanoia-rip"] + sys.argv[1:],
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, **group)
    if cancelled:
        rip.terminate()
    words = threading.Thread(target=show_words, args=(rip.stderr,))
    words.start()
    pending = b""
    while chunk := rip.stdout.read1(4096):
        fractions, pending = take_lines(pending + chunk)
        for f in fractions:
            if f == f:  # a number, inf clamped; nan is none
                show(min(max(f, 0.0), 1.0))
    words.join()
    status = rip.wait()
    if status == 0:
        show(1.0)  # the ripper's exit 0: the whole track, cancelled or not
        print("done")
    elif cancelled:
        print("cancelled")
    else:
        print("failed")
    return status if status >= 0 else 128 - status


if __name__ == "__main__":
    sys.exit(main())
