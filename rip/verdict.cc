// SPDX-License-Identifier: GPL-2.0-or-later
#include "verdict.hpp"

#include <algorithm>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Orders one wake-up's news as events, and turns a finished rip's outcome into an exit status and
// its closing text. The loop gathers the news whole, then carries out the events in array order;
// once it is over, finish() has the text formatted and written before it asks for the exit status.
// The text is built through one cursor: add() and add_shown() both append at *at and keep it below
// size, so a full buffer cuts the text short.
size_t events_of(const News &news, Event events[max_events])
{
	size_t n = 0;
	if (news.program_ended)
		events[n++] = Event::program_ended;
	if (news.ripper_ended)
		events[n++] = Event::ripper_ended;
	if (news.cancel.why != Cancel::none)
		events[n++] = Event::cancel;
	// However many signals were read at once, they add one event here: three give two cancels in
	// all. With both ends, that fills max_events.
	if (news.signals > 1)
		events[n++] = Event::cancel;
	return n;
}

int exit_status(const Outcome &o)
{
	// No ripper ran, so this goes before any cancel.
	if (o.start_status != 0)
		return o.start_status;
	// A cancel that came after the ripper's own exit 0 cut nothing of
	// its WAV: the status says the rip is whole.
	const bool whole =
	    !o.ripper_stopped && o.ripper_status == 0 && !o.program_failed;
	switch (o.cancel.why) {
	case Cancel::output_failed:
	case Cancel::guard_ended:
		return 125;
	case Cancel::reader_gone:
		return whole ? 0 : 128 + SIGPIPE;
	// As a shell reports it: SIGTERM, 15, gives 143.
	case Cancel::by_signal:
		return whole ? 0 : 128 + o.cancel.signal;
	case Cancel::none:
		break;
	}
	return o.program_failed ? 125 : o.ripper_status;
}

namespace {

// Text added at `at` of to, as far as it fits.
void add(char *to, size_t size, size_t *at, const char *format, ...)
{
	// Also keeps size - *at - 1 below from wrapping.
	if (*at + 1 >= size)
		return;
	va_list ap;
	va_start(ap, format);
	int n = vsnprintf(to + *at, size - *at, format, ap);
	va_end(ap);
	// vsnprintf returns the uncut length: 25 characters with 10 bytes left write 9, and *at moves
	// by 9, onto the zero byte.
	if (n > 0)
		*at += std::min(static_cast<size_t>(n), size - *at - 1);
}

// The length of the UTF-8 character at s that is no control, or 0.
size_t character_at(const unsigned char *s)
{
	const auto follows = [](unsigned char c, unsigned char lo,
	                         unsigned char hi) {
		return c >= lo && c <= hi;
	};
	if (s[0] >= 0x20 && s[0] < 0x7f)
		return 1;
	if (follows(s[0], 0xc2, 0xdf))
		return s[0] == 0xc2 && s[1] < 0xa0 ? 0 // C1 controls
		    : follows(s[1], 0x80, 0xbf)    ? 2
		                                   : 0;
	// The second byte's range shuts out overlong forms (after e0 and f0), surrogates (ed) and
	// values above U+10FFFF (f4). The text's zero byte fails each range, and && then stops, so
	// nothing past it is read.
	const unsigned char lo = s[0] == 0xe0 ? 0xa0
	    : s[0] == 0xf0                    ? 0x90
	                                      : 0x80,
	                    hi = s[0] == 0xed ? 0x9f
	    : s[0] == 0xf4                    ? 0x8f
	                                      : 0xbf;
	if (follows(s[0], 0xe0, 0xef))
		return follows(s[1], lo, hi) && follows(s[2], 0x80, 0xbf) ? 3
		                                                          : 0;
	if (follows(s[0], 0xf0, 0xf4))
		return follows(s[1], lo, hi) && follows(s[2], 0x80, 0xbf) &&
		        follows(s[3], 0x80, 0xbf)
		    ? 4
		    : 0;
	return 0;
}

} // namespace

void add_shown(char *to, size_t size, size_t *at, const char *text)
{
	for (const auto *s = reinterpret_cast<const unsigned char *>(text);
	     *s != 0;) {
		const size_t n = character_at(s);
		// The longest piece is a backslash, three digits and snprintf's zero byte.
		char piece[5];
		size_t length = n;
		if (n == 1 && *s == '\\') {
			length = 2;
			memcpy(piece, "\\\\", 2);
		} else if (n > 0) {
			memcpy(piece, s, n);
		} else {
			length = static_cast<size_t>(
			    snprintf(piece, sizeof piece, "\\%03o", *s));
		}
		if (*at + length >= size)
			return;
		memcpy(to + *at, piece, length);
		*at += length;
		to[*at] = '\0';
		// A refused byte is passed over alone and the next looked at afresh: c2 85 becomes
		// \302\205.
		s += n > 0 ? n : 1;
	}
}

size_t format_status(const Outcome &o, const char *self, char *to, size_t size)
{
	size_t at = 0;
	if (size == 0)
		return 0;
	to[0] = '\0';
	if (o.start_status != 0)
		return 0;
	if (o.cancel.why == Cancel::output_failed)
		add(to, size, &at, "%s: standard output: %s\n", self,
		    strerror(o.cancel.error));
	// A failed rip says why in the ripper's last line.
	if (o.ripper_status != 0 && !o.ripper_stopped &&
	    o.ripper_last_line[0]) {
		add(to, size, &at, "%s: %s: ", self, o.ripper);
		add_shown(to, size, &at, o.ripper_last_line);
		add(to, size, &at, "\n");
	}
	if (o.ripper_stopped)
		add(to, size, &at, "%s: ripper stopped", self);
	else
		add(to, size, &at, "%s: ripper status %d", self,
		    o.ripper_status);
	// The last line's fraction as a percentage, clamped, or "none".
	double f = o.last, shown = f < 0 ? 0 : f > 1 ? 1 : f;
	const char *lines = o.lines == 1 ? "line" : "lines";
	// Only a NaN differs from itself; it passes the clamp unchanged, as both comparisons are
	// false. Three lines ending at 0.5 give ", 3 lines, last 50.0%".
	if (o.lines == 0)
		add(to, size, &at, ", 0 lines");
	else if (f != f)
		add(to, size, &at, ", %ld %s, last none", o.lines, lines);
	else
		add(to, size, &at, ", %ld %s, last %.1f%%", o.lines, lines,
		    100 * shown);
	const Cancel why = o.cancel.why;
	if (why == Cancel::reader_gone)
		add(to, size, &at,
		    "; cancelled: standard output's reader went away");
	else if (why == Cancel::output_failed)
		add(to, size, &at, "; cancelled: standard output failed");
	else if (why == Cancel::by_signal)
		add(to, size, &at, "; cancelled by signal %d", o.cancel.signal);
	else if (why == Cancel::guard_ended)
		add(to, size, &at, "; cancelled: its guard ended");
	else if (!o.program_stopped)
		add(to, size, &at,
		    "; the program ended by itself with status %d",
		    o.program_status);
	add(to, size, &at, "\n");
	return at;
}
