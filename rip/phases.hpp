// SPDX-License-Identifier: GPL-2.0-or-later
// The rip's phases, one after another with no way back, and decide(),
// which moves it on; the loop carries out what it returns.
#ifndef PHASES_HPP
#define PHASES_HPP

#include "clock.hpp"

enum class Phase {
	running,  // the ripper rips
	draining, // it has exited: the program reads the rest of the display
	settling, // the program has read what it can: two polls more
	stopping, // SIGTERM sent to both groups
	killing,  // SIGKILL sent to both groups
	over,     // nothing left to wait for
};

enum class Event {
	ripper_ended,       // reaped
	ripper_not_started, // its start failed: nothing to drain
	program_ended,      // reaped
	cancel,             // a signal, or standard output's reader gone
	drained,            // the program's input closed, under a read left
	deadline,           // the phase's deadline has passed
	groups_empty,       // both groups empty, the lines passed on
};

// What to do next: the phase, its deadline (or never), and the
// signal to send both groups now (0 for none).
struct Move {
	Phase phase;
	ms_t deadline;
	int signal;
};

const ms_t give_up_ms = 10000;    // from the ripper's exit to SIGTERM
const ms_t two_polls_ms = 1000;   // from the drain to SIGTERM
const ms_t kill_after_ms = 3000;  // from SIGTERM to SIGKILL
const ms_t end_after_ms = 500;    // from SIGKILL to the end, whatever is left
const int program_reads_at = 296; // bytes that must wait for its read

// The next move from phase, with its deadline, on event at now.
Move decide(Phase phase, ms_t deadline, Event event, ms_t now);

// The terminal's master stays open while the ripper's group is not
// empty, so that a ripper that lets go of it is not hung up; then it
// closes at EIO (no process holds the slave), or, held by a process that
// left the group, is drained (read until EAGAIN) settle_ms after the
// group was found empty, and closes.
enum class Terminal {
	keep,
	drain,
	close,
};
const ms_t settle_ms = 100;
Terminal terminal_after(bool group_empty, bool reads_ended, ms_t now,
    ms_t empty_at);

#endif
