// SPDX-License-Identifier: GPL-2.0-or-later
// A rip as it goes: the ripper paints on a pseudo-terminal, the command
// passes it on to the program and the program's lines to standard
// output, and the rip moves through its phases (phases.hpp) to its end.
#ifndef RIP_HPP
#define RIP_HPP

#include "children.hpp"
#include "phases.hpp"
#include "relay.hpp"
#include "verdict.hpp"

struct Rip {
	Child ripper, program;
	int start_status = 0;   // the ripper's start: 0, or 125-127
	int signals = -1;       // a signalfd
	int program_input = -1; // the reading end of the program's pipe
	// The terminal's display to the program, the program's lines to
	// standard output and its standard error to the command's: the front
	// end's descriptors are the command's alone.
	Relay display, lines_out, errors_out;
	LastLine ripper_last;
	Lines lines;
	int standard_error = 2; // where the status line goes

	Phase phase = Phase::running;
	ms_t deadline = never; // the phase's
	ms_t end_by = never;   // once signalled: when the command ends, at last
	Cancellation cancel;
	bool program_failed = false; // it ended while the ripper ripped
};

// SIGCHLD and the cancelling signals through a signalfd.
int take_signals();

// Follows the rip until both groups are empty and the lines passed on,
// or until the bound after SIGKILL.
void follow(Rip *r);

// Writes the status line to standard error, and returns the exit status.
int finish(const Rip &r, const char *ripper);

#endif
