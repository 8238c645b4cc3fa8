// SPDX-License-Identifier: GPL-2.0-or-later
// The rip's two children, the ripper and the program, each the leader of
// a process group in a session of its own with a guard (guard.hpp): how
// they start, how they and the orphans that the command inherits are
// reaped, and how the guards end before the command exits.
#ifndef CHILDREN_HPP
#define CHILDREN_HPP

#include <sys/types.h>

#include "clock.hpp"

struct Child {
	pid_t pid = -1;         // also its process group's and session's ID
	bool ended = false;     // reaped
	int status = 0;         // its wait status, once reaped
	bool signalled = false; // sent a signal by the command while it ran
	// Its group is empty: the leader reaped and no live process left in
	// it. From then on the group is never signalled, and its ID may be
	// another's. A child that never started has an empty group.
	bool empty = true;
	ms_t empty_at = never;
	ms_t next_scan = never; // of its members in /proc, while some live
	pid_t guard = -1;
	int guard_pipe = -1; // its writing end
};

// Starts argv[0] as a shell starts a command, every signal at its default
// and none blocked; in a session of its own, with its guard, on in, out
// (with terminal, its controlling terminal) and err, with no other
// descriptor; killed when the command dies. Returns 0, or says why it
// could not and returns 127 (not found), 126 (found but cannot be run) or
// 125 (a call before the exec failed), the child reaped and its group
// said empty.
int start_child(Child *child, char *const argv[], int in, int out, int err,
    bool terminal);

// Tells the child's guard that its group is empty, and closes its pipe.
void mark_empty(Child *child, ms_t now);

// Reaps every child that has ended, the orphans that the command
// inherits among them, noting the leaders' ends in *ripper_ended and
// *program_ended; returns whether a guard ended before its group was
// empty.
bool reap_zombies(Child *ripper, Child *program, bool *ripper_ended,
    bool *program_ended);

// At exit(3): closes the guards' pipes, so that each sends SIGKILL to its
// group unless it is empty, and reaps them within guard_wait_ms; a guard
// that has not ended by then (stopped, as by a debugger) gets SIGKILL,
// after the command has sent its group the SIGKILL that it was to send.
const ms_t guard_wait_ms = 200;
void end_guards();

// The status a shell would give: the exit status, or 128 + the signal.
int shell_status(int status);

#endif
