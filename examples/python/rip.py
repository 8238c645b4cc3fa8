#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
# A front end in Python's standard library: rips a track through
# Tambelo_plugin-cdparanoia-rip and shows how far it is.
#
#   rip.py BEGINNING LENGTH RIPPER [ARG ...]
#
# Prints each percentage as it comes, then "done", "cancelled" or
# "failed: " and the ripper's words. SIGINT or SIGTERM cancels the rip.
# Exits with the command's status.
import locale
import signal
import subprocess
import sys

BAR = 30


def take_lines(pending):
    """The fractions of the whole lines at the start of pending, and what
    is left. A line is "[P <number> "<30 bytes>"]\\n"; the bar may hold a
    line feed, so the line is framed by its length, not split at one."""
    fractions = []
    while len(pending) >= 3:
        if not pending.startswith(b"[P "):
            pending = pending[1:]
            continue
        space = pending.find(b" ", 3)
        if space == -1 or len(pending) < space + 2 + BAR + 3:
            break
        # float() reads a point in every locale; locale.atof() would not.
        fractions.append(float(pending[3:space]))
        pending = pending[space + 2 + BAR + 3:]
    return fractions, pending


def show(fraction):
    """A percentage, as the user's locale writes a number."""
    print(locale.format_string("%.1f%%", 100 * fraction), flush=True)


def main():
    locale.setlocale(locale.LC_ALL, "")  # as a desktop program does
    rip = subprocess.Popen(["Tambelo_plugin-cdparanoia-rip"] + sys.argv[1:],
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE)
    cancelled = []

    def cancel(*_):
        cancelled.append(True)
        rip.terminate()  # the command ends the whole rip

    for s in (signal.SIGINT, signal.SIGTERM):
        signal.signal(s, cancel)
    pending = b""
    while chunk := rip.stdout.read1(4096):
        fractions, pending = take_lines(pending + chunk)
        for f in fractions:
            if f == f:  # a number
                show(min(max(f, 0.0), 1.0))
    errors = rip.stderr.read().decode(errors="replace").splitlines()
    status = rip.wait()
    if status == 0:
        show(1.0)  # the ripper's exit 0: the whole track
        print("done")
    elif cancelled:
        print("cancelled")
    else:
        words = errors[0] if errors else f"status {status}"
        print("failed: " + words.split(": ", 1)[-1], file=sys.stderr)
    return status if status >= 0 else 128 - status


if __name__ == "__main__":
    sys.exit(main())
