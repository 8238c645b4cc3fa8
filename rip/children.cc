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
#include "system.hpp"

Helpers helpers;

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
// whose end, after the guard's, the command makes as it ends.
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
// that waits for all its children, as strace does. The process between
// puts it in its group, as a shell does for a job, so that it is out of
// the child's before the child goes on, and reports its PID on `report`.
Failure start_keeper(int hold, int report)
{
	int status = 0;
	pid_t between = fork();
	if (between == 0) {
		pid_t keeper = fork();
		if (keeper == 0)
			keep_number(hold);
		if (keeper != -1) {
			setpgid(keeper, keeper);
			if (write(report, &keeper, sizeof keeper) !=
			    sizeof keeper)
				_exit(1);
		}
		_exit(keeper == -1 ? 1 : 0);
	}
	if (between == -1 || waitpid(between, &status, 0) != between)
		return {errno, "fork"};
	if (status != 0)
		return {EAGAIN, "fork"};
	return {0, nullptr};
}

// In the child, from fork to exec: a failed call is reported as a
// failed exec is, after the keeper's PID (-1 for none). PR_SET_PDEATHSIG
// follows the thread that forked, which in this single-threaded command
// is the process.
[[noreturn]] void become(char *const argv[], int in, int out, int err,
    bool terminal, pid_t parent, int report)
{
	Failure f = {0, nullptr};
	prctl(PR_SET_PDEATHSIG, SIGKILL);
	if (getppid() != parent)
		_exit(127);
	if (setsid() == -1)
		f = {errno, "setsid"};
	if (f.error == 0)
		f = start_keeper(helpers.hold_read, report);
	if (f.error != 0) {
		const pid_t none = -1;
		if (write(report, &none, sizeof none) != sizeof none)
			_exit(126);
	} else {
		// Its number held: the guard may signal it from now on.
		tell_guard(Said::rips, getpid());
	}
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

// Waits for pid, a child of the command's, to end, and reaps it.
void reap(pid_t pid)
{
	while (pid != -1 && waitpid(pid, nullptr, 0) == -1 && errno == EINTR)
		;
}

// Reaps pid, a child of the command's, once it has ended within ms;
// whether it did. SIGCHLD is blocked (the loop takes it through its
// signalfd), so sigtimedwait(2) sleeps until a child ends.
bool reap_within(pid_t pid, ms_t ms)
{
	sigset_t chld;
	sigemptyset(&chld);
	sigaddset(&chld, SIGCHLD);
	for (const ms_t by = now_ms() + ms;;) {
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

void start_helpers()
{
	int hold[2];
	if (pipe2(hold, O_CLOEXEC) == -1)
		fail("pipe");
	helpers.hold = hold[1];
	helpers.hold_read = hold[0];
	helpers.guard = start_guard(&helpers.guard_pid, hold[1]);
	if (helpers.guard == -1)
		fail("guard");
	atexit(end_helpers);
}

void end_helpers()
{
	// The guard's kills come while the keepers still hold the numbers.
	if (helpers.guard != -1)
		close(helpers.guard);
	helpers.guard = -1;
	if (helpers.guard_pid != -1 &&
	    !reap_within(helpers.guard_pid, guard_wait_ms)) {
		kill(helpers.guard_pid, SIGKILL);
		reap(helpers.guard_pid);
		for (pid_t group : helpers.told.groups)
			signal_group(group, SIGKILL);
	}
	helpers.guard_pid = -1;
	for (int *fd : {&helpers.hold_read, &helpers.hold})
		if (*fd != -1) {
			close(*fd);
			*fd = -1;
		}
	// Unreaped, a keeper's number is not another's: SIGKILL reaches the
	// keeper alone, stopped or not.
	for (pid_t &keeper : helpers.keepers) {
		if (keeper != -1)
			kill(keeper, SIGKILL);
		reap(keeper);
		keeper = -1;
	}
}

namespace {

// Notes what the guard hears of the group, for the command's own kills;
// the note, in *note.
void note_told(Said said, pid_t group, char note[note_size])
{
	write_note(note, said, group);
	hear(&helpers.told, note);
}

} // namespace

void tell_guard(Said said, pid_t group)
{
	char note[note_size];
	note_told(said, group, note);
	if (helpers.guard != -1 &&
	    write(helpers.guard, note, sizeof note) != sizeof note)
		return; // a guard that is gone guards nothing
}

int start_child(Child *child, char *const argv[], int in, int out, int err,
    bool terminal)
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
		become(argv, in, out, err, terminal, parent, exec_error[1]);
	close(exec_error[1]);
	// The keeper's PID, then a failure; the exec closes the pipe after
	// the PID when it succeeds.
	pid_t keeper = -1;
	if (read(exec_error[0], &keeper, sizeof keeper) != sizeof keeper)
		keeper = -1;
	if (read(exec_error[0], &f, sizeof f) != sizeof f)
		f.error = 0;
	close(exec_error[0]);
	for (pid_t &slot : helpers.keepers)
		if (slot == -1) {
			slot = keeper;
			break;
		}
	if (f.error == 0) {
		child->pid = pid;
		// The child told the guard; the command notes it too.
		char note[note_size];
		note_told(Said::rips, pid, note);
		return 0;
	}
	// Its number stays its own until it is reaped.
	siginfo_t info{};
	waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
	tell_guard(Said::gone, pid);
	waitpid(pid, nullptr, 0);
	if (f.call != nullptr) {
		fprintf(stderr, "%s: %s: %s: %s\n", self, argv[0], f.call,
		    strerror(f.error));
		return 125;
	}
	fprintf(stderr, "%s: %s: %s\n", self, argv[0], strerror(f.error));
	return f.error == ENOENT ? 127 : 126;
}

Reaped reap_all(Child *ripper, Child *program, bool *ripper_ended,
    bool *program_ended)
{
	Reaped helper = Reaped::leaders;
	int status;
	for (pid_t pid; (pid = waitpid(-1, &status, WNOHANG)) > 0;) {
		if (pid == helpers.guard_pid) {
			helpers.guard_pid = -1;
			helper = Reaped::guard;
		}
		for (pid_t &keeper : helpers.keepers)
			if (pid == keeper) {
				keeper = -1;
				if (helper == Reaped::leaders)
					helper = Reaped::keeper;
			}
		for (Child *c : {ripper, program})
			if (pid == c->pid && !c->ended) {
				c->ended = true;
				c->status = status;
				*(c == ripper ? ripper_ended : program_ended) =
				    true;
			}
	}
	return helper;
}

int shell_status(int status)
{
	return WIFSIGNALED(status) ? 128 + WTERMSIG(status)
	                           : WEXITSTATUS(status);
}
