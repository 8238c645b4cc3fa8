#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
# leaves_a_member.py reaps|never DIR NOTE...: run by a ripper deaf to the
# hang-up that its group gets at the ripper's end, leaves in
# its group a member whose parent has left the group. It forks the
# member, which lets go of the terminal, lives half a second, writes
# DIR/member.end and exits; then it
# takes a session of its own and lets go of the terminal. With "reaps"
# it reaps the member, which sends the ripper's command no SIGCHLD; with
# "never" it never does, and the member stays a zombie in the group. It
# then execs NOTE... sleep 30 (the note of its start, tests/noted.cc),
# outside both groups.
import os
import sys
import time


def main():
    how, folder = sys.argv[1], sys.argv[2]
    null = os.open("/dev/null", os.O_RDWR)
    member = os.fork()
    if member == 0:
        # No terminal's hang-up to wake the command at its end.
        for fd in (0, 1, 2):
            os.dup2(null, fd)
        time.sleep(0.5)
        with open(os.path.join(folder, "member.end"), "w"):
            pass
        os._exit(0)
    os.setsid()
    for fd in (0, 1, 2):
        os.dup2(null, fd)
    if how == "reaps":
        os.waitpid(member, 0)
    note = sys.argv[3:]
    os.execvp(note[0], note + ["sleep", "30"])


if __name__ == "__main__":
    main()
