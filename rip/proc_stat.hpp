// SPDX-License-Identifier: GPL-2.0-or-later
// A line of /proc/PID/stat, as the kernel writes it: "pid (comm) state
// ppid pgrp ...", the name in parentheses being any bytes, a ")" among
// them.
#ifndef PROC_STAT_HPP
#define PROC_STAT_HPP

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <sys/types.h>

// Whether the n bytes of stat are of a live process (not a zombie, not
// dead) in process group `group`.
inline bool lives_in(const char *stat, size_t n, pid_t group)
{
	const char *close = nullptr;
	for (size_t i = n; i > 0; i--)
		if (stat[i - 1] == ')') {
			close = stat + i - 1;
			break;
		}
	if (close == nullptr || static_cast<size_t>(close - stat) + 4 > n)
		return false;
	const char state = close[2];
	if (close[1] != ' ' || state == 'Z' || state == 'X' || state == 'x')
		return false;
	const char *end = stat + n;
	const char *at = close + 3;
	// ppid, then pgrp.
	for (int field = 0; field < 2; field++) {
		while (at < end && *at == ' ')
			at++;
		if (field == 1)
			break;
		while (at < end && *at != ' ')
			at++;
	}
	char number[16];
	size_t digits = 0;
	while (at + digits < end && digits < sizeof number - 1 &&
	    ((at[digits] >= '0' && at[digits] <= '9') || at[digits] == '-'))
		digits++;
	memcpy(number, at, digits);
	number[digits] = '\0';
	return digits > 0 && strtol(number, nullptr, 10) == group;
}

#endif
