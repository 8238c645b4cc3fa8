// SPDX-License-Identifier: GPL-2.0-or-later
// A wake-up's news as decide()'s events, and the rip's end as its exit
// status and status line. No system calls.
#ifndef VERDICT_HPP
#define VERDICT_HPP

#include <cstddef>

#include "phases.hpp"

// Why the rip was cancelled.
enum class Cancel {
	none,
	by_signal,     // SIGTERM, SIGINT or SIGHUP to the command
	reader_gone,   // standard output's reader went away
	output_failed, // standard output refused a line for another reason
	guard_ended,   // a group's guard ended before the group (guard.hpp)
};

// The rip's first cancel, which the loop keeps and the verdict reads.
struct Cancellation {
	Cancel why = Cancel::none;
	int signal = 0; // for Cancel::by_signal
	int error = 0;  // the errno, for Cancel::output_failed
};

// One wake-up's news, gathered whole before any move.
struct News {
	bool ripper_ended = false, program_ended = false;
	Cancellation cancel;
	int signals = 0; // cancelling signals: each is a cancel
};

// The events that the news makes, in the order that decide() takes
// them; returns how many. The ends first, so that a child that ended
// before a cancel read in the same wake-up is not taken as signalled by
// it; the program's before the ripper's, as their order is not known and
// a program must not end while the ripper rips. Then a cancel for each
// cancelling signal (a second one kills), or one for another kind.
const size_t max_events = 4;
size_t events_of(const News &news, Event events[max_events]);

// How the rip ended.
struct Outcome {
	int start_status = 0; // the ripper's start: 0, or 125-127
	bool ripper_stopped = false;
	int ripper_status = 0;             // a shell's
	const char *ripper = "";           // its name, as it was given
	const char *ripper_last_line = ""; // its last line of text
	bool program_failed = false;       // it ended while the ripper ripped
	bool program_stopped = false;
	int program_status = 0; // a shell's
	Cancellation cancel;
	long lines = 0;  // passed on
	double last = 0; // the last line's fraction
};

int exit_status(const Outcome &o);

// Appends to `to` (of size bytes, *at of them used, always ended by a
// zero byte) the text as a terminal or a log may show it: UTF-8
// characters as they are, but controls (C0, DEL and C1) and bytes that
// are no part of a UTF-8 character as a backslash and three octal digits
// (ESC as \033), and a backslash as two. A piece that does not fit is
// left out whole.
void add_shown(char *to, size_t size, size_t *at, const char *text);

// The command's last text on standard error into `to` (cut to size,
// always ended by a zero byte), each line ending in LF: why standard
// output failed, a failed ripper's last line (through add_shown(): it
// was a terminal's), then the status line, numbers in the locale's form;
// nothing when the ripper did not start. Returns its length.
size_t format_status(const Outcome &o, const char *self, char *to, size_t size);

#endif
