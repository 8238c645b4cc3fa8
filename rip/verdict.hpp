// SPDX-License-Identifier: GPL-2.0-or-later
// What a wake-up of the command's loop brought, as the events that
// decide() takes, and how the rip ended, as the exit status and the
// words on standard error say it. Plain functions: no system call.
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

// The rip's cancel: the first of a rip, which the loop keeps and the
// verdict reads.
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
// them; returns how many. The ends come first, so that a child that
// ended before a cancel that the same wake-up read is not taken as
// stopped by it; the program's before the ripper's, as the order in
// which they came is not known and a program must not end while the
// ripper rips. Then a cancel for each cancelling signal, or one for a
// cancel of another kind: a second one kills (phases.hpp), and more
// change nothing.
const size_t max_events = 4;
size_t events_of(const News &news, Event events[max_events]);

// How the rip ended.
struct Outcome {
	int start_status = 0; // the ripper's start: 0, or 126 or 127
	bool ripper_stopped = false;
	int ripper_status = 0;         // a shell's
	const char *ripper = "";       // its name, as it was given
	const char *ripper_words = ""; // its last line of text
	bool program_failed = false;   // it ended while the ripper ripped
	bool program_stopped = false;
	int program_status = 0; // a shell's
	Cancellation cancel;
	long lines = 0;  // passed on
	double last = 0; // the last line's fraction
};

// The command's exit status.
int exit_status(const Outcome &o);

// Appends to `to` (of size bytes, holding *at of them, always ended by a
// zero byte) the zero-terminated text as a terminal or a log may show it:
// UTF-8 characters as they are, but for controls (C0, DEL and C1), which,
// like every byte that is no part of a UTF-8 character, are written as a
// backslash and three octal digits (ESC as \033); a backslash as two. A
// piece that does not fit is left out whole.
void add_shown(char *to, size_t size, size_t *at, const char *text);

// The words for standard error, each line ending in a line feed, into
// to (cut to size, always ended by a zero byte): why standard output
// failed, a failed ripper's last words (as add_shown() shows them: its
// display is a terminal's), then the status line; nothing when the
// ripper did not start.
// Numbers in the locale's form. Returns their length.
size_t words(const Outcome &o, const char *self, char *to, size_t size);

#endif
