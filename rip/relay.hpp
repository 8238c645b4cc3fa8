// SPDX-License-Identifier: GPL-2.0-or-later
// Bytes on their way through the command: the terminal's to the program,
// the program's lines to standard output, and what is kept of each on
// the way.
#ifndef RELAY_HPP
#define RELAY_HPP

#include <cstddef>

#include "report_line.h"

// The program's lines, counted and the last taken apart, as they come.
struct Lines {
	char pending[4096]{};
	size_t held = 0;
	long count = 0;
	report_line last{};

	void take(const char *bytes, size_t n);
};

// Bytes read from one descriptor and written to another, never waited
// for. Full, one that drops old bytes gives up the older half (only the
// newest display matters to the program); one that does not stops
// reading. Once dropping, it reads on and drops what it reads.
struct Relay {
	int from = -1, to = -1;
	bool drops_old = false;
	bool whole_lines = false; // writes the program's lines only whole
	bool keeps_open = false;  // `from` at its end: its owner closes it
	bool ended = false;       // no more to read from `from`
	bool draining = false;    // its writers gone: it ends where it waits
	bool dropping = false;    // its reader gone: see drop()
	int error = 0;            // why `to` refused a write, once it did
	Lines *passed = nullptr;  // counts what it writes
	char held[4096]{};
	size_t n = 0;

	bool reads() const
	{
		return from != -1 && !ended &&
		    (drops_old || dropping || n < sizeof held);
	}
	bool writes() const
	{
		return to != -1 && n > 0;
	}
	// How many of the held bytes a write may take now: with whole_lines,
	// the whole lines alone, so that a line that the program leaves cut
	// never has the loop wait for a descriptor to take it.
	size_t ready() const;
	// Reads what waits when revents says so (always once draining, when
	// a read that finds nothing is its end), at the end of held; returns
	// how many bytes came, which end held. At its end (EIO, on Linux,
	// from a master whose slave no process holds) it has ended, and
	// closes `from` unless it keeps it open; with whole_lines, a line
	// that the program began and never ended is dropped there.
	size_t read_in(short revents);
	// Writes up to most bytes, with whole_lines only the whole lines among
	// them; returns how many it wrote. What a `to` that fails refuses is
	// dropped, and its error kept.
	size_t flush(size_t most);
	// Writes no more: what is held goes, and so does all that comes.
	void drop()
	{
		dropping = true;
		to = -1;
		n = 0;
	}
};

// How many of the n bytes are whole lines of the program's, or bytes that
// begin none: what may go out without cutting a line (report_line.h).
size_t whole_lines(const char *bytes, size_t n);

// The last line of text that the ripper wrote, its error message when it
// fails. Lines end at a carriage return or a line feed; the display's
// updates, which begin with a space, are passed over.
struct LastLine {
	char line[256]{}, last[256]{};
	size_t length = 0;

	void note(const char *bytes, size_t n);
	// The display has ended: a last line without its line feed counts.
	void finish();
};

#endif
