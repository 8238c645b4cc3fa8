// SPDX-License-Identifier: GPL-2.0-or-later
#include "guard.hpp"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include "children.hpp"

namespace {

// Waits for the command's end, then SIGKILLs the groups that it did not
// say are gone: those are still there, so their numbers are theirs.
[[noreturn]] void guard(int from, pid_t ripper_group, pid_t program_group)
{
	setsid();
	if (dup2(from, 0) == 0)
		close_from(1);
	char c;
	for (;;) {
		ssize_t n = read(0, &c, 1);
		if (n == 1 && c == static_cast<char>(Group::ripper))
			ripper_group = -1;
		else if (n == 1 && c == static_cast<char>(Group::program))
			program_group = -1;
		else if (n == 0 || (n == -1 && errno != EINTR))
			break;
	}
	send(ripper_group, true, SIGKILL);
	send(program_group, true, SIGKILL);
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
		guard(p[0], ripper_group, program_group);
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
