// SPDX-License-Identifier: GPL-2.0-or-later
#include "children.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "guard.hpp"
#include "system.hpp"

namespace {

// The children started, for end_guards(); no forked child reads it.
Child *started[2];

// Why a child could not exec, through the exec-error pipe: the errno
// and the call that failed (nullptr: the exec).
struct Failure {
	int error;
	const char *call;
};

// In the child until its exec: a failed call is reported as a failed
// exec is, after the guard's PID (-1 for none).
[[noreturn]] void exec_child(char *const argv[], int in, int out, int err,
    bool terminal, pid_t parent, int report, int guard_pipe)
{
	Failure f = {0, nullptr};
	prctl(PR_SET_PDEATHSIG, SIGKILL);
	if (getppid() != parent)
		_exit(127);
	if (setsid() == -1)
		f = {errno, "setsid"};
	else if (const int error = start_guard(guard_pipe, report))
		f = {error, "fork"};
	const pid_t none = -1;
	if (f.error != 0 && write(report, &none, sizeof none) != sizeof none)
		_exit(126);
	if (f.error == 0 && terminal && ioctl(out, TIOCSCTTY, 0) == -1)
		f = {errno, "TIOCSCTTY"};
	for (int s = 1; s < NSIG; s++)
		signal(s, SIG_DFL);
	sigset_t no_signals;
	sigemptyset(&no_signals);
	sigprocmask(SIG_SETMASK, &no_signals, nullptr);
	if (f.error == 0 &&
	    (dup2(in, 0) == -1 || dup2(out, 1) == -1 || dup2(err, 2) == -1))
		f = {errno, "dup2"};
	// Nothing else of the command's, nor of what started it, but the
	// exec-error pipe, at 3.
	if (report != 3 && dup3(report, 3, O_CLOEXEC) == 3)
		report = 3;
	close_from(report + 1);
	if (f.error == 0) {
		execvp(argv[0], argv);
		f = {errno, nullptr};
	}
	if (write(report, &f, sizeof f) != sizeof f)
		_exit(126);
	_exit(127);
}

// Reaps pid if it ends by `by`, sleeping in sigtimedwait(2) for SIGCHLD.
bool reap_by(pid_t pid, ms_t by)
{
	sigset_t chld;
	sigemptyset(&chld);
	sigaddset(&chld, SIGCHLD);
	for (;;) {
		const pid_t got = waitpid(pid, nullptr, WNOHANG);
		if (got == pid || (got == -1 && errno != EINTR))
			return true;
		const ms_t now = now_ms();
		if (now >= by)
			return false;
		const timespec left = {static_cast<time_t>((by - now) / 1000),
		    static_cast<long>((by - now) % 1000 * 1000000)};
		sigtimedwait(&chld, nullptr, &left);
	}
}

} // namespace

int start_child(Child *child, char *const argv[], int in, int out, int err,
    bool terminal)
{
	int exec_error[2], guard[2];
	if (pipe2(exec_error, O_CLOEXEC) == -1 || pipe2(guard, O_CLOEXEC) == -1)
		fail("pipe");
	const pid_t parent = getpid();
	const pid_t pid = fork();
	if (pid == -1)
		fail("fork");
	if (pid == 0)
		exec_child(argv, in, out, err, terminal, parent, exec_error[1],
		    guard[0]);
	close(exec_error[1]);
	close(guard[0]);
	*child = {};
	child->pid = pid;
	child->empty = false;
	child->guard_pipe = guard[1];
	started[started[0] != nullptr] = child;
	// The guard's PID, then a failure; a successful exec closes the pipe
	// after the PID.
	Failure f = {0, nullptr};
	if (read(exec_error[0], &child->guard, sizeof(pid_t)) != sizeof(pid_t))
		child->guard = -1;
	if (read(exec_error[0], &f, sizeof f) != sizeof f)
		f.error = 0;
	close(exec_error[0]);
	if (f.error == 0)
		return 0;
	// A zombie, it holds its ID until it is reaped.
	siginfo_t info{};
	waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
	mark_empty(child, now_ms());
	waitpid(pid, nullptr, 0);
	child->pid = -1;
	if (f.call != nullptr) {
		fprintf(stderr, "%s: %s: %s: %s\n", self, argv[0], f.call,
		    strerror(f.error));
		return 125;
	}
	fprintf(stderr, "%s: %s: %s\n", self, argv[0], strerror(f.error));
	return f.error == ENOENT ? 127 : 126;
}

void mark_empty(Child *child, ms_t now)
{
	// "-", three zero bytes and the group's ID, written at once. A guard
	// that has ended guards nothing.
	char note[8] = {'-'};
	memcpy(note + 4, &child->pid, sizeof child->pid);
	if (write(child->guard_pipe, note, sizeof note) != sizeof note) {
	}
	close(child->guard_pipe);
	child->guard_pipe = -1;
	child->empty = true;
	child->empty_at = now;
	child->next_scan = never;
}

bool reap_zombies(Child *ripper, Child *program, bool *ripper_ended,
    bool *program_ended)
{
	bool guard_ended = false;
	int status;
	for (pid_t pid; (pid = waitpid(-1, &status, WNOHANG)) > 0;)
		for (Child *c : {ripper, program}) {
			if (pid == c->guard) {
				c->guard = -1;
				guard_ended = guard_ended || !c->empty;
			}
			if (pid == c->pid && !c->ended) {
				c->ended = true;
				c->status = status;
				*(c == ripper ? ripper_ended : program_ended) =
				    true;
			}
		}
	return guard_ended;
}

void end_guards()
{
	for (Child *c : started)
		if (c != nullptr && c->guard_pipe != -1) {
			close(c->guard_pipe);
			c->guard_pipe = -1;
		}
	const ms_t by = now_ms() + guard_wait_ms;
	for (Child *c : started) {
		if (c == nullptr || c->guard == -1 || reap_by(c->guard, by))
			continue;
		// Stopped, the guard still holds the group's ID.
		if (!c->empty)
			signal_group(c->pid, SIGKILL);
		kill(c->guard, SIGKILL);
		waitpid(c->guard, nullptr, 0);
		c->guard = -1;
	}
}

int shell_status(int status)
{
	return WIFSIGNALED(status) ? 128 + WTERMSIG(status)
	                           : WEXITSTATUS(status);
}
