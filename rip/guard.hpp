// SPDX-License-Identifier: GPL-2.0-or-later
// A guard that outlives the command: however the command ends, SIGKILL
// included, it kills the rip's process groups, so that nothing a wrapper
// started is left ripping. It starts before any child, and reads a pipe
// whose writing end only the command holds, and each child until its
// exec; the pipe's end-of-file is the command's end.
#ifndef GUARD_HPP
#define GUARD_HPP

#include <cstring>

#include <sys/types.h>

// What the guard hears, a note of a fixed size, written at once: a
// child's group is the rip's (each child says so of its own, before its
// exec), or it is gone and may never be signalled again (the command
// says so while the keeper of the group's number, children.hpp, still
// keeps it the rip's).
enum class Said : char {
	rips = '+',
	gone = '-',
};

const size_t note_size = 8;

inline void write_note(char note[note_size], Said said, pid_t group)
{
	memset(note, 0, note_size);
	note[0] = static_cast<char>(said);
	memcpy(note + 4, &group, sizeof group);
}

// The groups that the guard kills at the command's end: the rip's, less
// those it heard are gone. A slot is free at 0.
struct Guarded {
	pid_t groups[2] = {0, 0};
};

inline void hear(Guarded *g, const char note[note_size])
{
	pid_t group;
	memcpy(&group, note + 4, sizeof group);
	if (group < 2)
		return;
	const bool rips = note[0] == static_cast<char>(Said::rips);
	if (!rips && note[0] != static_cast<char>(Said::gone))
		return;
	for (pid_t &slot : g->groups)
		if (slot == group) {
			slot = rips ? group : 0;
			return;
		}
	for (pid_t &slot : g->groups)
		if (rips && slot == 0) {
			slot = group;
			return;
		}
}

// Starts the guard, in a session of its own and holding no descriptor
// but its pipe's and hold; returns the pipe's writing end (close-on-exec)
// and the guard's PID in *pid, or -1 when it could not start.
int start_guard(pid_t *pid, int hold);

#endif
