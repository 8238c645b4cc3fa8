// SPDX-License-Identifier: GPL-2.0-or-later
#include "rip.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <initializer_list>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

const int program_reads_at = 296; // bytes that must wait for a read
const int most_waiting = 2048;    // for the program: two of its reads
const long two_polls_ms = 1000;
const long recheck_ms = 100;     // while the program has more to read
const long give_up_ms = 10000;   // after the ripper's exit
const long kill_after_ms = 3000; // from SIGTERM to SIGKILL

long now_ms()
{
	timespec t{};
	clock_gettime(CLOCK_MONOTONIC, &t);
	return t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// Bytes waiting in a pipe, or 0 when that cannot be asked.
int waiting(int fd)
{
	int n = 0;
	return ioctl(fd, FIONREAD, &n) == -1 ? 0 : n;
}

// Ends the ripper's process group (a wrapper may run the ripper as its
// child) and the program.
void signal_both(Rip *r, int signal)
{
	send(r->ripper_group, true, signal);
	send(r->program.pid, false, signal);
	for (Child *c : {&r->ripper, &r->program})
		c->stopped = c->stopped || c->pid != -1;
}

// SIGTERM now, SIGKILL kill_after_ms later.
void stop(Rip *r, long now)
{
	signal_both(r, SIGTERM);
	r->phase = Phase::stopping;
	r->deadline = now + kill_after_ms;
}

void kill_all(Rip *r)
{
	signal_both(r, SIGKILL);
	r->killed = true;
	r->deadline = -1;
}

// The first cancel stops the rip, a second kills it.
void cancel(Rip *r, int by, long now)
{
	if (r->cancelled_by != 0) {
		kill_all(r);
		return;
	}
	r->cancelled_by = by;
	stop(r, now);
}

// A child's end, or a cancel.
void take_signal(Rip *r, long now)
{
	signalfd_siginfo info{};
	if (read(r->signals, &info, sizeof info) != sizeof info)
		return;
	if (info.ssi_signo != SIGCHLD) {
		cancel(r, static_cast<int>(info.ssi_signo), now);
		return;
	}
	reap(&r->ripper);
	reap(&r->program);
}

// Once the ripper has exited and the master's reads have ended, closes
// the program's input; from when fewer bytes wait than the program
// reads, two polls more, then the end, give_up_ms after the ripper's
// exit at the latest.
void drain(Rip *r, long now)
{
	Relay &d = r->display;
	if (d.to != -1 && d.from == -1 && d.n == 0) {
		close(d.to);
		d.to = -1;
	}
	if (d.to == -1 && !r->quiet &&
	    waiting(r->program_input) < program_reads_at) {
		r->quiet = true;
		if (now + two_polls_ms < r->deadline)
			r->deadline = now + two_polls_ms;
	}
	if (now >= r->deadline)
		stop(r, now);
}

// Moves the rip on from where it stands. The program's end before the
// ripper's is a failure; after it, the end of the rip.
void step(Rip *r, long now)
{
	switch (r->phase) {
	case Phase::running:
		if (r->program.pid == -1) {
			r->program_failed = r->ripper.pid != -1;
			stop(r, now);
		} else if (r->failed_start != 0) {
			stop(r, now);
		} else if (r->ripper.pid == -1) {
			r->phase = Phase::draining;
			r->deadline = now + give_up_ms;
			drain(r, now);
		}
		break;
	case Phase::draining:
		if (r->program.pid == -1)
			stop(r, now);
		else
			drain(r, now);
		break;
	case Phase::stopping:
		if (!r->killed && now >= r->deadline)
			kill_all(r);
		break;
	}
}

// When to look again without a wake-up: the deadline, or sooner while
// bytes are held for the program or it has yet to read them.
long next_look(const Rip &r, long now)
{
	long next = r.deadline;
	bool recheck = r.display.writes() ||
	    (r.phase == Phase::draining && r.display.to == -1 && !r.quiet);
	if (recheck && (next == -1 || next > now + recheck_ms))
		next = now + recheck_ms;
	return next;
}

// Over once both are reaped, the lines passed on, and the ripper's group
// is gone or has had its SIGKILL.
bool over(const Rip &r)
{
	return r.ripper.pid == -1 && r.program.pid == -1 &&
	    r.lines_out.from == -1 && !r.lines_out.writes() &&
	    (r.killed || send(r.ripper_group, true, 0) == -1);
}

} // namespace

