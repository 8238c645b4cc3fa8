// SPDX-License-Identifier: GPL-2.0-or-later
#include "children.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

const char *const self = "Tambelo_plugin-cdparanoia-rip";

void fail(const char *what)
{
	fprintf(stderr, "%s: %s: %s\n", self, what, strerror(errno));
	exit(125);
}

void close_from(int fd)
{
	if (close_range(static_cast<unsigned>(fd), ~0U, 0) == 0)
		return;
	for (long last = sysconf(_SC_OPEN_MAX); fd < last; fd++)
		close(fd);
}

// In the child, from fork to exec. PR_SET_PDEATHSIG follows the thread
// that forked, which in this single-threaded command is the process.
static void become(char *const argv[], int in, int out, int err, bool terminal,
    pid_t parent, int report)
{
	prctl(PR_SET_PDEATHSIG, SIGKILL);
	if (getppid() != parent)
		_exit(127);
	setsid();
	if (terminal)
		ioctl(out, TIOCSCTTY, 0);
	for (int s = 1; s < NSIG; s++)
		signal(s, SIG_DFL);
	sigset_t none;
	sigemptyset(&none);
	sigprocmask(SIG_SETMASK, &none, nullptr);
	dup2(in, 0);
	dup2(out, 1);
	dup2(err, 2);
	// Nothing else of the command's, nor of what started it, but the
	// pipe that reports a failed exec, at 3.
	if (report != 3 && dup3(report, 3, O_CLOEXEC) == 3)
		report = 3;
	close_from(report + 1);
	execvp(argv[0], argv);
	int e = errno;
	if (write(report, &e, sizeof e) != sizeof e)
		_exit(126);
	_exit(127);
}

int start(Child *child, char *const argv[], int in, int out, int err,
    bool terminal)
{
	int exec_error[2], e = 0;
	if (pipe2(exec_error, O_CLOEXEC) == -1)
		fail("pipe");
	pid_t parent = getpid();
	pid_t pid = fork();
	if (pid == -1)
		fail("fork");
	if (pid == 0)
		become(argv, in, out, err, terminal, parent, exec_error[1]);
	close(exec_error[1]);
	// The exec closes the pipe unread when it succeeds.
	if (read(exec_error[0], &e, sizeof e) != sizeof e)
		e = 0;
	close(exec_error[0]);
	if (e == 0) {
		child->pid = pid;
		return 0;
	}
	waitpid(pid, nullptr, 0);
	fprintf(stderr, "%s: %s: %s\n", self, argv[0], strerror(e));
	return e == ENOENT ? 127 : 126;
}

int send(pid_t pid, bool group, int signal)
{
	// kill(2) reads 0 as the caller's own group, -1 as every process it
	// may signal and 1 as init: a PID that is not the child's, by a
	// fault or a failed start, must never turn into one of them.
	if (pid < 2) {
		errno = ESRCH;
		return -1;
	}
	return kill(group ? -pid : pid, signal);
}

bool reap(Child *child)
{
	if (child->pid == -1 ||
	    waitpid(child->pid, &child->status, WNOHANG) != child->pid)
		return false;
	child->pid = -1;
	return true;
}

int shell_status(int status)
{
	return WIFSIGNALED(status) ? 128 + WTERMSIG(status)
	                           : WEXITSTATUS(status);
}
