// SPDX-License-Identifier: GPL-2.0-or-later
// The rip's two children, the ripper and the program, the command's
// helpers (the guard, guard.hpp, and a keeper of each child's group's
// number), and whatever their groups leave to the command: how they
// start, how their ends are told and reaped, and how the helpers end
// before the command does.
#ifndef CHILDREN_HPP
#define CHILDREN_HPP

#include <sys/types.h>

#include "clock.hpp"
#include "guard.hpp"

// A child that leads a process group of its own, which a wrapper's
// children share, in a session of its own, where it leaves a keeper: a
// process that holds the group's number, so that no process of the
// system can take it while the guard may signal it, whether the group
// is there or gone.
struct Child {
	pid_t pid = -1; // -1: never started
	bool ended = false;
	int status = 0;       // its wait status, once ended
	bool stopped = false; // signalled by the command before its end
};

// The command's helpers, for the ends that leave through exit(3).
struct Helpers {
	int guard = -1; // the guard's pipe (guard.hpp), or -1
	pid_t guard_pid = -1;
	int hold = -1;      // the writing end of the pipe that the keepers read
	int hold_read = -1; // its reading end, until both children have started
	pid_t keepers[2] = {-1, -1};
	Guarded told; // what the guard was told, for the command's own kills
};
extern Helpers helpers;

// Starts the guard and makes the pipe that the keepers read, before any
// child; ends them, in that order, and reaps them, whenever the command
// exits.
void start_helpers();

// Ends the guard (which kills what it was not told is gone), then, its
// kills done, the keepers, and reaps them all, within guard_wait_ms
// however they were left: a guard that has not ended by then (stopped,
// as by a debugger) gets SIGKILL, and the command kills what it was to
// kill; the keepers, SIGKILL at once. Once.
const ms_t guard_wait_ms = 200;
void end_helpers();

// Tells the guard that a group is the rip's, or gone, and notes it.
void tell_guard(Said said, pid_t group);

// Starts argv[0] as a shell starts a command, every signal at its default
// and none blocked; in a session of its own, where it leaves a keeper
// (out of the child's group before the child can exec), then tells the
// guard of its group; on in, out (with terminal, its controlling
// terminal) and err, with no other descriptor; killed when the command
// dies.
// Returns 0, or says why it could not and returns 127 (not found), 126
// (found but cannot be run) or 125 (a call before the exec failed), the
// failed child reaped and its group told gone.
int start_child(Child *child, char *const argv[], int in, int out, int err,
    bool terminal);

// What a reap found, besides the leaders' ends.
enum class Reaped {
	leaders, // the children and what their groups left, alone
	guard,   // the guard has ended
	keeper,  // a keeper has ended
};

// Reaps every child that has ended, whatever a wrapper left to the
// command among them, noting the leaders' ends in *ripper_ended and
// *program_ended; says whether a helper was among them.
Reaped reap_all(Child *ripper, Child *program, bool *ripper_ended,
    bool *program_ended);

// The status a shell would give: the exit status, or 128 + the signal.
int shell_status(int status);

#endif
