// SPDX-License-Identifier: GPL-2.0-or-later
#include "guard.hpp"

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include "system.hpp"

namespace {

// Waits for the command's end, then SIGKILLs the groups that it did not
// say are gone: those are still there, so their numbers are theirs. Its
// read is never interrupted: the signals that the command takes stay
// blocked, and no other has a handler. It keeps its pipe where it is,
// and `hold`, the writing end of the pipe whose end lets the children's
// sessions' numbers go (children.hpp): it goes with the guard, after
// its kills, and the command closes its own once it has reaped the
// guard. It closes every other descriptor.
[[noreturn]] void guard(int from, int hold)
{
	setsid();
	close_all_but(from, hold);
	Guarded g;
	char notes[16 * note_size];
	size_t held = 0;
	ssize_t n;
	while ((n = read(from, notes + held, sizeof notes - held)) > 0) {
		held += static_cast<size_t>(n);
		size_t at = 0;
		for (; held - at >= note_size; at += note_size)
			hear(&g, notes + at);
		memmove(notes, notes + at, held - at);
		held -= at;
	}
	for (pid_t group : g.groups)
		signal_group(group, SIGKILL);
	_exit(0);
}

} // namespace

int start_guard(pid_t *pid, int hold)
{
	int p[2];
	if (pipe2(p, O_CLOEXEC) == -1)
		return -1;
	*pid = fork();
	if (*pid == 0)
		guard(p[0], hold);
	close(p[0]);
	if (*pid == -1) {
		close(p[1]);
		return -1;
	}
	return p[1];
}
