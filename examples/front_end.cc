// SPDX-License-Identifier: GPL-2.0-or-later
// front_end: the smallest front end for Tambelo_plugin-cdparanoia, to be
// read and copied. It runs a ripper on a pseudo-terminal, passes what the
// terminal shows on to the program, copies the program's lines to its
// own standard output, and ends the program once the rip is over. The
// manual page's FRONT ENDS section gives the reasons and the bounds.
//
//   front_end PROGRAM BEGINNING LENGTH RIPPER [ARG ...]
//
// It exits with the ripper's status once the rip is over, 128 + the
// signal that cancelled it, 125 when it failed itself or the program
// ended before the rip was over, 126 when PROGRAM or RIPPER cannot be
// run, 127 when it is not found. After a rip, its last line on standard
// error gives the ripper's status, the number of lines and the last
// one's fraction. POSIX calls, openpty, and Linux's signalfd and
// PR_SET_PDEATHSIG.

#include <cerrno>
#include <clocale>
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
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include "report_line.hpp"

namespace {

const int program_reads_at = 296; // bytes that must wait for a read
const int most_waiting = 2048;    // for the program: two of its reads
const long two_polls_ms = 1000;
const long recheck_ms = 100;     // while the program has more to read
const long give_up_ms = 10000;   // after the ripper's exit
const long kill_after_ms = 3000; // from SIGTERM to SIGKILL
const int failed = 125;          // the front end's own failure

[[noreturn]] void usage()
{
	fputs("usage: front_end PROGRAM BEGINNING LENGTH RIPPER [ARG ...]\n",
	    stderr);
	exit(failed);
}

[[noreturn]] void fail(const char *call)
{
	fprintf(stderr, "front_end: %s: %s\n", call, strerror(errno));
	exit(failed);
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

// SIGCHLD and the signals that cancel the rip come through one
// descriptor, whether the front end was started with them blocked or
// not. A cancelling signal that it was started ignoring, as under
// nohup(1), stays ignored; SIGCHLD gets its default, so that the
// children can be waited for. A front end whose output is gone drops the
// lines, and still ends both children.
int take_signals()
{
	sigset_t set;
	sigemptyset(&set);
	sigaddset(&set, SIGCHLD);
	const int cancels[] = {SIGINT, SIGTERM, SIGHUP};
	for (int s : cancels) {
		struct sigaction old {};
		if (sigaction(s, nullptr, &old) == 0 &&
		    old.sa_handler != SIG_IGN)
			sigaddset(&set, s);
	}
	signal(SIGCHLD, SIG_DFL);
	signal(SIGPIPE, SIG_IGN);
	sigprocmask(SIG_BLOCK, &set, nullptr);
	int fd = signalfd(-1, &set, SFD_CLOEXEC);
	if (fd == -1)
		fail("signalfd");
	return fd;
}

// Starts argv[0] as a shell starts a command, every signal at its default
// and none blocked, whatever the front end was started with; in a session
// of its own, so that the signals of the front end's terminal reach the
// front end alone; with in, out and err as its standard descriptors (with
// a terminal, out becomes its controlling terminal); killed when the
// front end dies. Sets *pid and returns 0, or says why it could not and
// returns the status to exit with: 127 not found, 126 not runnable.
int start(pid_t *pid, char *const argv[], int in, int out, int err,
    bool terminal)
{
	int exec_error[2];
	if (pipe2(exec_error, O_CLOEXEC) == -1)
		fail("pipe");
	pid_t parent = getpid();
	if ((*pid = fork()) == -1)
		fail("fork");
	if (*pid == 0) {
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
		execvp(argv[0], argv);
		int e = errno;
		write(exec_error[1], &e, sizeof e);
		_exit(127);
	}
	close(exec_error[1]);
	int e = 0;
	if (read(exec_error[0], &e, sizeof e) != sizeof e)
		e = 0;
	close(exec_error[0]);
	if (e == 0)
		return 0;
	waitpid(*pid, nullptr, 0);
	*pid = -1;
	fprintf(stderr, "front_end: %s: %s\n", argv[0], strerror(e));
	return e == ENOENT ? 127 : 126;
}

// Bytes on their way from one descriptor to another, which the front end
// never waits to read or write. What waits here is bounded: with drop_old
// the older half gives way to what comes (only the newest display matters
// to the program); without, nothing more is read until there is room (no
// line may be lost).
struct Relay {
	int from = -1, to = -1;
	bool drop_old = false;
	bool broken = false; // `to` takes no more: what comes is dropped
	char held[4096];
	size_t n = 0;

	bool wants_input() const
	{
		return from != -1 && (drop_old || n < sizeof held);
	}
	bool wants_output() const
	{
		return to != -1 && !broken && n > 0;
	}
	// Reads what the poll found waiting; the bytes read end held.
	// Returns their count. Closes `from` at the end of its input (a
	// master whose slave has closed ends with EIO on Linux).
	size_t take(const pollfd &in)
	{
		if (in.revents == 0)
			return 0;
		if (broken || n == sizeof held) {
			size_t keep = broken ? 0 : n - n / 2;
			memmove(held, held + n - keep, keep);
			n = keep;
		}
		ssize_t got = read(from, held + n, sizeof held - n);
		if (got > 0) {
			n += static_cast<size_t>(got);
			return static_cast<size_t>(got);
		}
		if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
			close(from);
			from = -1;
		}
		return 0;
	}
	// Writes up to most bytes, which `to` takes without waiting.
	void flush(size_t most)
	{
		ssize_t w = write(to, held, n < most ? n : most);
		if (w > 0) {
			memmove(held, held + w, n - static_cast<size_t>(w));
			n -= static_cast<size_t>(w);
		} else if (w == -1 && errno != EAGAIN && errno != EINTR) {
			broken = true;
			n = 0;
		}
	}
};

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

struct Process {
	pid_t pid = -1; // -1 once reaped
	int status = 0;
	bool stopped = false; // signalled by the front end before its end

