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

// The groups that the guard kills at the command's end: each until it
// hears that it is gone, when it becomes -1, which no kill reaches.
struct Guarded {
	pid_t ripper_group, program_group;
};

inline void hear(Guarded *g, char said)
{
	if (said == static_cast<char>(Group::ripper))
		g->ripper_group = -1;
	else if (said == static_cast<char>(Group::program))
		g->program_group = -1;
}

// Starts the guard of the two groups (below 2: none), in a session of
// its own and holding no descriptor but its pipe's; returns the pipe's
// writing end, or -1 when it could not start.
int start_guard(pid_t ripper_group, pid_t program_group);

// Tells the guard that a group is gone.
void tell_guard(int guard, Group gone);

#endif
