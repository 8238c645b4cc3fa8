// SPDX-License-Identifier: GPL-2.0-or-later
#include "guard.hpp"

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include "children.hpp"

namespace {

// Waits for the command's end, then SIGKILLs the groups that it did not
// say are gone: those are still there, so their numbers are theirs. Its
// read is never interrupted: the signals that the command takes stay
// blocked, and no other has a handler.
[[noreturn]] void guard(int from, Guarded g)
{
	setsid();
	if (dup2(from, 0) == 0)
		close_from(1);
	char said[16];
	ssize_t n;
	while ((n = read(0, said, sizeof said)) > 0)
		for (ssize_t i = 0; i < n; i++)
			hear(&g, said[i]);
	send(g.ripper_group, true, SIGKILL);
	send(g.program_group, true, SIGKILL);
	_exit(0);
}

} // namespace

int start_guard(pid_t ripper_group, pid_t program_group)
{
	int p[2];
	if (pipe2(p, O_CLOEXEC) == -1)
		return -1;
	pid_t pid = fork();
	if (pid == 0)
		guard(p[0], {ripper_group, program_group});
	close(p[0]);
	if (pid == -1) {
		close(p[1]);
		return -1;
	}
	return p[1];
}

void tell_guard(int guard, Group gone)
{
	const char c = static_cast<char>(gone);
	if (guard != -1 && write(guard, &c, 1) != 1)
		return; // a guard that is gone guards nothing
}
