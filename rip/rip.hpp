// SPDX-License-Identifier: GPL-2.0-or-later
// A rip as it goes: the ripper paints on a pseudo-terminal, the command
// passes what it shows on to the program and the program's lines on to
// standard output, and the rip moves through its phases (phases.hpp) to
// its end. The command is the rip's reaper: whatever the ripper's and
// the program's groups leave behind is handed to it, and reaped.
#ifndef RIP_HPP
#define RIP_HPP

#include <sys/types.h>

#include "children.hpp"
#include "phases.hpp"
#include "relay.hpp"
#include "verdict.hpp"

// A child's process group: gone once its leader has ended and nothing
// of the group is left, and from then on never signalled; its number
// stays the rip's only as long as its keeper lives. Once its leader has
// ended, its members are looked at on its own schedule.
struct ProcessGroup {
	pid_t id = -1;
	bool gone = true;
	ms_t over_at = never;   // when it was found over
	ms_t next_look = never; // at its members, while some live
};

struct Rip {
	Child ripper, program;
	ProcessGroup ripper_group, program_group;
	int signals = -1;       // a signalfd
	int program_input = -1; // the reading end of the program's pipe
	// The terminal's display to the program, the program's lines to
	// standard output and its words to standard error: the front end's
	// descriptors are the command's alone.
	Relay display, lines_out, words_out;
	LastWords words;
	Lines lines;

	int standard_error = 2; // where the status line goes

	Phase phase = Phase::running;
	ms_t deadline = never; // the phase's
	ms_t end_by = never;   // once signalled: when the command ends, at last
	Cancel cancel = Cancel::none;
	int cancel_signal = 0;       // for Cancel::by_signal
	int output_error = 0;        // for Cancel::output_failed
	bool program_failed = false; // it ended while the ripper ripped
	bool ripper_started = true;  // false: its start failed
	int start_status = 0;        // then 126 or 127
};

// SIGCHLD and the cancelling signals through a descriptor.
int take_signals();

// Follows the rip to its end: both groups gone and the lines passed on,
// or given up on after SIGKILL.
void follow(Rip *r);

// Says how the rip ended, on standard error, and returns the exit
// status.
int finish(const Rip &r, const char *ripper);

#endif
