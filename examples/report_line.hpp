// SPDX-License-Identifier: GPL-2.0-or-later
// Takes apart a line of Tambelo_plugin-cdparanoia's, to be copied:
//
//   [P <fraction> "<bar>"]\n
//
// The fraction is as printf's %f writes it in the C locale, inf, -inf and
// -nan among them, not clamped, and read so in every locale (strtod and
// scanf follow LC_NUMERIC); the bar is the 30 bytes that cdparanoia drew,
// a quote or a line feed among them.
#ifndef REPORT_LINE_HPP
#define REPORT_LINE_HPP

#include <charconv>
#include <cstddef>
#include <cstring>

struct ReportLine {
	double fraction;
	char bar[31]; // zero-terminated; a zero byte in it would end it
};

// The line at the start of buf, n bytes: returns its length, 0 when buf
// holds only the beginning of one, or -1 when it is no line; *line is
// set only for a line.
inline long take_report_line(const char *buf, size_t n, ReportLine *line)
{
	const size_t bar_size = 30;
	if (memcmp(buf, "[P ", n < 3 ? n : 3) != 0)
		return -1;
	if (n < 3)
		return 0;
	const char *number = buf + 3;
	const void *space = memchr(number, ' ', n - 3);
	size_t digits = space != nullptr
	    ? static_cast<const char *>(space) - number
	    : n - 3;
	if (digits >= 32)
		return -1;
	size_t length = 3 + digits + 2 + bar_size + 3;
	if (space == nullptr || n < length)
		return 0;
	const char *bar = number + digits + 2;
	if (bar[-1] != '"' || memcmp(bar + bar_size, "\"]\n", 3) != 0)
		return -1;
	double fraction = 0;
	auto read = std::from_chars(number, number + digits, fraction);
	if (read.ec != std::errc() || read.ptr != number + digits)
		return -1;
	line->fraction = fraction;
	memcpy(line->bar, bar, bar_size);
	line->bar[bar_size] = '\0';
	return static_cast<long>(length);
}

#endif
