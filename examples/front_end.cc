// SPDX-License-Identifier: GPL-2.0-or-later
// front_end: the smallest front end for Tambelo_plugin-cdparanoia, to be
// read and copied. It runs a ripper on a pseudo-terminal, passes what the
// terminal shows on to the program, copies the program's lines to its
// standard output, and ends the program once the rip is over.
//
//   front_end PROGRAM BEGINNING LENGTH RIPPER [ARG ...]
//
// The manual page's FRONT ENDS section gives its exit statuses, its
// bounds and the reasons. POSIX calls, openpty, and Linux's signalfd and
// PR_SET_PDEATHSIG.

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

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

// SIGCHLD and the cancelling signals come through a descriptor, blocked
// or not at the start; one started ignored, as under nohup(1), stays so.
int take_signals()
{
	sigset_t set;
	sigemptyset(&set);
	sigaddset(&set, SIGCHLD);
	for (int s : {SIGINT, SIGTERM, SIGHUP}) {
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
// and none blocked; in a session of its own, so that the signals of the
// front end's terminal reach the front end alone; on in, out (with a
// terminal, its controlling terminal) and err; killed when the front end
// dies. Returns 0, or says why it could not and returns 127 (not found)
// or 126.
int start(pid_t *pid, char *const argv[], int in, int out, int err,
    bool terminal)
{
	int exec_error[2], e = 0;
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
		e = errno;
		write(exec_error[1], &e, sizeof e);
		_exit(127);
	}
	close(exec_error[1]);
	if (read(exec_error[0], &e, sizeof e) != sizeof e)
		e = 0; // the exec closed the pipe: it runs
	close(exec_error[0]);
	if (e == 0)
		return 0;
	waitpid(*pid, nullptr, 0);
	*pid = -1;
	fprintf(stderr, "front_end: %s: %s\n", argv[0], strerror(e));
	return e == ENOENT ? 127 : 126;
}

// Bytes on their way from one descriptor to another, never waited for.
// Full, one that drops old bytes gives up the older half (only the newest
// display matters to the program); one that does not stops reading.
struct Relay {
	int from = -1, to = -1;
	bool drops_old = false;
	char held[4096]{};
	size_t n = 0;

	bool reads() const
	{
		return from != -1 && (drops_old || n < sizeof held);
	}
	bool writes() const
	{
		return to != -1 && n > 0;
	}
	// The count of the bytes read, which end held. Closes `from` at the
	// end (EIO, on Linux, from a master whose slave has closed).
	size_t take(const pollfd &in)
	{
		if (in.revents == 0)
			return 0;
		if (n == sizeof held) {
			memmove(held, held + n / 2, n / 2);
			n /= 2;
		}
		ssize_t got = read(from, held + n, sizeof held - n);
		if (got == 0 ||
		    (got == -1 && errno != EAGAIN && errno != EINTR)) {
			close(from);
			from = -1;
		}
		n += got > 0 ? static_cast<size_t>(got) : 0;
		return got > 0 ? static_cast<size_t>(got) : 0;
	}
	// Writes up to most bytes; what a `to` that is gone refuses is dropped.
	void flush(size_t most)
	{
		ssize_t w = write(to, held, n < most ? n : most);
		size_t done = w > 0                     ? static_cast<size_t>(w)
		    : errno == EAGAIN || errno == EINTR ? 0
		                                        : n;
		memmove(held, held + done, n - done);
		n -= done;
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
			count += length > 0 ? 1 : 0;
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
};

// What the ripper and the program are doing.
struct Rip {
	Process ripper, program;
	pid_t ripper_group = -1;
	int signals = -1, program_input = -1;
	Relay display, lines_out;
	LastWords words;
	Lines lines;
	bool stopping = false, program_failed = false;
	int cancelled_by = 0;
	long ripper_exited_at = -1, quiet_at = -1, kill_at = -1;
};

// Ends the ripper's process group (a wrapper may run the ripper as its
// child) and the program: SIGTERM, then SIGKILL kill_after_ms later.
void stop(Rip *r, int signal, long now)
{
	if (r->ripper_group != -1)
		kill(-r->ripper_group, signal);
	if (r->program.pid != -1)
		kill(r->program.pid, signal);
	for (Process *p : {&r->ripper, &r->program})
		p->stopped = p->stopped || p->pid != -1;
	r->stopping = true;
	r->kill_at = signal == SIGKILL ? -1 : now + kill_after_ms;
}

// A child's end, or a cancel: SIGTERM, and on a second signal SIGKILL.
void take_signal(Rip *r, long now)
{
	signalfd_siginfo info{};
	if (read(r->signals, &info, sizeof info) != sizeof info)
		return;
	if (info.ssi_signo == SIGCHLD) {
		for (Process *p : {&r->ripper, &r->program})
			if (p->pid != -1 &&
			    waitpid(p->pid, &p->status, WNOHANG) == p->pid)
				p->pid = -1;
		return;
	}
	stop(r, r->cancelled_by != 0 ? SIGKILL : SIGTERM, now);
	if (r->cancelled_by == 0)
		r->cancelled_by = static_cast<int>(info.ssi_signo);
}

// Acts on where the rip stands; returns when to look again, or -1. 4. Once
// the ripper has exited and the master's reads have ended, it closes the
// program's input; from when fewer bytes wait than the program reads,
// two polls more, then it ends the program (at the latest give_up_ms
// after the ripper's exit). The program's end before the ripper's is a
// failure.
long decide(Rip *r, long now)
{
	Relay &d = r->display;
	long next = -1;
	if (!r->stopping && r->program.pid == -1) {
		r->program_failed = r->ripper.pid != -1;
		stop(r, SIGTERM, now);
	} else if (!r->stopping && r->ripper.pid == -1) {
		if (r->ripper_exited_at == -1)
			r->ripper_exited_at = now;
		if (d.from == -1 && d.n == 0 && d.to != -1) {
			close(d.to);
			d.to = -1;
		}
		if (d.to == -1 && r->quiet_at == -1 &&
		    waiting(r->program_input) < program_reads_at)
			r->quiet_at = now + two_polls_ms;
		long done_at = r->quiet_at != -1
		    ? r->quiet_at
		    : r->ripper_exited_at + give_up_ms;
		if (now >= done_at || now >= r->ripper_exited_at + give_up_ms)
			stop(r, SIGTERM, now);
		next = d.to == -1 && r->quiet_at == -1 ? now + recheck_ms
		                                       : done_at;
	} else if (r->kill_at != -1 && now >= r->kill_at) {
		stop(r, SIGKILL, now);
	}
	if (r->kill_at != -1)
		return r->kill_at;
	// Bytes held for the program: look again once it has read some.
	return d.writes() && (next == -1 || next > now + recheck_ms)
	    ? now + recheck_ms
	    : next;
}

// Over once both are reaped, the lines passed on, and the ripper's group
// is gone or has had its SIGKILL.
bool over(const Rip &r)
{
	return r.ripper.pid == -1 && r.program.pid == -1 &&
	    r.lines_out.from == -1 && !r.lines_out.writes() &&
	    (r.kill_at == -1 || r.ripper_group == -1 ||
	        kill(-r.ripper_group, 0) == -1);
}

// 3. and 4. One wait, over the descriptors, the signals and the next
// deadline. Under most_waiting bytes wait for the program.
void follow(Rip *r)
{
	Relay &d = r->display, &l = r->lines_out;
	for (long next = decide(r, now_ms()); !over(*r);) {
		long now = now_ms();
		pollfd p[4] = {{r->signals, POLLIN, 0},
		    {d.reads() ? d.from : -1, POLLIN, 0},
		    {l.reads() ? l.from : -1, POLLIN, 0},
		    {l.writes() ? l.to : -1, POLLOUT, 0}};
		poll(p, 4,
		    next == -1 ? -1
		               : static_cast<int>(next > now ? next - now : 0));
		now = now_ms();
		if (p[0].revents != 0)
			take_signal(r, now);
		if (size_t got = d.take(p[1]))
			r->words.note(d.held + d.n - got, got);
		int w = d.writes() ? waiting(r->program_input) : most_waiting;
		if (w < most_waiting)
			d.flush(static_cast<size_t>(most_waiting - w));
		if (size_t got = l.take(p[2]))
			r->lines.take(l.held + l.n - got, got);
		if (p[3].revents != 0)
			l.flush(l.n);
		next = decide(r, now);
	}
}

// The last line's fraction as a percentage, clamped, or "none".
void print_status(const Rip &r)
{
	if (r.ripper.stopped)
		fputs("front_end: ripper stopped", stderr);
	else
		fprintf(stderr, "front_end: ripper status %d",
		    shell_status(r.ripper.status));
	double f = r.lines.last.fraction, shown = f < 0 ? 0 : f > 1 ? 1 : f;
	fprintf(stderr,
	    r.lines.count == 0 ? ", 0 lines"
	        : f != f       ? ", %ld lines, last none"
	                       : ", %ld lines, last %.1f%%",
	    r.lines.count, 100 * shown);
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
	// As a desktop program does; the lines are read without the locale.
	setlocale(LC_ALL, "");
	char *program[] = {argv[1], argv[2], argv[3], nullptr};
	char **ripper = argv + 4;
	// /dev/null on 0, 1 or 2 if closed, so that nothing opened goes there.
	for (int fd = 0; fd < 3; fd++)
		if (fcntl(fd, F_GETFD) == -1)
			open("/dev/null", O_RDWR);
	Rip r;
	r.signals = take_signals();

	// 1. The program reads, on a pipe, what the front end passes on from
	// the terminal, and writes its lines on another. It starts first, so
	// that no rip starts for it if it cannot. The front end keeps the
	// pipe's reading end to see how much waits.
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
	r.lines_out = {lines[0], 1, false};

	// 2. cdparanoia paints its display only on a terminal: the ripper
	// gets the slave as its controlling terminal, standard output and
	// error. The front end reads the master.
	int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
	status = start(&r.ripper.pid, ripper, null, slave, slave, true);
	close(slave);
	close(null);
	r.ripper_group = r.ripper.pid;
	r.display = {master, to_program[1], true};
	if (status != 0)
		stop(&r, SIGTERM, now_ms());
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
	return r.program_failed ? failed : status;
}
