// SPDX-License-Identifier: GPL-2.0-or-later
#include "relay.hpp"

#include <cerrno>
#include <cstring>

#include <unistd.h>

// Passes bytes through a fixed buffer: read_in() appends to what is held, flush() writes from the
// front and moves the rest down. Where lines count, take_report_line() steers the scan: a positive
// result is a line's length, a negative one skips a byte, and 0 leaves the rest until more bytes
// come.
size_t Relay::read_in(short revents)
{
	if ((revents == 0 && flow != draining) || !reads())
		return 0;
	if (to == -1)
		n = 0;
	// Without room, read() would be asked for 0 bytes and its 0 taken for EOF; 4096 held bytes
	// become the newest 2048.
	if (n == sizeof held) {
		memmove(held, held + n / 2, n / 2);
		n /= 2;
	}
	ssize_t got = read(from, held + n, sizeof held - n);
	// EAGAIN ends the relay only while draining; otherwise it means try again later.
	if (got == 0 ||
	    (got == -1 && errno != EINTR &&
	        (errno != EAGAIN || flow == draining))) {
		flow = ended;
		if (whole_lines)
			n = ::whole_lines(held, n);
		if (!keeps_open) {
			close(from);
			from = -1;
		}
	}
	if (got <= 0)
		return 0;
	n += static_cast<size_t>(got);
	return static_cast<size_t>(got);
}

size_t whole_lines(const char *bytes, size_t n)
{
	size_t at = 0;
	report_line line;
	while (at < n) {
		long length = take_report_line(bytes + at, n - at, &line);
		if (length == 0)
			break;
		at += length > 0 ? static_cast<size_t>(length) : 1;
	}
	return at;
}

size_t Relay::ready() const
{
	return to == -1 ? 0 : whole_lines ? ::whole_lines(held, n) : n;
}

size_t Relay::flush(size_t most)
{
	size_t some = n < most ? n : most;
	if (whole_lines)
		some = ::whole_lines(held, some);
	if (some == 0)
		return 0;
	ssize_t w = write(to, held, some);
	size_t done = w > 0 ? static_cast<size_t>(w) : 0;
	// Counting all held bytes as done discards them; after EAGAIN or EINTR they stay for the next
	// flush.
	if (w == -1 && errno != EAGAIN && errno != EINTR) {
		error = errno;
		done = n;
	}
	if (passed != nullptr && w > 0)
		passed->take(held, done);
	memmove(held, held + done, n - done);
	n -= done;
	return w > 0 ? static_cast<size_t>(w) : 0;
}

void LastLine::note(const char *bytes, size_t n)
{
	for (size_t i = 0; i < n; i++) {
		char c = bytes[i];
		if (c != '\r' && c != '\n') {
			if (length < sizeof line - 1)
				line[length++] = c;
			continue;
		}
		// The LF of a CR LF pair finds length 0, so `last` stays as it was.
		if (length > 0 && line[0] != ' ') {
			memcpy(last, line, length);
			last[length] = '\0';
		}
		length = 0;
	}
}

void LastLine::finish()
{
	const char end = '\n';
	note(&end, 1);
}

void Lines::take(const char *bytes, size_t n)
{
	while (n > 0) {
		// What fits after the part line held; a full buffer that holds
		// no line is none: start afresh.
		if (held == sizeof pending)
			held = 0;
		size_t part =
		    n < sizeof pending - held ? n : sizeof pending - held;
		memcpy(pending + held, bytes, part);
		held += part;
		bytes += part;
		n -= part;
		size_t at = 0;
		while (at < held) {
			long length =
			    take_report_line(pending + at, held - at, &last);
			if (length == 0)
				break;
			count += length > 0 ? 1 : 0;
			at += length > 0 ? static_cast<size_t>(length) : 1;
		}
		memmove(pending, pending + at, held - at);
		held -= at;
	}
}
