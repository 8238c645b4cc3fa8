// SPDX-License-Identifier: GPL-2.0-or-later
#include "decimal.hpp"

// Parses the number at the start of a string in unsigned 32-bit arithmetic, where overflow wraps
// by definition, whatever the locale.
static bool is_space(char c)
{
	return c == ' ' || (c >= '\t' && c <= '\r');
}

bool scan_decimal(const char *s, uint32_t *value)
{
	while (is_space(*s))
		s++;
	bool negative = *s == '-';
	if (*s == '-' || *s == '+')
		s++;
	if (!is_digit(*s))
		return false;
	uint32_t v = 0;
	for (; is_digit(*s); s++)
		v = v * 10U + static_cast<uint32_t>(*s - '0');
	*value = negative ? 0U - v : v;
	return true;
}
