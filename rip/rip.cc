// SPDX-License-Identifier: GPL-2.0-or-later
#include "rip.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "guard.hpp"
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

// Marks each group gone once it is over (phases.hpp), and tells the
// guard: the group's number is still the rip's, held by its keeper. A
// look at /proc, which finds the live members, comes only where the
// leader has ended and kill(2) finds members left, and at most once a
// recheck for each group, unless a child was reaped.
void look_at_groups(Rip *r, ms_t now, bool reaped)
{
	struct {
		ProcessGroup *group;
		Child *leader;
	} both[] = {{&r->ripper_group, &r->ripper},
	    {&r->program_group, &r->program}};
	for (auto &g : both) {
		if (g.group->gone || !g.leader->ended)
			continue;
		const bool members = members_left(g.group->id);
		if (members && !reaped && now < g.group->next_look)
			continue;
		const bool live = members && live_members(g.group->id);
		switch (group_after(g.leader->ended, members, live)) {
		case Group::there:
			break;
		case Group::look_again:
			g.group->next_look = now + recheck_ms;
			break;
		case Group::over:
			g.group->gone = true;
			g.group->over_at = now;
			g.group->next_look = never;
			tell_guard(Said::gone, g.group->id);
			break;
		}
	}
	// What the program's group wrote is in its pipes now: what comes
	// later is of what left it.
	if (r->program_group.gone)
		r->lines_out.finishing = r->words_out.finishing = true;
	Relay &d = r->display;
	if (d.from == -1)
		return;
	switch (terminal_after(r->ripper_group.gone, d.ended, now,
	    r->ripper_group.over_at)) {
	case Terminal::keep:
		break;
	case Terminal::read_to_what_waits:
		d.keeps_open = false;
		d.finishing = true;
		break;
	case Terminal::close:
		close(d.from);
		d.from = -1;
		break;
	}
}

// The signal to both groups that are still there: a wrapper's children
// end with it.
void signal_both(Rip *r, int signal)
{
	for (ProcessGroup *g : {&r->ripper_group, &r->program_group})
		if (!g->gone)
			signal_group(g->id, signal);
	for (Child *c : {&r->ripper, &r->program})
		c->stopped = c->stopped || (c->pid != -1 && !c->ended);
}

