// SPDX-License-Identifier: GPL-2.0-or-later
#include "guard.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/wait.h>
#include <unistd.h>

#include "system.hpp"

void write_empty_note(char note[note_size], pid_t group)
{
	memset(note, 0, note_size);
	note[0] = '-';
	memcpy(note + 4, &group, sizeof group);
}

namespace {

// In a group of its own, so that no signal to the child's reaches it;
// with no controlling terminal (it is forked before the leader takes
// one); every signal that can be blocked blocked, so that the read is
// never interrupted; holding nothing but its pipe.
[[noreturn]] void guard(int from, pid_t group)
{
	sigset_t all;
	sigfillset(&all);
	sigprocmask(SIG_SETMASK, &all, nullptr);
	setpgid(0, 0);
	close_all_but(from);
	char note[note_size];
	if (read(from, note, sizeof note) == 0)
		signal_group(group, SIGKILL);
	_exit(0);
}

} // namespace

int start_guard(int from, int report)
{
	const pid_t group = getpid();
	int status = 0;
	const pid_t between = fork();
	if (between == 0) {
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
	if (between == -1 || waitpid(between, &status, 0) != between)
		return errno;
	return status == 0 ? 0 : EAGAIN;
}
