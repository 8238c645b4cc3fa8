// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef DECIMAL_HPP
#define DECIMAL_HPP

#include <cstdint>

// Converts the decimal number at the start of s the way scanf's "%u"
// reads one: white space skipped, an optional sign, then digits up to the
// first other byte. The value wraps modulo 2^32, a minus sign included.
// Returns true and sets *value when at least one digit was read; returns
// false and leaves *value alone otherwise.
bool scan_decimal(const char *s, uint32_t *value);

#endif
