// SPDX-License-Identifier: GPL-2.0-or-later
// A guard that outlives the command: however the command ends, SIGKILL
// included, it kills both children's process groups, so that nothing a
// wrapper started is left ripping. It reads a pipe whose writing end
// only the command holds; its end-of-file is the command's end.
#ifndef GUARD_HPP
#define GUARD_HPP

#include <sys/types.h>

// Which group the guard is told is gone, and must never signal.
enum class Group : char {
	ripper = 'r',
	program = 'p',
};

// Starts the guard of the two groups (below 2: none), in a session of
// its own and holding no descriptor but its pipe's; returns the pipe's
// writing end, or -1 when it could not start.
int start_guard(pid_t ripper_group, pid_t program_group);

// Tells the guard that a group is gone.
void tell_guard(int guard, Group gone);

#endif
