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

#include "guard.hpp"

namespace {

const int program_reads_at = 296; // bytes that must wait for a read
const int most_waiting = 2048;    // for the program: two of its reads
const long recheck_ms = 100;      // while the program has more to read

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

// Marks a group gone once its leader is reaped and kill(2) finds no
// member (a member it may not signal is one all the same), and tells the
// guard.
void look_at(ProcessGroup *g, const Child &leader, int guard, Group which)
{
	if (g->gone || leader.pid != -1 || send(g->id, true, 0) == 0 ||
	    errno != ESRCH)
		return;
	g->gone = true;
	tell_guard(guard, which);
}

void look_at_groups(Rip *r)
{
	look_at(&r->ripper_group, r->ripper, r->guard, Group::ripper);
	look_at(&r->program_group, r->program, r->guard, Group::program);
}

// The signal to both groups that are still there: a wrapper's children
// end with it.
void signal_both(Rip *r, int signal)
{
	look_at_groups(r);
	for (ProcessGroup *g : {&r->ripper_group, &r->program_group})
		if (!g->gone)
			send(g->id, true, signal);
	for (Child *c : {&r->ripper, &r->program})
		c->stopped = c->stopped || c->pid != -1;
}

// Carries out the move that the event makes.
void move(Rip *r, Event event, long now)
{
	Move m = decide(r->phase, r->deadline, event, now);
	r->phase = m.phase;
	r->deadline = m.deadline;
	if (m.signal != 0)
		signal_both(r, m.signal);
}

void cancel(Rip *r, Cancel why, int signal, long now)
{
	if (r->cancel == Cancel::none) {
		r->cancel = why;
		r->cancel_signal = signal;
	}
	move(r, Event::cancel, now);
}

// A child's end, or a cancel.
void take_signal(Rip *r, long now)
{
	signalfd_siginfo info{};
	if (read(r->signals, &info, sizeof info) != sizeof info)
		return;
	if (info.ssi_signo != SIGCHLD) {
		cancel(r, Cancel::by_signal, static_cast<int>(info.ssi_signo),
		    now);
		return;
	}
	if (reap(&r->ripper))
		move(r, Event::ripper_ended, now);
	if (reap(&r->program)) {
		r->program_failed = r->phase == Phase::running;
		move(r, Event::program_ended, now);
	}
}

// What the loop's last wake-up changed, besides the signals: once the
// ripper is reaped and the master's reads have ended, the program's
// input closes (not before: a program that ends at its input's end
// would end before the ripper); it is drained once fewer bytes wait than
// it reads; the end comes once nothing of the rip is left.
void look(Rip *r, long now)
{
	Relay &d = r->display;
	const Relay &l = r->lines_out;
	if (r->phase != Phase::running && d.to != -1 && d.from == -1 &&
	    d.n == 0) {
		close(d.to);
		d.to = -1;
	}
	if (r->phase == Phase::draining && d.to == -1 &&
	    waiting(r->program_input) < program_reads_at)
		move(r, Event::drained, now);
	if (r->deadline != -1 && now >= r->deadline)
		move(r, Event::deadline, now);
	look_at_groups(r);
	if (r->ripper_group.gone && r->program_group.gone &&
	    r->ripper.pid == -1 && r->program.pid == -1 && l.from == -1 &&
	    !l.writes())
		move(r, Event::gone, now);
}

// When to look again without a wake-up: the deadline, or sooner while
// bytes are held for the program or it has yet to read them.
long next_look(const Rip &r, long now)
{
	long next = r.deadline;
	bool recheck = r.display.writes() ||
	    (r.phase == Phase::draining && r.display.to == -1);
	if (recheck && (next == -1 || next > now + recheck_ms))
		next = now + recheck_ms;
	return next;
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
// on a pipe whose reader has gone; the rip is then cancelled, and what
// the program writes is read to its end and dropped.
void follow(Rip *r)
{
	Relay &d = r->display, &l = r->lines_out;
	long now = now_ms();
	if (!r->ripper_started)
		move(r, Event::ripper_not_started, now);
	while (r->phase != Phase::over) {
		long next = next_look(*r, now);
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
			l.drop();
			cancel(r, Cancel::reader_gone, 0, now);
		} else if (p[3].revents != 0) {
			l.flush(l.n);
		}
		look(r, now);
	}
}

int finish(const Rip &r, const char *ripper)
{
	if (!r.ripper_started)
		return r.start_status;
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
	if (r.cancel == Cancel::reader_gone)
		fputs("; cancelled: standard output's reader went away",
		    stderr);
	else if (r.cancel == Cancel::by_signal)
		fprintf(stderr, "; cancelled by signal %d", r.cancel_signal);
	else if (!r.program.stopped)
		fprintf(stderr, "; the program ended by itself with status %d",
		    shell_status(r.program.status));
	fputc('\n', stderr);
	switch (r.cancel) {
	case Cancel::reader_gone:
		return 128 + SIGPIPE;
	case Cancel::by_signal:
		return 128 + r.cancel_signal;
	case Cancel::none:
		break;
	}
	return r.program_failed ? 125 : status;
}