	void reap()
	{
		if (pid != -1 && waitpid(pid, &status, WNOHANG) == pid)
			pid = -1;
	}
};

enum class Outcome {
	running,
	finished,      // the ripper has exited, the program read the rest
	cancelled,     // by a signal
	program_ended, // by itself, before the rip was over
	not_started,   // the ripper could not be started
};

// What the ripper and the program are doing.
struct Rip {
	Process ripper, program;
	pid_t ripper_group = -1;
	int signals = -1, program_input = -1;
	Relay display, lines_out;
	LastWords words;
	Lines lines;
	Outcome outcome = Outcome::running;
	bool stopping = false;
	int cancelled_by = 0;
	long ripper_exited_at = -1, quiet_at = -1, kill_at = -1;
};

// Ends what is left of the rip: the ripper's process group (a wrapper
// may run the ripper as its child) and the program. SIGTERM first, then
// SIGKILL kill_after_ms later to whatever has not ended.
void stop(Rip *r, int signal, long now)
{
	if (r->ripper_group != -1)
		kill(-r->ripper_group, signal);
	r->ripper.stopped = r->ripper.stopped || r->ripper.pid != -1;
	if (r->program.pid != -1) {
		kill(r->program.pid, signal);
		r->program.stopped = true;
	}
	r->stopping = true;
	r->kill_at = signal == SIGKILL ? -1 : now + kill_after_ms;
}

// A child's end, or a cancel: SIGTERM to both, and on a second signal
// SIGKILL at once.
void take_signal(Rip *r, long now)
{
	signalfd_siginfo info{};
	if (read(r->signals, &info, sizeof info) != sizeof info)
		return;
	int signal = static_cast<int>(info.ssi_signo);
	if (signal == SIGCHLD) {
		r->ripper.reap();
		r->program.reap();
	} else if (r->cancelled_by != 0) {
		stop(r, SIGKILL, now);
	} else {
		r->cancelled_by = signal;
		if (r->outcome == Outcome::running)
			r->outcome = Outcome::cancelled;
		stop(r, SIGTERM, now);
	}
}

// 4. Once the ripper has exited and the master's reads have ended, closes
// the program's input, and lets the program read the rest: from when
// fewer bytes wait for it than it reads, two polls more. Gives up
// give_up_ms after the ripper's exit. Returns when to look again.
long wait_for_the_rest(Rip *r, long now)
{
	Relay &d = r->display;
	if (r->ripper_exited_at == -1)
		r->ripper_exited_at = now;
	if (d.from == -1 && !d.wants_output() && d.to != -1) {
		close(d.to);
		d.to = -1;
	}
	if (d.to == -1 && r->quiet_at == -1 &&
	    waiting(r->program_input) < program_reads_at)
		r->quiet_at = now + two_polls_ms;
	long done_at = r->ripper_exited_at + give_up_ms;
	if (r->quiet_at != -1 && r->quiet_at < done_at)
		done_at = r->quiet_at;
	if (now >= done_at)
		r->outcome = Outcome::finished;
	bool recheck = d.to == -1 && r->quiet_at == -1;
	return recheck && now + recheck_ms < done_at ? now + recheck_ms
	                                             : done_at;
}

// Acts on where the rip stands; returns when to look again, or -1.
long decide(Rip *r, long now)
{
	long next = -1;
	if (r->outcome == Outcome::running && r->program.pid == -1)
		r->outcome = r->ripper.pid == -1 ? Outcome::finished
		                                 : Outcome::program_ended;
	else if (r->outcome == Outcome::running && r->ripper.pid == -1)
		next = wait_for_the_rest(r, now);
	if (r->outcome != Outcome::running && !r->stopping)
		stop(r, SIGTERM, now);
	else if (r->kill_at != -1 && now >= r->kill_at)
		stop(r, SIGKILL, now);
	if (r->kill_at != -1)
		return r->kill_at;
	// Bytes held for the program: look again once it has read some.
	if (r->display.wants_output() &&
	    (next == -1 || now + recheck_ms < next))
		return now + recheck_ms;
	return next;
}

// Over once both children are reaped, the program's output has ended
// and is passed on, and nothing of the ripper's group is left, or it has
// had its SIGKILL.
bool over(const Rip &r)
{
	return r.ripper.pid == -1 && r.program.pid == -1 &&
	    r.lines_out.from == -1 && !r.lines_out.wants_output() &&
	    (r.kill_at == -1 || r.ripper_group == -1 ||
	        kill(-r.ripper_group, 0) == -1);
}

// 3. and 4. One wait, over the descriptors, the signals and the next
// deadline, until the rip is over. What waits for the program is kept
// under most_waiting; the lines go out as standard output takes them.
void follow(Rip *r)
{
	Relay &d = r->display, &l = r->lines_out;
	for (long next = decide(r, now_ms()); !over(*r);) {
		long now = now_ms();
		pollfd p[4] = {{r->signals, POLLIN, 0},
		    {d.wants_input() ? d.from : -1, POLLIN, 0},
		    {l.wants_input() ? l.from : -1, POLLIN, 0},
		    {l.wants_output() ? l.to : -1, POLLOUT, 0}};
		poll(p, 4,
		    next == -1 ? -1
		               : static_cast<int>(next > now ? next - now : 0));
		now = now_ms();
		if (p[0].revents != 0)
			take_signal(r, now);
		if (size_t got = d.take(p[1]))
			r->words.note(d.held + d.n - got, got);
		int w = d.wants_output() ? waiting(r->program_input) : 0;
		if (d.wants_output() && w < most_waiting)
			d.flush(static_cast<size_t>(most_waiting - w));
		if (size_t got = l.take(p[2]))
			r->lines.take(l.held + l.n - got, got);
		if (l.wants_output() && p[3].revents != 0)
			l.flush(l.n);
		next = decide(r, now);
	}
}

// The last line's fraction as a percentage, clamped; "none" for a
// fraction that is no number.
void print_status(const Rip &r)
{
	if (r.ripper.stopped)
		fputs("front_end: ripper stopped", stderr);
	else
		fprintf(stderr, "front_end: ripper status %d",
		    shell_status(r.ripper.status));
	fprintf(stderr, ", %ld lines", r.lines.count);
	double f = r.lines.last.fraction;
	if (r.lines.count > 0 && f != f)
		fputs(", last none", stderr);
	else if (r.lines.count > 0)
		fprintf(stderr, ", last %.1f%%",
		    100 *
		        (f < 0          ? 0
		                : f > 1 ? 1
		                        : f));
	if (r.cancelled_by != 0)
		fprintf(stderr, "; cancelled by signal %d", r.cancelled_by);
	else if (!r.program.stopped)
		fprintf(stderr, "; the program ended by itself with status %d",
		    shell_status(r.program.status));
	fputc('\n', stderr);
}

} // namespace

