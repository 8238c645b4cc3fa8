// SPDX-License-Identifier: GPL-2.0-or-later
// The bytes that the command passes on, never blocking, and what it
// keeps of them.
#ifndef RELAY_HPP
#define RELAY_HPP

#include <cstddef>

#include "report_line.h"

// The program's lines, counted and the last one parsed, as they pass.
struct Lines {
	char pending[4096]{};
	size_t held = 0;
	long count = 0;
	report_line last{};

	void take(const char *bytes, size_t n);
};

// From `from` to `to`. Full, one that drops_old gives up the older half
// (the program wants the newest display), another stops reading. With
// `to` closed (drop()), it reads on and drops what it reads.
struct Relay {
	int from = -1, to = -1;
	bool drops_old = false;
	bool whole_lines = false; // writes the program's lines only whole
	bool keeps_open = false;  // at EOF, `from` is its owner's to close
	// `from` read when poll(2) says so, or until EAGAIN, or at EOF or EIO.
	enum Flow {
		reading,
		draining,
		ended
	} flow = reading;
	int error = 0;           // why `to` refused a write, once it did
	Lines *passed = nullptr; // counts what it writes
	char held[4096]{};
	size_t n = 0;

	bool reads() const
	{
		return from != -1 && flow != ended &&
		    (drops_old || to == -1 || n < sizeof held);
	}
	bool writes() const
	{
		return to != -1 && n > 0;
	}
	// How many held bytes a write may take now: with whole_lines, whole
	// lines only, so that a cut line never has the loop wait for `to`.
	size_t ready() const;
	// Reads when revents says so (always while draining), after what is
	// held; returns how many bytes came. At EOF (or EIO, from a master
	// whose slave no process holds) it has ended, and closes `from`
	// unless keeps_open; with whole_lines, a cut last line is dropped.
	size_t read_in(short revents);
	// Writes up to most bytes (whole lines only, with whole_lines);
	// returns how many. What a failing `to` refuses is dropped, its errno
	// kept.
	size_t flush(size_t most);
	void drain()
	{
		flow = flow == reading ? draining : flow;
	}
	void drop()
	{
		to = -1;
		n = 0;
	}
};

// How many of the n bytes are whole lines of the program's, or bytes that
// begin none: what may go out without cutting a line (report_line.h).
size_t whole_lines(const char *bytes, size_t n);

// The ripper's last line of text, its error message when it fails. Lines
// end at CR or LF; the display's updates, which begin with a space, are
// passed over.
struct LastLine {
	char line[256]{}, last[256]{};
	size_t length = 0;

	void note(const char *bytes, size_t n);
	// At the display's end, a last line without its LF counts.
	void finish();
};

#endif