int take_signals()
{
	sigset_t set;
	sigemptyset(&set);
	sigaddset(&set, SIGCHLD);
	// One started ignored, as under nohup(1), stays so.
	for (int s : {SIGINT, SIGTERM, SIGHUP}) {
		struct sigaction old {};
		if (sigaction(s, nullptr, &old) == 0 &&
		    old.sa_handler != SIG_IGN)
			sigaddset(&set, s);
	}
	// Ignored, SIGCHLD would reap the children before the command can.
	signal(SIGCHLD, SIG_DFL);
	signal(SIGPIPE, SIG_IGN);
	sigprocmask(SIG_BLOCK, &set, nullptr);
	int fd = signalfd(-1, &set, SFD_CLOEXEC);
	if (fd == -1)
		fail("signalfd");
	return fd;
}

// One wait, over the signals, the terminal, the program's lines,
// standard output and the next deadline. Under most_waiting bytes wait
// for the program. Standard output is always watched: poll gives POLLERR
// on a pipe whose reader has gone, and the rip is then cancelled.
void follow(Rip *r)
{
	Relay &d = r->display, &l = r->lines_out;
	for (step(r, now_ms()); !over(*r);) {
		long now = now_ms(), next = next_look(*r, now);
		pollfd p[4] = {{r->signals, POLLIN, 0},
		    {d.reads() ? d.from : -1, POLLIN, 0},
		    {l.reads() ? l.from : -1, POLLIN, 0},
		    {l.to, static_cast<short>(l.writes() ? POLLOUT : 0), 0}};
		int timeout = next == -1
		    ? -1
		    : static_cast<int>(next > now ? next - now : 0);
		if (poll(p, 4, timeout) == -1 && errno != EINTR)
			fail("poll");
		now = now_ms();
		if (p[0].revents != 0)
			take_signal(r, now);
		if (size_t got = d.take(p[1].revents))
			r->words.note(d.held + d.n - got, got);
		int w = d.writes() ? waiting(r->program_input) : most_waiting;
		if (w < most_waiting)
			d.flush(static_cast<size_t>(most_waiting - w));
		if (size_t got = l.take(p[2].revents))
			r->lines.take(l.held + l.n - got, got);
		if ((p[3].revents & (POLLERR | POLLHUP)) != 0) {
			l.to = -1;
			cancel(r, SIGPIPE, now);
		} else if (p[3].revents != 0) {
			l.flush(l.n);
		}
		step(r, now);
	}
}

int finish(const Rip &r, const char *ripper)
{
	if (r.failed_start != 0)
		return r.failed_start;
	int status = shell_status(r.ripper.status);
	// A failed rip says why in the ripper's words.
	if (status != 0 && !r.ripper.stopped && r.words.last[0] != '\0')
		fprintf(stderr, "%s: %s: %s\n", self, ripper, r.words.last);
	if (r.ripper.stopped)
		fprintf(stderr, "%s: ripper stopped", self);
	else
		fprintf(stderr, "%s: ripper status %d", self, status);
	// The last line's fraction as a percentage, clamped, or "none".
	double f = r.lines.last.fraction, shown = f < 0 ? 0 : f > 1 ? 1 : f;
	fprintf(stderr,
	    r.lines.count == 0 ? ", 0 lines"
	        : f != f       ? ", %ld lines, last none"
	                       : ", %ld lines, last %.1f%%",
	    r.lines.count, 100 * shown);
	if (r.cancelled_by == SIGPIPE)
		fputs("; cancelled: standard output's reader went away",
		    stderr);
	else if (r.cancelled_by != 0)
		fprintf(stderr, "; cancelled by signal %d", r.cancelled_by);
	else if (!r.program.stopped)
		fprintf(stderr, "; the program ended by itself with status %d",
		    shell_status(r.program.status));
	fputc('\n', stderr);
	if (r.cancelled_by != 0)
		return 128 + r.cancelled_by;
	return r.program_failed ? 125 : status;
}