int main(int argc, char *argv[])
{
	if (argc < 5)
		usage();
	// As a desktop program does: the program's numbers are read without
	// the locale (report_line.hpp), messages and the status line with it.
	setlocale(LC_ALL, "");
	char *program[] = {argv[1], argv[2], argv[3], nullptr};
	char **ripper = argv + 4;
	// Started with 0, 1 or 2 closed, it puts /dev/null there, so that no
	// descriptor it opens takes their place.
	for (int fd = 0; fd < 3; fd++)
		if (fcntl(fd, F_GETFD) == -1)
			open("/dev/null", O_RDWR);
	Rip r;
	r.signals = take_signals();

	// 1. The program reads what the front end passes on from the
	// terminal, on a pipe, and writes its lines on another. The front end
	// keeps the pipe's reading end to see how much still waits.
	int master, slave, to_program[2], lines[2];
	if (openpty(&master, &slave, nullptr, nullptr, nullptr) == -1)
		fail("openpty");
	fcntl(master, F_SETFD, FD_CLOEXEC);
	fcntl(slave, F_SETFD, FD_CLOEXEC);
	if (pipe2(to_program, O_CLOEXEC) == -1 || pipe2(lines, O_CLOEXEC) == -1)
		fail("pipe");
	fcntl(to_program[1], F_SETFL, O_NONBLOCK);
	int status =
	    start(&r.program.pid, program, to_program[0], lines[1], 2, false);
	if (status != 0)
		return status;
	close(lines[1]);
	r.program_input = to_program[0];
	r.lines_out.from = lines[0];
	r.lines_out.to = 1;

	// 2. cdparanoia paints its display only on a terminal: the ripper
	// gets the slave as its controlling terminal, standard output and
	// error. The front end reads the master.
	int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
	status = start(&r.ripper.pid, ripper, null, slave, slave, true);
	close(slave);
	close(null);
	r.ripper_group = r.ripper.pid;
	r.display.from = master;
	r.display.to = to_program[1];
	r.display.drop_old = true;
	if (status != 0)
		r.outcome = Outcome::not_started;
	follow(&r);
	if (status != 0)
		return status;

	// 5. The ripper's status is the rip's; a failed rip says why in the
	// ripper's words.
	status = shell_status(r.ripper.status);
	if (status != 0 && !r.ripper.stopped && r.words.last[0] != '\0')
		fprintf(stderr, "front_end: %s: %s\n", ripper[0], r.words.last);
	print_status(r);
	if (r.cancelled_by != 0)
		return 128 + r.cancelled_by;
	return r.outcome == Outcome::program_ended ? failed : status;
}
