// SPDX-License-Identifier: GPL-2.0-or-later
#include "phases.hpp"

#include <csignal>

namespace {

// Works out the rip's next step but carries out none: decide() turns a phase, its deadline and an
// event into the next phase, a new deadline and the signal to send. Nothing is remembered between
// calls, so the caller has to pass back the phase and deadline it last got. An event that a phase
// does not handle returns both unchanged, with signal 0.
Move stop(ms_t now)
{
	return {Phase::stopping, now + kill_after_ms, SIGTERM};
}

Move kill_all(ms_t now)
{
	return {Phase::killing, now + end_after_ms, SIGKILL};
}

} // namespace

// The program's end stops the rip (a failure while the ripper rips). A
// cancel stops it, or kills it once stopping: no SIGKILL comes later.
Move decide(Phase phase, ms_t deadline, Event event, ms_t now)
{
	const bool due = event == Event::deadline;
	switch (phase) {
	case Phase::running:
		if (event == Event::ripper_ended)
			return {Phase::draining, now + give_up_ms, 0};
		if (event == Event::ripper_not_started ||
		    event == Event::program_ended || event == Event::cancel)
			return stop(now);
		break;
	case Phase::draining:
		// Settling never outlasts the draining deadline: drained 9500 ms into the 10000, it ends
		// at 10000, not 10500.
		if (event == Event::drained)
			return {Phase::settling,
			    now + two_polls_ms < deadline ? now + two_polls_ms
			                                  : deadline,
			    0};
		[[fallthrough]];
	case Phase::settling:
		if (due || event == Event::program_ended ||
		    event == Event::cancel)
			return stop(now);
		break;
	case Phase::stopping:
		if (event == Event::groups_empty)
			return {Phase::over, never, 0};
		if (due || event == Event::cancel)
			return kill_all(now);
		break;
	case Phase::killing:
		if (due || event == Event::groups_empty)
			return {Phase::over, never, 0};
		break;
	case Phase::over:
		break;
	}
	return {phase, deadline, 0};
}

Terminal terminal_after(bool group_empty, bool reads_ended, ms_t now,
    ms_t empty_at)
{
	if (!group_empty)
		return Terminal::keep;
	if (reads_ended)
		return Terminal::close;
	// While empty_at is still never, later() gives never instead of overflowing.
	return now >= later(empty_at, settle_ms) ? Terminal::drain
	                                         : Terminal::keep;
}
