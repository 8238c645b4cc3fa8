// SPDX-License-Identifier: GPL-2.0-or-later
#include "guard.hpp"

#include <cerrno>
#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

#include "system.hpp"

namespace {

// In a group of its own, with no controlling terminal (it is forked
// before the leader takes one), every signal blocked, its pipe on 0 and
// no other descriptor.
[[noreturn]] void guard(int from, pid_t group)
{
	sigset_t all;
	sigfillset(&all);
	sigprocmask(SIG_SETMASK, &all, nullptr);
	setpgid(0, 0);
	dup2(from, 0);
	close_from(1);
	char note[8];
	if (read(0, note, sizeof note) == 0)
		signal_group(group, SIGKILL);
	_exit(0);
}

} // namespace

int start_guard(int from, int report)
{
	const pid_t group = getpid();
	int status = 0;
	const pid_t intermediate = fork();
	if (intermediate == 0) {
		const pid_t pid = fork();
		if (pid == 0)
			guard(from, group);
		if (pid != -1) {
			setpgid(pid, pid);
			if (write(report, &pid, sizeof pid) != sizeof pid)
				_exit(1);
		}
		_exit(pid == -1 ? 1 : 0);
	}
	if (intermediate == -1 ||
	    waitpid(intermediate, &status, 0) != intermediate)
		return errno;
	return status == 0 ? 0 : EAGAIN;
}
