// SPDX-License-Identifier: GPL-2.0-or-later
#include "rip.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <initializer_list>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "system.hpp"

namespace {

const int most_waiting = 2048; // for the program: two of its reads
const ms_t recheck_ms = 100;   // while the program has more to read

// Bytes waiting in a pipe, or 0 when that cannot be asked.
int waiting(int fd)
{
	int n = 0;
	return ioctl(fd, FIONREAD, &n) == -1 ? 0 : n;
}

// Marks each group empty once its leader is reaped and no live process
// is left (a zombie whose parent is not the command has ended), and tells
// its guard. /proc is scanned where kill(2) finds members, at most once a
// recheck unless a child was reaped: a member that another parent reaps
// sends no SIGCHLD. The terminal and the program's pipes follow.
void find_empty_groups(Rip *r, ms_t now, bool reaped)
{
	for (Child *c : {&r->ripper, &r->program}) {
		if (c->empty || !c->ended)
			continue;
		const bool members = members_left(c->pid);
		if (members && !reaped && now < c->next_scan)
			continue;
		if (members && live_members(c->pid))
			c->next_scan = now + recheck_ms;
		else
			mark_empty(c, now);
	}
	// What the program's group wrote is in its pipes now: the rest is of
	// processes that left it.
	if (r->program.empty)
		r->lines_out.drain(), r->errors_out.drain();
	Relay &d = r->display;
	if (d.from == -1)
		return;
	switch (terminal_after(r->ripper.empty, d.flow == Relay::ended, now,
	    r->ripper.empty_at)) {
	case Terminal::keep:
		break;
	case Terminal::drain:
		d.keeps_open = false;
		d.drain();
		break;
	case Terminal::close:
		close(d.from);
		d.from = -1;
		break;
	}
}

// The signal to both groups that are not empty, wrappers' children too.
void signal_both(Rip *r, int signal)
{
	for (Child *c : {&r->ripper, &r->program}) {
		if (!c->empty)
			signal_group(c->pid, signal);
		c->signalled = c->signalled || (c->pid != -1 && !c->ended);
	}
}

// Carries out the move that decide() makes of the event.
void carry_out(Rip *r, Event event, ms_t now)
{
	const Move m = decide(r->phase, r->deadline, event, now);
	if (event == Event::program_ended)
		r->program_failed = r->phase == Phase::running;
	// A cancel while the loop waits for its readers ends the wait.
	if (event == Event::cancel && r->phase == Phase::over)
		r->end_by = now;
	r->phase = m.phase;
	r->deadline = m.deadline;
	if (m.signal == SIGTERM)
		r->end_by = now + kill_after_ms + end_after_ms;
	else if (m.signal == SIGKILL)
		r->end_by = now + end_after_ms;
	if (m.signal != 0)
		signal_both(r, m.signal);
}

// The descriptors of the loop's one poll.
enum Slot {
	signal_slot,  // the signalfd
	display_slot, // the terminal's master
	lines_slot,   // the program's lines
	out_slot,     // standard output
	errors_slot,  // the program's standard error
	err_slot,     // standard error
	slots,
};

// The cancelling signal that the signalfd holds, read until EAGAIN; 0
// for none. SIGCHLD only wakes the loop up.
int read_signals(int signals, int *count)
{
	int first = 0;
	signalfd_siginfo info{};
	while (read(signals, &info, sizeof info) == sizeof info)
		if (info.ssi_signo != SIGCHLD) {
			first = first != 0 ? first
			                   : static_cast<int>(info.ssi_signo);
			++*count;
		}
	return first;
}

// Takes the news whole (signals, zombies, standard output's failure),
// then carries out its events.
void take_news(Rip *r, const pollfd p[slots], ms_t now)
{
	News news;
	const auto cancel = [&news](Cancellation c) {
		if (news.cancel.why == Cancel::none)
			news.cancel = c;
	};
	if (p[signal_slot].revents != 0) {
		if (const int s = read_signals(r->signals, &news.signals))
			cancel({Cancel::by_signal, s, 0});
		if (reap_zombies(&r->ripper, &r->program, &news.ripper_ended,
		        &news.program_ended))
			cancel({Cancel::guard_ended, 0, 0});
	}
	Relay &l = r->lines_out;
	if ((p[out_slot].revents & (POLLERR | POLLHUP)) != 0 ||
	    l.error == EPIPE) {
		l.drop();
		cancel({Cancel::reader_gone, 0, 0});
	} else if (l.error != 0 && l.to != -1) {
		l.drop();
		cancel({Cancel::output_failed, 0, l.error});
	}
	if (r->cancel.why == Cancel::none)
		r->cancel = news.cancel;
	Event events[max_events];
	for (size_t i = 0, n = events_of(news, events); i < n; i++)
		carry_out(r, events[i], now);
}

// Whether a relay from the program has more for its reader: bytes that
// it may write, or, the program's group empty, bytes in its pipe.
bool has_output(const Relay &relay)
{
	return relay.ready() > 0 ||
	    (relay.flow == Relay::draining && relay.from != -1);
}

// Besides the news: the groups, the terminal, the program's input, the
// drain, the deadline, and the end (groups empty, the program's pipes at
// EOF).
void check_conditions(Rip *r, ms_t now, bool reaped)
{
	Relay &d = r->display;
	find_empty_groups(r, now, reaped);
	// Not before the ripper has ended: a program that ends at its input's
	// EOF would end before it.
	if (d.to != -1 && r->phase != Phase::running &&
	    d.flow == Relay::ended && d.n == 0) {
		close(d.to);
		d.to = -1;
	}
	// The program has read the rest of the display.
	if (r->phase == Phase::draining && d.to == -1 &&
	    waiting(r->program_input) < program_reads_at)
		carry_out(r, Event::drained, now);
	if (now >= r->deadline)
		carry_out(r, Event::deadline, now);
	if (r->ripper.empty && r->program.empty && r->lines_out.from == -1 &&
	    r->errors_out.from == -1)
		carry_out(r, Event::groups_empty, now);
}

// The poll's timeout: the earliest of the phase's deadline (or the
// cancel's bound), a recheck while the program has bytes to read, each
// group's next scan, the terminal's settling, and now while draining.
ms_t next_timeout(const Rip &r, ms_t now)
{
	ms_t next = r.phase != Phase::over ? r.deadline
	    : r.cancel.why == Cancel::none ? never
	                                   : r.end_by;
	if (r.display.writes() ||
	    (r.phase == Phase::draining && r.display.to == -1))
		next = std::min(next, now + recheck_ms);
	for (const Child *c : {&r.ripper, &r.program})
		if (!c->empty)
			next = std::min(next, c->next_scan);
	if (r.ripper.empty && r.display.from != -1 &&
	    r.display.flow != Relay::draining)
		next = std::min(next, later(r.ripper.empty_at, settle_ms));
	for (const Relay *from : {&r.display, &r.lines_out, &r.errors_out})
		if (from->flow == Relay::draining && from->reads())
			next = now;
	return next;
}

// Whether fd takes a write before `by`, polled, since a descriptor
// shared with the front end keeps its flags. A cancelling signal ends the
// wait, and is the cancel if there was none.
bool poll_writable(int signals, int fd, ms_t by, Cancellation *cancel)
{
	for (;;) {
		pollfd p[2] = {{fd, POLLOUT, 0}, {signals, POLLIN, 0}};
		const int got = poll(p, 2, poll_timeout(by, now_ms()));
		if (got == -1 && errno == EINTR)
			continue;
		if (got <= 0)
			return false;
		if (p[0].revents != 0)
			return true;
		int count = 0;
		if (const int s = read_signals(signals, &count)) {
			if (cancel->why == Cancel::none)
				*cancel = {Cancel::by_signal, s, 0};
			return false;
		}
	}
}

// Whether the loop goes on: the rip is not over, or its readers have
// more to read, for ever, or after a cancel until its bound.
bool rip_continues(const Rip &r, ms_t now)
{
	return r.phase != Phase::over ||
	    ((has_output(r.lines_out) || has_output(r.errors_out)) &&
	        (r.cancel.why == Cancel::none || now < r.end_by));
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
	int fd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
	if (fd == -1)
		fail("signalfd");
	return fd;
}

// One poll over every descriptor, until the next timeout. Under
// most_waiting bytes wait for the program. Standard output is always
// polled: poll(2) gives POLLERR on a pipe whose reader has gone.
void follow(Rip *r)
{
	Relay &d = r->display, &l = r->lines_out, &e = r->errors_out;
	l.passed = &r->lines;
	ms_t now = now_ms();
	if (r->start_status != 0) {
		r->ripper.empty_at = now;
		carry_out(r, Event::ripper_not_started, now);
	}
	while (rip_continues(*r, now)) {
		const ms_t next = next_timeout(*r, now);
		pollfd p[slots] = {};
		p[signal_slot] = {r->signals, POLLIN, 0};
		p[display_slot] = {d.reads() ? d.from : -1, POLLIN, 0};
		p[lines_slot] = {l.reads() ? l.from : -1, POLLIN, 0};
		p[out_slot] = {l.to,
		    static_cast<short>(l.ready() > 0 ? POLLOUT : 0), 0};
		p[errors_slot] = {e.reads() ? e.from : -1, POLLIN, 0};
		p[err_slot] = {e.writes() ? e.to : -1, POLLOUT, 0};
		if (poll(p, slots, poll_timeout(next, now)) == -1 &&
		    errno != EINTR)
			fail("poll");
		now = now_ms();
		if (size_t got = d.read_in(p[display_slot].revents))
			r->ripper_last.note(d.held + d.n - got, got);
		int w = d.writes() ? waiting(r->program_input) : most_waiting;
		if (w < most_waiting)
			d.flush(static_cast<size_t>(most_waiting - w));
		l.read_in(p[lines_slot].revents);
		if ((p[out_slot].revents & POLLOUT) != 0)
			l.flush(l.n);
		e.read_in(p[errors_slot].revents);
		if (p[err_slot].revents != 0 && e.flush(e.n) == 0 && e.error)
			e.drop(); // an EPIPE or EIO: nothing more to it
		take_news(r, p, now);
		check_conditions(r, now, p[signal_slot].revents != 0);
	}
}

int finish(const Rip &r, const char *ripper)
{
	Outcome o;
	o.start_status = r.start_status;
	o.ripper_stopped = r.ripper.signalled || !r.ripper.ended;
	o.ripper_status = shell_status(r.ripper.status);
	o.ripper = ripper;
	LastLine last = r.ripper_last;
	last.finish();
	o.ripper_last_line = last.last;
	o.program_failed = r.program_failed;
	o.program_stopped = r.program.signalled || !r.program.ended;
	o.program_status = shell_status(r.program.status);
	o.cancel = r.cancel;
	o.lines = r.lines.count;
	o.last = r.lines.last.fraction;
	// One write where standard error takes it whole, so that a front end
	// that shows it as it comes never shows half of it; after a cancel,
	// only until the cancel's bound, and a cancelling signal meanwhile
	// gives it up. A terminal, written without blocking, may take it in
	// pieces.
	static char text[8192];
	const size_t n = format_status(o, self, text, sizeof text);
	const ms_t by = r.cancel.why == Cancel::none ? never : r.end_by;
	for (size_t done = 0; done < n &&
	     poll_writable(r.signals, r.standard_error, by, &o.cancel);) {
		const ssize_t w =
		    write(r.standard_error, text + done, n - done);
		if (w > 0)
			done += static_cast<size_t>(w);
		else if (errno != EAGAIN && errno != EINTR)
			break; // an EPIPE or EIO: nothing more to it
	}
	return exit_status(o);
}
