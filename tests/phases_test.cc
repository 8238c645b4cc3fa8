// SPDX-License-Identifier: GPL-2.0-or-later
// The rip's phases: every phase against every event, and the rules that
// hold in all of them.
#include "phases.hpp"

#include <climits>
#include <csignal>
#include <ostream>

#include <gtest/gtest.h>

namespace {

const Phase running = Phase::running, draining = Phase::draining,
            settling = Phase::settling, stopping = Phase::stopping,
            killing = Phase::killing, over = Phase::over;
const Event ripper_ended = Event::ripper_ended,
            not_started = Event::ripper_not_started,
            program_ended = Event::program_ended, cancel = Event::cancel,
            drained = Event::drained, deadline = Event::deadline,
            gone = Event::groups_empty;

const char *const phase_names[] = {"running", "draining", "settling",
    "stopping", "killing", "over"};
const char *const event_names[] = {"ripper_ended", "ripper_not_started",
    "program_ended", "cancel", "drained", "deadline", "gone"};

// A move, as the table writes it: in at `now`, with the phase's
// deadline; out with a deadline (N: none) and a signal to both groups.
struct Row {
	Phase in;
	ms_t deadline;
	Event event;
	ms_t now;
	Phase out;
	ms_t next;
	int signal;
};

const ms_t N = never;

std::ostream &operator<<(std::ostream &os, const Row &r)
{
	return os << phase_names[static_cast<int>(r.in)] << " (deadline "
	          << r.deadline << ") + "
	          << event_names[static_cast<int>(r.event)] << " at " << r.now
	          << " -> " << phase_names[static_cast<int>(r.out)] << " ("
	          << r.next << "), signal " << r.signal;
}

const int TERM = SIGTERM, KILL = SIGKILL;

// The deadlines in: the give-up 10 s after the ripper's exit at 0; the
// two polls of a drain at 4 s; SIGTERM at 5 s, so SIGKILL at 8 s and the
// end at 8.5 s.
// clang-format off
const Row rows[] = {
    // The ripper rips.
    {running, N, ripper_ended, 0, draining, 10000, 0},
    {running, N, not_started, 0, stopping, 3000, TERM},
    // The program's end while the ripper rips ends the rip.
    {running, N, program_ended, 5000, stopping, 8000, TERM},
    {running, N, cancel, 5000, stopping, 8000, TERM},
    {running, N, drained, 5000, running, N, 0},
    {running, N, deadline, 5000, running, N, 0},
    {running, N, gone, 5000, running, N, 0},
    // It has exited; the program reads the rest: two polls from the
    // drain, within the give-up.
    {draining, 10000, drained, 3000, settling, 4000, 0},
    {draining, 10000, drained, 9500, settling, 10000, 0},
    {draining, 10000, deadline, 10000, stopping, 13000, TERM},
    {draining, 10000, program_ended, 4000, stopping, 7000, TERM},
    {draining, 10000, cancel, 4000, stopping, 7000, TERM},
    {draining, 10000, ripper_ended, 4000, draining, 10000, 0},
    {draining, 10000, not_started, 4000, draining, 10000, 0},
    {draining, 10000, gone, 4000, draining, 10000, 0},
    // The program has read what it can.
    {settling, 4000, deadline, 4000, stopping, 7000, TERM},
    {settling, 4000, program_ended, 3500, stopping, 6500, TERM},
    {settling, 4000, cancel, 3500, stopping, 6500, TERM},
    {settling, 4000, drained, 3500, settling, 4000, 0},
    {settling, 4000, ripper_ended, 3500, settling, 4000, 0},
    {settling, 4000, not_started, 3500, settling, 4000, 0},
    {settling, 4000, gone, 3500, settling, 4000, 0},
    // SIGTERM sent. A cancel now, the first or a second, is SIGKILL at
    // once: it never moves the SIGKILL later, nor re-arms a deadline.
    {stopping, 8000, cancel, 6000, killing, 6500, KILL},
    {stopping, 8000, cancel, 7999, killing, 8499, KILL},
    {stopping, 8000, deadline, 8000, killing, 8500, KILL},
    {stopping, 8000, deadline, 9000, killing, 9500, KILL},
    {stopping, 8000, gone, 6000, over, N, 0},
    {stopping, 8000, ripper_ended, 6000, stopping, 8000, 0},
    {stopping, 8000, program_ended, 6000, stopping, 8000, 0},
    {stopping, 8000, drained, 6000, stopping, 8000, 0},
    {stopping, 8000, not_started, 6000, stopping, 8000, 0},
    // SIGKILL sent, once: nothing sends it again, and the end comes
    // half a second later whatever is left, a reader that never reads
    // or a pipe that a stray process holds.
    {killing, 8500, cancel, 8100, killing, 8500, 0},
    {killing, 8500, deadline, 8500, over, N, 0},
    {killing, 8500, gone, 8100, over, N, 0},
    {killing, 8500, ripper_ended, 8100, killing, 8500, 0},
    {killing, 8500, program_ended, 8100, killing, 8500, 0},
    {killing, 8500, drained, 8100, killing, 8500, 0},
    {killing, 8500, not_started, 8100, killing, 8500, 0},
    // Nothing moves the end.
    {over, N, cancel, 9000, over, N, 0},
    {over, N, deadline, 9000, over, N, 0},
    {over, N, gone, 9000, over, N, 0},
    {over, N, ripper_ended, 9000, over, N, 0},
    {over, N, program_ended, 9000, over, N, 0},
    {over, N, drained, 9000, over, N, 0},
    {over, N, not_started, 9000, over, N, 0},
    // Past 2^31 ms of uptime (24.9 days), as on every architecture.
    {running, N, ripper_ended, 2147480000, draining, 2147490000, 0},
    {stopping, 2147484000, deadline, 2147484000, killing, 2147484500, KILL},
    {settling, 4294968000, cancel, 4294967000, stopping, 4294970000, TERM},
};
// clang-format on

TEST(Phases, EveryPhaseAgainstEveryEvent)
{
	bool seen[6][7] = {};
	for (const Row &r : rows) {
		SCOPED_TRACE(::testing::Message() << r);
		Move m = decide(r.in, r.deadline, r.event, r.now);
		EXPECT_EQ(r.out, m.phase);
		EXPECT_EQ(r.next, m.deadline);
		EXPECT_EQ(r.signal, m.signal);
		seen[static_cast<int>(r.in)][static_cast<int>(r.event)] = true;
	}
	for (int p = 0; p < 6; p++)
		for (int e = 0; e < 7; e++)
			EXPECT_TRUE(seen[p][e])
			    << "no row for " << phase_names[p] << " + "
			    << event_names[e];
}

// The loop's poll(2) timeout: none for never, none below 0, and an
// int's worth at most.
TEST(Clock, PollTimeout)
{
	EXPECT_EQ(-1, poll_timeout(N, 0));
	EXPECT_EQ(-1, poll_timeout(N, 4294967296));
	EXPECT_EQ(0, poll_timeout(100, 100));
	EXPECT_EQ(0, poll_timeout(100, 4294967296));
	EXPECT_EQ(100, poll_timeout(2147483700, 2147483600));
	EXPECT_EQ(INT_MAX, poll_timeout(N - 1, 0));
	EXPECT_EQ(N, later(N, settle_ms));
	EXPECT_EQ(N, later(N - 1, settle_ms));
	EXPECT_EQ(2147483748, later(2147483648, 100));
}

// What the command's page promises, in every phase, at every event and
// any time: no way back; a deadline in every phase that waits, but the
// ripper's; never one already past, which poll would spin on; a SIGKILL
// never later than the one already due; SIGTERM only on the way into
// stopping, SIGKILL only into killing, each once.
TEST(Phases, TheRulesHoldEverywhere)
{
	const ms_t deadlines[] = {N, 10000, 4000, 8000, 8500, N};
	for (int p = 0; p < 6; p++)
		for (int e = 0; e < 7; e++)
			for (ms_t now : {ms_t{0}, ms_t{3999}, ms_t{4000},
			         ms_t{8000}, ms_t{8600}}) {
				const Phase in = static_cast<Phase>(p);
				const ms_t d = deadlines[p];
				if (now > d)
					continue; // the deadline event came
					          // first
				const Event ev = static_cast<Event>(e);
				SCOPED_TRACE(::testing::Message()
				    << phase_names[p] << " + " << event_names[e]
				    << " at " << now);
				Move m = decide(in, d, ev, now);
				EXPECT_GE(m.phase, in);
				const bool waits = m.phase != Phase::running &&
				    m.phase != Phase::over;
				EXPECT_EQ(waits, m.deadline != N);
				// A phase kept keeps its deadline; one entered
				// gets one still to come.
				if (m.phase == in) {
					EXPECT_EQ(d, m.deadline);
				} else if (m.deadline != N) {
					EXPECT_GT(m.deadline, now);
				}
				if (in == Phase::stopping &&
				    m.phase == Phase::killing) {
					EXPECT_LE(m.deadline - end_after_ms, d);
				}
				if (m.phase == Phase::stopping &&
				    in != m.phase) {
					EXPECT_EQ(SIGTERM, m.signal);
				} else if (m.phase == Phase::killing &&
				    in != m.phase) {
					EXPECT_EQ(SIGKILL, m.signal);
				} else {
					EXPECT_EQ(0, m.signal);
				}
			}
}

// The terminal's master stays open while the ripper's group is not
// empty; then it closes at EIO, or is drained settle_ms after the group
// was found empty.
TEST(Terminal, StaysOpenUntilTheRippersGroupIsEmpty)
{
	const struct {
		bool empty, ended;
		ms_t now, empty_at;
		Terminal terminal;
	} rows[] = {
	    {false, true, 5000, N, Terminal::keep},
	    {false, false, 5000, N, Terminal::keep},
	    {true, true, 1000, 1000, Terminal::close},
	    {true, false, 1000 + settle_ms - 1, 1000, Terminal::keep},
	    {true, false, 1000 + settle_ms, 1000, Terminal::drain},
	};
	for (const auto &t : rows)
		EXPECT_EQ(t.terminal,
		    terminal_after(t.empty, t.ended, t.now, t.empty_at))
		    << t.empty << t.ended << " " << t.now;
}

} // namespace
