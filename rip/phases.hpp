// SPDX-License-Identifier: GPL-2.0-or-later
// The rip's phases, one after another with no way back, and the one
// function that moves it from one to the next. It makes no system call:
// the loop gathers what happened and carries out what it returns.
#ifndef PHASES_HPP
#define PHASES_HPP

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
	drained,            // the program's input closed, under a read waits
	deadline,           // the phase's deadline has passed
	gone,               // both groups gone, the lines passed on
};

// What to do next: the phase, its deadline (ms, or -1 for none), and the
// signal to send both groups now (0 for none).
struct Move {
	Phase phase;
	long deadline;
	int signal;
};

const long give_up_ms = 10000;   // from the ripper's exit to SIGTERM
const long two_polls_ms = 1000;  // from the drain to SIGTERM
const long kill_after_ms = 3000; // from SIGTERM to SIGKILL
const long end_after_ms = 500;   // from SIGKILL to the end, whatever is left

// The next move from phase, with its deadline, on event at now (ms).
Move decide(Phase phase, long deadline, Event event, long now);

#endif