// Carries out the move that the event makes.
void carry_out(Rip *r, Event event, ms_t now)
{
	Move m = decide(r->phase, r->deadline, event, now);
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

// The descriptors of the loop's one wait.
enum Slot {
	signal_slot,  // the signalfd
	display_slot, // the terminal's master
	lines_slot,   // the program's lines
	out_slot,     // standard output
	words_slot,   // the program's words
	err_slot,     // standard error
	slots,
};

// What the wake-up brought, gathered whole: the signals read to the
// last, every child that has ended reaped, and standard output's reader
// gone, or its failure.
News gather(Rip *r, const pollfd p[slots])
{
	News news;
	signalfd_siginfo info{};
	while (p[signal_slot].revents != 0 &&
	    read(r->signals, &info, sizeof info) == sizeof info) {
		if (info.ssi_signo == SIGCHLD)
			continue;
		news.signals++;
		if (news.cancel == Cancel::none) {
			news.cancel = Cancel::by_signal;
			news.cancel_signal = static_cast<int>(info.ssi_signo);
		}
	}
	if (p[signal_slot].revents != 0) {
		const Reaped helper = reap_all(&r->ripper, &r->program,
		    &news.ripper_ended, &news.program_ended);
		if (helper != Reaped::leaders && news.cancel == Cancel::none)
			news.cancel = helper == Reaped::guard
			    ? Cancel::guard_ended
			    : Cancel::keeper_ended;
	}
	Relay &l = r->lines_out;
	if ((p[out_slot].revents & (POLLERR | POLLHUP)) != 0 ||
	    l.error == EPIPE) {
		l.drop();
		if (news.cancel == Cancel::none)
			news.cancel = Cancel::reader_gone;
	} else if (l.error != 0 && !l.dropping) {
		l.drop();
		if (news.cancel == Cancel::none) {
			news.cancel = Cancel::output_failed;
			news.output_error = l.error;
		}
	}
	return news;
}

// The news as events, in the order that decide() takes them.
void take_news(Rip *r, const News &news, ms_t now)
{
	if (news.cancel != Cancel::none && r->cancel == Cancel::none) {
		r->cancel = news.cancel;
		r->cancel_signal = news.cancel_signal;
		r->output_error = news.output_error;
	}
	Event events[max_events];
	for (size_t i = 0, n = events_of(news, events); i < n; i++)
		carry_out(r, events[i], now);
}

// Whether a relay from the program has more for its reader: bytes that
// it may write, or, the program's group gone, bytes in its pipe.
bool more(const Relay &relay)
{
	return relay.ready() > 0 ||
	    (relay.finishing && relay.from != -1 && !relay.ended);
}

// What the loop's last wake-up changed, besides its news: the groups
// that are over, the terminal, the program's input, the drain, the
// deadline, and the rip's end, once both groups are over and the
// program's pipes are read to their end.
void look_again(Rip *r, ms_t now, bool reaped)
{
	Relay &d = r->display;
	const Relay &l = r->lines_out, &e = r->words_out;
	look_at_groups(r, now, reaped);
	if (d.to != -1 && closes_program_input(r->phase, d.ended, d.n > 0)) {
		close(d.to);
		d.to = -1;
	}
	if (drained(r->phase, d.to == -1, waiting(r->program_input)))
		carry_out(r, Event::drained, now);
	if (now >= r->deadline)
		carry_out(r, Event::deadline, now);
	if (r->ripper_group.gone && r->program_group.gone && l.from == -1 &&
	    e.from == -1)
		carry_out(r, Event::gone, now);
}

// When to look again without a wake-up, the earliest of: the phase's
// deadline, or, the rip over after a cancel, the cancel's bound; a
// recheck while bytes are held for the program or it has yet to read
// them; each group's next look at its members; the terminal's settling;
// and now, while a pipe is to be read to what waits.
ms_t next_look(const Rip &r, ms_t now)
{
	ms_t next = r.phase != Phase::over ? r.deadline
	    : r.cancel == Cancel::none     ? never
	                                   : r.end_by;
	if (r.display.writes() ||
	    (r.phase == Phase::draining && r.display.to == -1))
		next = std::min(next, now + recheck_ms);
	for (const ProcessGroup *g : {&r.ripper_group, &r.program_group})
		if (!g->gone)
			next = std::min(next, g->next_look);
	if (r.ripper_group.gone && r.display.from != -1 && !r.display.finishing)
		next = std::min(next, later(r.ripper_group.over_at, settle_ms));
	for (const Relay *from : {&r.display, &r.lines_out, &r.words_out})
		if (from->finishing && from->reads())
			next = now;
	return next;
}

// Whether fd takes a write now or before `by` (never: however long it
// takes), without a write that waits: a descriptor shared with the front
// end stays as it is. A cancelling signal meanwhile ends the wait, and
// is the outcome's cancel if it had none.
bool takes_a_write(int signals, int fd, ms_t by, Outcome *o)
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
		signalfd_siginfo info{};
		while (read(signals, &info, sizeof info) == sizeof info)
			if (info.ssi_signo != SIGCHLD) {
				if (o->cancel == Cancel::none) {
					o->cancel = Cancel::by_signal;
					o->cancel_signal =
					    static_cast<int>(info.ssi_signo);
				}
				return false;
			}
	}
}

