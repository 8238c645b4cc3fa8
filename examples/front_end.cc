// SPDX-License-Identifier: GPL-2.0-or-later
// front_end: the smallest front end for Tambelo_plugin-cdparanoia, to be
// read and copied. It runs a ripper on a pseudo-terminal, passes what the
// terminal shows on to the program, copies the program's lines to its
// own standard output, and ends the program once the rip is over. The
// manual page's FRONT ENDS section gives the reasons and the figures.
//
//   front_end PROGRAM BEGINNING LENGTH RIPPER [ARG ...]
//
// It exits with the ripper's status (128 + the signal that ended it), or
// with 128 + the signal that cancelled the rip. Its last line on standard
// error gives that status, the number of lines and the last one's
// fraction. Only POSIX calls, openpty from libutil, and Linux's
// PR_SET_PDEATHSIG.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "report_line.hpp"

namespace {

const int program_reads_at = 296; // bytes that must wait for a read
const long two_polls_ms = 1000;
const long give_up_ms = 10000; // after the rip, for a program stuck

volatile sig_atomic_t cancelled_by = 0;

void cancel(int signal)
{
	cancelled_by = signal;
}

[[noreturn]] void usage()
{
	fputs("usage: front_end PROGRAM BEGINNING LENGTH RIPPER [ARG ...]\n",
	    stderr);
	exit(1);
}

[[noreturn]] void fail(const char *call)
{
	fprintf(stderr, "front_end: %s: %s\n", call, strerror(errno));
	exit(1);
}

long now_ms()
{
	timespec t{};
	clock_gettime(CLOCK_MONOTONIC, &t);
	return t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

int waiting(int fd)
{
	int n = 0;
	return ioctl(fd, FIONREAD, &n) == -1 ? 0 : n;
}

// The status a shell would give: the exit status, or 128 + the signal.
int shell_status(int status)
{
	return WIFSIGNALED(status) ? 128 + WTERMSIG(status)
	                           : WEXITSTATUS(status);
}

// Starts argv[0] in a session of its own, so that the signals of the
// front end's terminal reach the front end alone, with the given
// descriptors as its standard input, output and error; with a terminal,
// out becomes its controlling terminal. It is ended when the front end
// dies. An exec that fails says so on the front end's own standard error
// and exits 127, as a shell does.
pid_t start(char *const argv[], int in, int out, int err, bool terminal)
{
	pid_t parent = getpid();
	pid_t pid = fork();
	if (pid != 0)
		return pid;
	prctl(PR_SET_PDEATHSIG, SIGKILL);
	if (getppid() != parent)
		_exit(127);
	setsid();
	if (terminal)
		ioctl(out, TIOCSCTTY, 0);
	int own_err = fcntl(2, F_DUPFD_CLOEXEC, 3);
	signal(SIGPIPE, SIG_DFL);
	dup2(in, 0);
	dup2(out, 1);
	dup2(err, 2);
	execvp(argv[0], argv);
	dprintf(own_err, "front_end: %s: %s\n", argv[0], strerror(errno));
	_exit(127);
}

// The last line of text that the ripper wrote, its error message when it
// fails. Lines end at a carriage return or a line feed; the display's
// updates, which begin with a space, are passed over.
struct LastWords {
	char line[256], last[256];
	size_t length = 0;

	void note(const char *bytes, size_t n)
	{
		for (size_t i = 0; i < n; i++) {
			char c = bytes[i];
			if (c != '\r' && c != '\n') {
				if (length < sizeof line - 1)
					line[length++] = c;
				continue;
			}
			if (length > 0 && line[0] != ' ') {
				memcpy(last, line, length);
				last[length] = '\0';
			}
			length = 0;
		}
	}
};

// Writes all n bytes, or as many as the descriptor takes.
void write_all(int fd, const char *buf, ssize_t n)
{
	for (ssize_t done = 0, w; done < n; done += w)
		if ((w = write(fd, buf + done, n - done)) <= 0)
			break;
}

// Passes what the terminal shows on to the program as it comes; false
// once the ripper's side has closed and all is passed on.
bool pass_on(int master, int to_program, LastWords *words)
{
	char buf[4096];
	ssize_t n = read(master, buf, sizeof buf);
	if (n <= 0)
		return n == -1 && errno == EINTR;
	words->note(buf, static_cast<size_t>(n));
	write_all(to_program, buf, n);
	return true;
}

// The program's lines, taken apart as they come.
struct Lines {
	char pending[4096];
	size_t held = 0;
	long count = 0;
	ReportLine last{};

	void take(const char *bytes, size_t n)
	{
		if (n > sizeof pending - held)
			held = 0; // no line is that long: start afresh
		memcpy(pending + held, bytes, n);
		held += n;
		size_t at = 0;
		while (at < held) {
			long length =
			    take_report_line(pending + at, held - at, &last);
			if (length == 0)
				break;
			if (length > 0)
				count++;
			at += length > 0 ? static_cast<size_t>(length) : 1;
		}
		memmove(pending, pending + at, held - at);
		held -= at;
	}
};

// Copies what the program wrote to standard output as it is, and takes
// its lines apart; false at the end of its output.
bool copy_lines(int from, Lines *lines)
{
	char buf[4096];
	ssize_t n = read(from, buf, sizeof buf);
	if (n <= 0)
		return n == -1 && errno == EINTR;
	write_all(1, buf, n);
	lines->take(buf, static_cast<size_t>(n));
	return true;
}

// What the ripper and the program are doing.
struct Rip {
	pid_t ripper, program;
	int master, to_program, program_input, from_program;
	int ripper_status = 0;
	bool ripper_done = false;
	LastWords words;
	Lines lines;
};

// 3. and 4. Passes the display on and copies the lines until the rip is
// over and the program has read what was painted last: fewer bytes wait
// for it than it reads at a time, for two polls. Returns false when the
// program ended by itself, or the rip was cancelled.
bool follow(Rip *r)
{
	long exited_at = -1, quiet_since = -1;
	for (;;) {
		if (cancelled_by != 0)
			return false;
		long now = now_ms();
		if (!r->ripper_done &&
		    waitpid(r->ripper, &r->ripper_status, WNOHANG) == r->ripper)
			r->ripper_done = true;
		if (r->ripper_done && exited_at == -1)
			exited_at = now;
		if (exited_at != -1 && now - exited_at >= give_up_ms)
			return true;
		if (r->ripper_done && r->master == -1) {
			if (waiting(r->program_input) >= program_reads_at)
				quiet_since = -1;
			else if (quiet_since == -1)
				quiet_since = now;
			if (quiet_since != -1 &&
			    now - quiet_since >= two_polls_ms)
				return true;
		}
		pollfd p[2] = {{r->from_program, POLLIN, 0},
		    {r->master, POLLIN, 0}};
		if (poll(p, r->master == -1 ? 1 : 2, 50) <= 0)
			continue;
		if (p[0].revents != 0 &&
		    !copy_lines(r->from_program, &r->lines))
			return false;
		if (r->master != -1 && p[1].revents != 0 &&
		    !pass_on(r->master, r->to_program, &r->words)) {
			// The ripper's side has closed: the end of the input
			// lets a read that waits for more return.
			close(r->master);
			close(r->to_program);
			r->master = r->to_program = -1;
		}
	}
}

// Ends the process (group) with SIGTERM, unless it has ended, and reaps.
void end(pid_t pid, bool group, int *status)
{
	kill(group ? -pid : pid, SIGTERM);
	while (waitpid(pid, status, 0) == -1 && errno == EINTR) {
	}
}

// The last line's fraction as a percentage, clamped; "none" for a
// fraction that is no number.
void print_status(const Rip &r, int status, int program_status)
{
	fprintf(stderr, "front_end: ripper status %d, %ld lines", status,
	    r.lines.count);
	double f = r.lines.last.fraction;
	if (r.lines.count > 0 && f != f)
		fputs(", last none", stderr);
	else if (r.lines.count > 0)
		fprintf(stderr, ", last %.1f%%",
		    100 *
		        (f < 0          ? 0
		                : f > 1 ? 1
		                        : f));
	if (cancelled_by != 0)
		fprintf(stderr, "; cancelled by signal %d", cancelled_by);
	else if (!WIFSIGNALED(program_status) ||
	    WTERMSIG(program_status) != SIGTERM)
		fprintf(stderr, "; the program ended by itself with status %d",
		    shell_status(program_status));
	fputc('\n', stderr);
}

} // namespace

int main(int argc, char *argv[])
{
	if (argc < 5)
		usage();
	char *program[] = {argv[1], argv[2], argv[3], nullptr};
	char **ripper = argv + 4;
	// Started with 0, 1 or 2 closed, it puts /dev/null there, so that no
	// descriptor it opens takes their place.
	for (int fd = 0; fd < 3; fd++)
		if (fcntl(fd, F_GETFD) == -1)
			open("/dev/null", O_RDWR);
	// A front end whose output is gone drops the lines, and still ends
	// both children.
	signal(SIGPIPE, SIG_IGN);
	struct sigaction on_cancel = {};
	on_cancel.sa_handler = cancel;
	sigaction(SIGINT, &on_cancel, nullptr);
	sigaction(SIGTERM, &on_cancel, nullptr);
	sigaction(SIGHUP, &on_cancel, nullptr);

	// 1. cdparanoia paints its display only on a terminal: the ripper
	// gets the slave as its controlling terminal, standard output and
	// error. The front end reads the master.
	Rip r{};
	int slave, to_program[2], lines_pipe[2];
	if (openpty(&r.master, &slave, nullptr, nullptr, nullptr) == -1)
		fail("openpty");
	fcntl(r.master, F_SETFD, FD_CLOEXEC);
	fcntl(slave, F_SETFD, FD_CLOEXEC);
	if (pipe2(to_program, O_CLOEXEC) == -1 ||
	    pipe2(lines_pipe, O_CLOEXEC) == -1)
		fail("pipe");
	int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
	r.ripper = start(ripper, null, slave, slave, true);
	if (r.ripper == -1)
		fail("fork");

	// 2. The program reads what the front end passes on from the
	// terminal, on a pipe, and writes its lines on another. The front
	// end keeps the pipe's reading end to see how much still waits.
	r.program = start(program, to_program[0], lines_pipe[1], 2, false);
	if (r.program == -1) {
		int e = errno;
		end(r.ripper, true, &r.ripper_status);
		errno = e;
		fail("fork");
	}
	close(slave);
	close(null);
	close(lines_pipe[1]);
	r.to_program = to_program[1];
	r.program_input = to_program[0];
	r.from_program = lines_pipe[0];

	int program_status = 0;
	if (!follow(&r) && !r.ripper_done) {
		// Cancelled, or the program ended by itself, as it does on a
		// wrong command line: the rip has no reader, so end it.
		end(r.ripper, true, &r.ripper_status);
		r.ripper_done = true;
	}
	end(r.program, false, &program_status);
	// What the program wrote just before it was ended.
	pollfd p = {r.from_program, POLLIN, 0};
	while (poll(&p, 1, 0) > 0 && copy_lines(r.from_program, &r.lines)) {
	}

	// 5. The ripper's status is the rip's; a failed rip says why in the
	// ripper's words.
	int status = shell_status(r.ripper_status);
	if (status != 0 && cancelled_by == 0 && r.words.last[0] != '\0')
		fprintf(stderr, "front_end: %s: %s\n", ripper[0], r.words.last);
	print_status(r, status, program_status);
	return cancelled_by != 0 ? 128 + cancelled_by : status;
}
