// SPDX-License-Identifier: GPL-2.0-or-later
// The rip's two children, the ripper and the program, and whatever their
// groups leave to the command: how they start, how they are signalled,
// and how their ends are told and reaped.
#ifndef CHILDREN_HPP
#define CHILDREN_HPP

#include <sys/types.h>

extern const char *const self; // the command's name, before its words

// A child that leads a process group of its own, which a wrapper's
// children share, in a session of its own, where it leaves a process
// that keeps the group's number: a number that no process of the
// system can take while the command lives, whether the group is there
// or gone.
struct Child {
	pid_t pid = -1; // -1: never started
	bool ended = false;
	int status = 0;       // its wait status, once ended
	bool stopped = false; // signalled by the command before its end
};

// Says "self: what: the error of errno" and exits with 125.
[[noreturn]] void fail(const char *what);

// Closes every descriptor from fd on.
void close_from(int fd);

// Closes every descriptor but a and b.
void close_all_but(int a, int b);

// Starts argv[0] as a shell starts a command, every signal at its default
// and none blocked; in a session of its own, whose group it tells the
// guard of (guard.hpp) before its exec, and where it leaves a process
// that reads `hold` and ends at its end, keeping the session's number;
// on in, out (with terminal, its controlling terminal) and err, with no
// other descriptor; killed when the command dies.
// Returns 0, or says why it could not and returns 127 (not found) or
// 126, the failed child reaped and its group told gone.
int start_child(Child *child, char *const argv[], int in, int out, int err,
    bool terminal, int guard, int hold);

// kill(2) of the process group `group`; the signal 0 asks whether it is
// there. Returns kill's result.
int signal_group(pid_t group, int signal);

// Whether any process of the group is left, a member that the command
// may not signal among them. Zombies count: the command reaps its own
// first.
bool members_left(pid_t group);

// Reaps every child that has ended, whatever a wrapper left to the
// command among them, noting the leaders' ends; returns whether the
// guard was among them. *ripper_ended and *program_ended say whether
// either leader ended now.
bool reap_all(Child *ripper, Child *program, pid_t guard, bool *ripper_ended,
    bool *program_ended);

// The status a shell would give: the exit status, or 128 + the signal.
int shell_status(int status);

#endif
