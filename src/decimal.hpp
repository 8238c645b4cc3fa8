// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef DECIMAL_HPP
#define DECIMAL_HPP

#include <cstdint>

// A decimal digit, "0" to "9", as isdigit says in the C locale: bytes of
// 0x80 and above are none.
inline bool is_digit(char c)
{
	return c >= '0' && c <= '9';
}

// Converts the decimal number at the start of s: white space skipped, an
// optional sign, then digits up to the first other byte, as scanf's "%u"
// reads one. The value wraps modulo 2^32 at any length, a minus sign
// included; glibc's scanf stops at 2^64 - 1 instead, so the two differ
// from 20 digits on (99999999999999999999999 is 4135583743 here,
// 4294967295 there), which a record's 10-byte counter never reaches.
// Returns true and sets *value when at least one digit was read; returns
// false and leaves *value alone otherwise.
bool scan_decimal(const char *s, uint32_t *value);

#endif
