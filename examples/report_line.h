/* SPDX-License-Identifier: GPL-2.0-or-later */
/*
 * Takes apart a line of Tambelo_plugin-cdparanoia's, in C99 or C++17:
 *
 *   [P <fraction> "<bar>"]\n
 *
 * The fraction is as printf's %f writes it in the C locale, inf, -inf and
 * -nan among them, not clamped. It is read here digit by digit, so that
 * it reads the same in every locale: strtod and scanf follow LC_NUMERIC,
 * and a desktop program that sets the locale from the environment would
 * read 0.485833 as 0 under a decimal comma. The bar is the 30 bytes that
 * cdparanoia drew, a quote or a line feed among them (never split the
 * output at line feeds), or fewer when a zero byte cut it short: the
 * line ends at the first quote, bracket and line feed that the next
 * line's "[P " or the end of what has come follows, else after 30 bytes.
 */
#ifndef REPORT_LINE_H
#define REPORT_LINE_H

#include <math.h>
#include <stddef.h>
#include <string.h>

struct report_line {
	double fraction;
	char bar[31]; /* zero-terminated: 30 bytes, or fewer when cut short */
};

/*
 * The n bytes at s as %f writes a number: [-]digits[.digits], inf or
 * nan. Returns 1 and sets *value, or returns 0. Digits and the place of
 * the point become one integer and one power of ten, and one division
 * of the two rounds as strtod does while the digits fit in a double's
 * 53 bits, as %f's six decimals of a fraction do.
 */
static inline int report_line_number(const char *s, size_t n, double *value)
{
	size_t at = 0, digits = 0;
	int negative = n > 0 && s[0] == '-', point = 0;
	double whole = 0, scale = 1;
	at = negative ? 1 : 0;
	if (n - at == 3 && memcmp(s + at, "inf", 3) == 0) {
		*value = negative ? -HUGE_VAL : HUGE_VAL;
		return 1;
	}
	if (n - at == 3 && memcmp(s + at, "nan", 3) == 0) {
		*value = NAN;
		return 1;
	}
	for (; at < n; at++) {
		char c = s[at];
		if (c == '.' && !point) {
			point = 1;
			continue;
		}
		if (c < '0' || c > '9')
			return 0;
		whole = whole * 10 + (c - '0');
		digits++;
		if (point)
			scale *= 10;
	}
	if (digits == 0)
		return 0;
	*value = negative ? -(whole / scale) : whole / scale;
	return 1;
}

/*
 * The line at the start of buf, n bytes: returns its length, 0 when buf
 * holds only the beginning of one, or -1 when it is no line; *line is
 * set only for a line.
 */
static inline long take_report_line(const char *buf, size_t n,
    struct report_line *line)
{
	const size_t bar_size = 30;
	const char *number = buf + 3, *bar;
	const void *space;
	size_t digits, at, rest, k, most = 0;
	double fraction = 0;
	if (memcmp(buf, "[P ", n < 3 ? n : 3) != 0)
		return -1;
	if (n < 3)
		return 0;
	space = memchr(number, ' ', n - 3);
	digits = space != NULL ? (size_t)((const char *)space - number) : n - 3;
	if (digits >= 32)
		return -1;
	if (space == NULL || n < 3 + digits + 2)
		return 0;
	bar = number + digits + 2;
	if (bar[-1] != '"')
		return -1;
	at = (size_t)(bar - buf);
	/* A bar cut short: its end, then the next line or nothing yet. */
	for (k = 0; k < bar_size && at + k + 3 <= n; k++) {
		if (bar[k] == '\0')
			return -1;
		if (memcmp(bar + k, "\"]\n", 3) != 0)
			continue;
		rest = n - (at + k + 3);
		if (memcmp(bar + k + 3, "[P ", rest < 3 ? rest : 3) == 0) {
			most = k;
			break;
		}
	}
	if (k == bar_size || at + k + 3 > n) {
		if (n < at + bar_size + 3)
			return 0;
		if (memchr(bar, '\0', bar_size) != NULL ||
		    memcmp(bar + bar_size, "\"]\n", 3) != 0)
			return -1;
		most = bar_size;
	}
	if (!report_line_number(number, digits, &fraction))
		return -1;
	line->fraction = fraction;
	memcpy(line->bar, bar, most);
	line->bar[most] = '\0';
	return (long)(at + most + 3);
}

#endif
