// SPDX-License-Identifier: GPL-2.0-or-later
// The ripper and the program, each a session leader with its guard
// (guard.hpp): their start, and the reaping of them and their orphans.
#ifndef CHILDREN_HPP
#define CHILDREN_HPP

#include <sys/types.h>

#include "clock.hpp"

struct Child {
	pid_t pid = -1;         // also its process group's and session's ID
	bool ended = false;     // reaped
	int status = 0;         // its wait status, once reaped
	bool signalled = false; // sent a signal by the command while it ran
	// Its group is empty, its leader reaped and no live process left: it
	// is never signalled again, and its ID may be another's.
	bool empty = true; // as is a child's that never started
	ms_t empty_at = never;
	ms_t next_scan = never; // of its members in /proc, while some live
	pid_t guard = -1;
	int guard_pipe = -1; // its writing end
};

// Starts argv[0] as a shell starts a command, every signal at its default
// and none blocked, in a session of its own with its guard, on in, out
// (with terminal, its controlling terminal) and err alone; killed when
// the command dies. Returns 0, or says why not and returns 127 (not
// found), 126 (cannot be run) or 125 (a call before the exec failed).
int start_child(Child *child, char *const argv[], int in, int out, int err,
    bool terminal);

// Tells the child's guard that its group is empty, and closes its pipe.
void mark_empty(Child *child, ms_t now);

// Reaps every zombie child, noting the leaders' in *ripper_ended and
// *program_ended; whether a guard ended before its group was empty.
bool reap_zombies(Child *ripper, Child *program, bool *ripper_ended,
    bool *program_ended);

// At exit(3): closes the guards' pipes, so that each kills its group
// unless it is empty, and reaps them within guard_wait_ms. One that has
// not ended (stopped, as by a debugger) gets SIGKILL, after the command
// has sent its group the SIGKILL that it was to send.
const ms_t guard_wait_ms = 200;
void end_guards();

// The status a shell would give: the exit status, or 128 + the signal.
int shell_status(int status);

#endif
