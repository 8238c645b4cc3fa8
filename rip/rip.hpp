// SPDX-License-Identifier: GPL-2.0-or-later
// A rip as it goes: the ripper paints on a pseudo-terminal, the command
// passes what it shows on to the program and the program's lines on to
// standard output, and the rip runs, drains and stops, one phase at a
// time.
#ifndef RIP_HPP
#define RIP_HPP

#include <sys/types.h>

#include "children.hpp"
#include "relay.hpp"

enum class Phase {
	running,  // the ripper rips
	draining, // it has exited: the program reads the rest
	stopping, // the children have had SIGTERM
};

struct Rip {
	Child ripper, program;
	pid_t ripper_group = -1;
	int signals = -1;       // a signalfd
	int program_input = -1; // the reading end of the program's pipe
	Relay display, lines_out;
	LastWords words;
	Lines lines;

	Phase phase = Phase::running;
	// The phase's one deadline, in ms, or -1: for draining, the end of
	// the program's wait; for stopping, the SIGKILL.
	long deadline = -1;
	bool quiet = false;  // draining: the program has read what it can
	bool killed = false; // stopping: SIGKILL sent
	// What cancelled the rip: a signal, SIGPIPE for a reader of standard
	// output that went away, or 0.
	int cancelled_by = 0;
	bool program_failed = false; // it ended before the ripper
	int failed_start = 0;        // 126 or 127: the ripper did not start
};

// SIGCHLD and the cancelling signals through a descriptor.
int take_signals();

// Follows the rip to its end: both children reaped, the lines passed on.
void follow(Rip *r);

// Says how the rip ended, on standard error, and returns the exit
// status.
int finish(const Rip &r, const char *ripper);

#endif
