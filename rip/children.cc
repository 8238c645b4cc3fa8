// SPDX-License-Identifier: GPL-2.0-or-later
#include "children.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "guard.hpp"

const char *const self = "Tambelo_plugin-cdparanoia-rip";

void fail(const char *what)
{
	fprintf(stderr, "%s: %s: %s\n", self, what, strerror(errno));
	exit(125);
}

namespace {

// Closes the descriptors from first to last, ~0U the highest.
void close_between(unsigned first, unsigned last)
{
	if (first > last || close_range(first, last, 0) == 0)
		return;
	long most = sysconf(_SC_OPEN_MAX);
	for (long fd = first; fd < most && fd <= static_cast<long>(last); fd++)
		close(static_cast<int>(fd));
}

} // namespace

void close_from(int fd)
{
	close_between(static_cast<unsigned>(fd), ~0U);
}

void close_all_but(int a, int b)
{
	unsigned lo = static_cast<unsigned>(a < b ? a : b),
	         hi = static_cast<unsigned>(a < b ? b : a);
	if (lo > 0)
		close_between(0, lo - 1);
	if (hi > lo + 1)
		close_between(lo + 1, hi - 1);
	close_between(hi + 1, ~0U);
}

namespace {

// Why a child could not become what it runs, through the exec-error
// pipe: the error and the call that failed (nullptr: the exec).
struct Failure {
	int error;
	const char *call;
};

// The process that keeps a session's number: in the session, in a group
// of its own (so that no signal to the rip's group reaches it), with no
// controlling terminal (it is forked before the leader takes one), deaf
// to every signal that can be blocked, and holding nothing but `hold`,
// whose end is the end of the command and of its guard.
[[noreturn]] void keep_number(int hold)
{
	sigset_t all;
	sigfillset(&all);
	sigprocmask(SIG_SETMASK, &all, nullptr);
	setpgid(0, 0);
	close_all_but(hold, hold);
	char c;
	for (ssize_t n = 1; n != 0 && (n > 0 || errno == EINTR);)
		n = read(hold, &c, 1);
	_exit(0);
}

// Starts the keeper of the session's number as an orphan, which the
// command reaps: a child of the child's would be waited for by a leader
// that waits for all its children, as strace does.
Failure start_keeper(int hold)
{
	int status = 0;
	pid_t between = fork();
	if (between == 0) {
		pid_t keeper = fork();
		if (keeper == 0)
			keep_number(hold);
		_exit(keeper == -1 ? 1 : 0);
	}
	if (between == -1 || waitpid(between, &status, 0) != between)
		return {errno, "fork"};
	if (status != 0)
		return {EAGAIN, "fork"};
	return {0, nullptr};
}

// In the child, from fork to exec: a failed call is reported as a
// failed exec is. PR_SET_PDEATHSIG follows the thread that forked,
// which in this single-threaded command is the process.
[[noreturn]] void become(char *const argv[], int in, int out, int err,
    bool terminal, pid_t parent, int report, int guard, int hold)
{
	Failure f = {0, nullptr};
	prctl(PR_SET_PDEATHSIG, SIGKILL);
	if (getppid() != parent)
		_exit(127);
	if (setsid() == -1)
		f = {errno, "setsid"};
	else
		tell_guard(guard, Said::rips, getpid());
	if (f.error == 0)
		f = start_keeper(hold);
	if (f.error == 0 && terminal && ioctl(out, TIOCSCTTY, 0) == -1)
		f = {errno, "TIOCSCTTY"};
	for (int s = 1; s < NSIG; s++)
		signal(s, SIG_DFL);
	sigset_t none;
	sigemptyset(&none);
	sigprocmask(SIG_SETMASK, &none, nullptr);
	if (f.error == 0 &&
	    (dup2(in, 0) == -1 || dup2(out, 1) == -1 || dup2(err, 2) == -1))
		f = {errno, "dup2"};
	// Nothing else of the command's, nor of what started it, but the
	// pipe that reports a failed exec, at 3.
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

} // namespace

int start_child(Child *child, char *const argv[], int in, int out, int err,
    bool terminal, int guard, int hold)
{
	int exec_error[2];
	Failure f = {0, nullptr};
	if (pipe2(exec_error, O_CLOEXEC) == -1)
		fail("pipe");
	pid_t parent = getpid();
	pid_t pid = fork();
	if (pid == -1)
		fail("fork");
	if (pid == 0)
		become(argv, in, out, err, terminal, parent, exec_error[1],
		    guard, hold);
	close(exec_error[1]);
	// The exec closes the pipe unread when it succeeds.
	if (read(exec_error[0], &f, sizeof f) != sizeof f)
		f.error = 0;
	close(exec_error[0]);
	if (f.error == 0) {
		child->pid = pid;
		return 0;
	}
	// Its number stays its own until it is reaped.
	siginfo_t info{};
	waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
	tell_guard(guard, Said::gone, pid);
	waitpid(pid, nullptr, 0);
	if (f.call != nullptr) {
		fprintf(stderr, "%s: %s: %s: %s\n", self, argv[0], f.call,
		    strerror(f.error));
		return 126;
	}
	fprintf(stderr, "%s: %s: %s\n", self, argv[0], strerror(f.error));
	return f.error == ENOENT ? 127 : 126;
}

int signal_group(pid_t group, int signal)
{
	// kill(2) reads 0 as the caller's own group, -1 as every process it
	// may signal and 1 as init: a number that is not a child's, by a
	// fault or a failed start, must never turn into one of them.
	if (group < 2) {
		errno = ESRCH;
		return -1;
	}
	return kill(-group, signal);
}

bool members_left(pid_t group)
{
	return signal_group(group, 0) == 0 || errno != ESRCH;
}

bool reap_all(Child *ripper, Child *program, pid_t guard, bool *ripper_ended,
    bool *program_ended)
{
	bool guard_ended = false;
	int status;
	for (pid_t pid; (pid = waitpid(-1, &status, WNOHANG)) > 0;) {
		guard_ended = guard_ended || pid == guard;
		for (Child *c : {ripper, program})
			if (pid == c->pid && !c->ended) {
				c->ended = true;
				c->status = status;
				*(c == ripper ? ripper_ended : program_ended) =
				    true;
			}
	}
	return guard_ended;
}

int shell_status(int status)
{
	return WIFSIGNALED(status) ? 128 + WTERMSIG(status)
	                           : WEXITSTATUS(status);
}
