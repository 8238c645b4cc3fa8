// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the rip command's byte paths: take_report_line
// (report_line.h, which front ends copy), the relay's framing of the
// program's lines (whole_lines, Lines::take) and the ripper's last words
// with their escaping (LastLine, add_shown). Every piece of the input
// lies in a buffer of its own size, so that AddressSanitizer sees any
// read past the bytes given.
//
// The first byte chooses the path and the second how the bytes are cut
// into reads; the rest is the bytes:
//   0  any bytes, as lines: each line taken is framed as the program
//      frames one, and what the relay passes on ends where a line does;
//   1  lines as the program writes them, made of the bytes (a fraction
//      and a bar of up to 30 bytes, cut at a zero byte): every one is
//      taken back as written, however the reads fall. A bar holds no
//      `"]` followed by a line feed, which no cdparanoia bar holds (a
//      known limit of the framing);
//   2  the ripper's display: its last line of text, shown, holds text
//      and escapes alone.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "relay.hpp"
#include "report_line.h"
#include "verdict.hpp"

namespace {

void check(bool holds)
{
	if (!holds)
		abort();
}

// The n bytes at s, copied where nothing lies past them.
std::vector<char> exactly(const uint8_t *s, size_t n)
{
	return std::vector<char>(s, s + n);
}

// The lengths of the reads that the bytes come in: from 1 to 64, each
// from the seed.
std::vector<size_t> reads(uint8_t seed, size_t n)
{
	std::vector<size_t> sizes;
	uint32_t x = seed * 2654435761U + 1;
	for (size_t at = 0; at < n;) {
		x = x * 1103515245U + 12345U;
		size_t size = 1 + (x >> 16) % 64;
		size = size < n - at ? size : n - at;
		sizes.push_back(size);
		at += size;
	}
	return sizes;
}

// Feeds the n bytes at data to take(bytes, size) in the reads that the
// seed cuts, each read in a buffer of its own size.
template <class Take>
void in_reads(uint8_t seed, const uint8_t *data, size_t n, Take take)
{
	size_t at = 0;
	for (size_t size : reads(seed, n)) {
		const std::vector<char> piece = exactly(data + at, size);
		take(piece.data(), size);
		at += size;
	}
}

// Whether the number is one that %f writes: [-]digits.6digits, or
// [-]inf, [-]nan.
bool as_f_writes(const char *s, size_t n)
{
	size_t at = n > 0 && s[0] == '-' ? 1 : 0;
	if (n - at == 3 &&
	    (memcmp(s + at, "inf", 3) == 0 || memcmp(s + at, "nan", 3) == 0))
		return true;
	size_t digits = 0;
	while (
	    at + digits < n && s[at + digits] >= '0' && s[at + digits] <= '9')
		digits++;
	if (digits == 0 || at + digits + 7 != n || s[at + digits] != '.')
		return false;
	for (size_t k = at + digits + 1; k < n; k++)
		if (s[k] < '0' || s[k] > '9')
			return false;
	return true;
}

// A line taken from bytes is framed as one: "[P ", a number, " \"", a
// bar of up to 30 bytes with no zero byte, "\"]\n"; its fraction is its
// number's.
void check_taken(const char *bytes, size_t n, long length,
    const report_line &line)
{
	check(length <= static_cast<long>(n));
	if (length <= 0)
		return;
	const size_t bar = strlen(line.bar);
	check(bar <= 30);
	check(memcmp(bytes, "[P ", 3) == 0);
	const char *space =
	    static_cast<const char *>(memchr(bytes + 3, ' ', n - 3));
	check(space != nullptr);
	const size_t digits = static_cast<size_t>(space - bytes) - 3;
	check(static_cast<size_t>(length) == 3 + digits + 2 + bar + 3);
	check(space[1] == '"' && memcmp(space + 2, line.bar, bar) == 0);
	check(memcmp(space + 2 + bar, "\"]\n", 3) == 0);
	char number[40] = {};
	memcpy(number, bytes + 3, digits);
	const double expected = strtod(number, nullptr);
	check(std::isnan(expected) ? std::isnan(line.fraction)
	                           : expected == line.fraction ||
	            fabs(expected - line.fraction) <= 1e-15 * fabs(expected));
}

// Any bytes: each line taken is framed; whole_lines keeps them whole,
// and the relay counts no more lines than begin there.
void any_bytes(uint8_t seed, const uint8_t *data, size_t n)
{
	const std::vector<char> bytes = exactly(data, n);
	for (size_t at = 0; at < n; at++) {
		report_line line{};
		const long length =
		    take_report_line(bytes.data() + at, n - at, &line);
		check_taken(bytes.data() + at, n - at, length, line);
	}
	// What may go out now never ends inside a line of the bytes.
	const size_t whole = whole_lines(bytes.data(), n);
	check(whole <= n);
	for (size_t at = 0; at < n;) {
		report_line line{};
		const long length =
		    take_report_line(bytes.data() + at, n - at, &line);
		if (length == 0)
			break;
		const size_t end =
		    at + (length > 0 ? static_cast<size_t>(length) : 1);
		check(end <= whole || at >= whole);
		at = end;
	}
	long begun = 0;
	for (size_t at = 0; at + 3 <= whole; at++)
		begun += memcmp(bytes.data() + at, "[P ", 3) == 0 ? 1 : 0;
	static Lines lines;
	lines = Lines();
	in_reads(seed, data, whole,
	    [](const char *piece, size_t size) { lines.take(piece, size); });
	check(lines.count <= begun);
}

// Lines as the program writes them, made of the bytes: each taken back
// as it was written, however the reads fall.
void program_lines(uint8_t seed, const uint8_t *data, size_t n)
{
	std::string out;
	std::vector<std::string> bars;
	std::vector<double> fractions;
	for (size_t at = 0; at + 4 <= n && bars.size() < 100;) {
		int32_t numerator;
		memcpy(&numerator, data + at, sizeof numerator);
		at += 4;
		const size_t size = at < n ? data[at++] % 31 : 0;
		std::string bar;
		for (size_t k = 0; k < size && at < n; k++, at++)
			bar += static_cast<char>(data[at]);
		bar = bar.substr(0, strlen(bar.c_str())); // cut at a zero byte
		if (bar.find("\"]\n") != std::string::npos)
			continue;
		const double fraction = numerator / 4800.0;
		char line[80];
		snprintf(line, sizeof line, "[P %f \"", fraction);
		out += line + bar + "\"]\n";
		bars.push_back(bar);
		fractions.push_back(fraction);
	}
	const std::vector<char> bytes(out.begin(), out.end());
	check(whole_lines(bytes.data(), bytes.size()) == bytes.size());
	size_t at = 0;
	for (size_t i = 0; i < bars.size(); i++) {
		report_line line{};
		const long length = take_report_line(bytes.data() + at,
		    bytes.size() - at, &line);
		check(length > 0);
		check_taken(bytes.data() + at, bytes.size() - at, length, line);
		const char *number = bytes.data() + at + 3;
		check(as_f_writes(number,
		    static_cast<size_t>(static_cast<const char *>(memchr(number,
		                            ' ', bytes.size() - at - 3)) -
		        number)));
		check(bars[i] == line.bar);
		check(fabs(line.fraction - fractions[i]) <=
		    5e-7 + 1e-12 * fabs(fractions[i]));
		at += static_cast<size_t>(length);
	}
	check(at == bytes.size());
	static Lines lines;
	lines = Lines();
	in_reads(seed, reinterpret_cast<const uint8_t *>(bytes.data()),
	    bytes.size(),
	    [](const char *piece, size_t size) { lines.take(piece, size); });
	check(lines.count == static_cast<long>(bars.size()));
	check(bars.empty() || bars.back() == lines.last.bar);
}

// The display as the ripper paints it: its last line of text, as the
// status line shows it, is text and escapes alone.
void last_words(uint8_t seed, const uint8_t *data, size_t n)
{
	static LastLine words;
	words = LastLine();
	in_reads(seed, data, n,
	    [](const char *piece, size_t size) { words.note(piece, size); });
	words.finish();
	check(strlen(words.last) < sizeof words.last);
	static char shown[4 * sizeof words.last + 1];
	size_t length = 0;
	shown[0] = '\0';
	add_shown(shown, sizeof shown, &length, words.last);
	check(length == strlen(shown));
	// Only what the page admits: printable ASCII, UTF-8 characters
	// that are no controls, and backslashes that begin an escape.
	const auto *s = reinterpret_cast<const unsigned char *>(shown);
	for (size_t i = 0; i < length;) {
		const unsigned char c = s[i];
		check(c >= 0x20 && c != 0x7f);
		if (c == '\\') {
			check(s[i + 1] == '\\' ||
			    (s[i + 1] >= '0' && s[i + 1] <= '3' &&
			        s[i + 2] >= '0' && s[i + 2] <= '7' &&
			        s[i + 3] >= '0' && s[i + 3] <= '7'));
			i += s[i + 1] == '\\' ? 2 : 4;
			continue;
		}
		if (c < 0x80) {
			i++;
			continue;
		}
		const size_t extra = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : 1;
		check(
		    c >= 0xc2 && c <= 0xf4 && !(c == 0xc2 && s[i + 1] < 0xa0));
		for (size_t k = 1; k <= extra; k++)
			check((s[i + k] & 0xc0) == 0x80);
		i += 1 + extra;
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 2)
		return 0;
	const uint8_t path = data[0] % 3, seed = data[1];
	data += 2;
	size -= 2;
	if (path == 0)
		any_bytes(seed, data, size);
	else if (path == 1)
		program_lines(seed, data, size);
	else
		last_words(seed, data, size);
	return 0;
}