// Whether the loop goes on: the rip is not over, or it waits for its
// readers (phases.hpp).
bool goes_on(const Rip &r, ms_t now)
{
	return r.phase != Phase::over ||
	    waits_for_readers(r.cancel != Cancel::none,
	        more(r.lines_out) || more(r.words_out), now, r.end_by);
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

// One wait, over the signals, the terminal, the
// program's lines, standard output and the next deadline. Under
// most_waiting bytes wait for the program. Standard output is always
// watched: poll gives POLLERR on a pipe whose reader has gone; the rip
// is then cancelled, and what the program writes is read to its end and
// dropped.
void follow(Rip *r)
{
	Relay &d = r->display, &l = r->lines_out, &e = r->words_out;
	l.passed = &r->lines;
	ms_t now = now_ms();
	if (!r->ripper_started) {
		r->ripper_group.over_at = now; // over before it began
		carry_out(r, Event::ripper_not_started, now);
	}
	while (goes_on(*r, now)) {
		const ms_t next = next_look(*r, now);
		pollfd p[slots] = {};
		p[signal_slot] = {r->signals, POLLIN, 0};
		p[display_slot] = {d.reads() ? d.from : -1, POLLIN, 0};
		p[lines_slot] = {l.reads() ? l.from : -1, POLLIN, 0};
		p[out_slot] = {l.to,
		    static_cast<short>(l.ready() > 0 ? POLLOUT : 0), 0};
		p[words_slot] = {e.reads() ? e.from : -1, POLLIN, 0};
		p[err_slot] = {e.writes() ? e.to : -1, POLLOUT, 0};
		if (poll(p, slots, poll_timeout(next, now)) == -1 &&
		    errno != EINTR)
			fail("poll");
		now = now_ms();
		if (size_t got = d.read_in(p[display_slot].revents))
			r->words.note(d.held + d.n - got, got);
		int w = d.writes() ? waiting(r->program_input) : most_waiting;
		if (w < most_waiting)
			d.flush(static_cast<size_t>(most_waiting - w));
		l.read_in(p[lines_slot].revents);
		if ((p[out_slot].revents & POLLOUT) != 0)
			l.flush(l.n);
		e.read_in(p[words_slot].revents);
		if (p[err_slot].revents != 0 && e.flush(e.n) == 0 && e.error)
			e.drop(); // a standard error that is gone hears nothing
		const bool reaped = p[signal_slot].revents != 0;
		take_news(r, gather(r, p), now);
		look_again(r, now, reaped);
	}
}

int finish(const Rip &r, const char *ripper)
{
	Outcome o;
	o.ripper_started = r.ripper_started;
	o.start_status = r.start_status;
	o.ripper_stopped = r.ripper.stopped || !r.ripper.ended;
	o.ripper_status = shell_status(r.ripper.status);
	o.ripper = ripper;
	LastWords last = r.words;
	last.finish();
	o.ripper_words = last.last;
	o.program_failed = r.program_failed;
	o.program_stopped = r.program.stopped || !r.program.ended;
	o.program_status = shell_status(r.program.status);
	o.cancel = r.cancel;
	o.cancel_signal = r.cancel_signal;
	o.output_error = strerror(r.output_error);
	o.lines = r.lines.count;
	o.last = r.lines.last.fraction;
	// One write where standard error takes it whole, so that a front end
	// that shows it as it comes never shows half of it; after a cancel,
	// only as long as the cancel's bound lasts, and a cancel that comes
	// while it waits gives it up. A terminal, written without waiting,
	// may take it in pieces.
	static char said[8192];
	const size_t n = words(o, self, said, sizeof said);
	const ms_t by = r.cancel == Cancel::none ? never : r.end_by;
	for (size_t done = 0;
	     done < n && takes_a_write(r.signals, r.standard_error, by, &o);) {
		const ssize_t w =
		    write(r.standard_error, said + done, n - done);
		if (w > 0)
			done += static_cast<size_t>(w);
		else if (errno != EAGAIN && errno != EINTR)
			break; // a standard error that is gone hears nothing
	}
	return exit_status(o);
}
