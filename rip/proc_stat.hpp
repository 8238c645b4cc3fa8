// SPDX-License-Identifier: GPL-2.0-or-later
// Lines of /proc as the kernel writes them: /proc/PID/stat, "pid (comm)
// state ppid pgrp ...", comm being any bytes, ")" among them; and
// /proc/self/mountinfo, whose /proc line says whether it lists all.
#ifndef PROC_STAT_HPP
#define PROC_STAT_HPP

#include <cstddef>
#include <cstring>

#include <sys/types.h>

// Field k of the fields from `at` on (0 the first, separated by single
// spaces) as a decimal number, or -1 where the line holds none.
inline long stat_number(const char *at, const char *end, int k)
{
	for (; k > 0 && at < end; at++)
		if (*at == ' ')
			k--;
	if (k > 0)
		return -1;
	long number = 0;
	int digits = 0;
	for (; at < end && *at >= '0' && *at <= '9' && digits < 18; at++)
		number = number * 10 + (*at - '0'), digits++;
	return digits > 0 && (at == end || *at == ' ') ? number : -1;
}

// Whether the n bytes of stat are of a live process in process group
// `group`. A zombie has ended, unless it is a leader whose other threads
// run on (ps shows Zl): its process lives while num_threads counts them.
inline bool lives_in(const char *stat, size_t n, pid_t group)
{
	const char *close = nullptr;
	for (size_t i = n; i > 0; i--)
		if (stat[i - 1] == ')') {
			close = stat + i - 1;
			break;
		}
	if (close == nullptr || static_cast<size_t>(close - stat) + 4 > n ||
	    close[1] != ' ')
		return false;
	// From the state on: state 0, ppid 1, pgrp 2, num_threads 17.
	const char *fields = close + 2, *end = stat + n;
	const char state = fields[0];
	if (state == 'X' || state == 'x' ||
	    stat_number(fields, end, 2) != group)
		return false;
	return state != 'Z' || stat_number(fields, end, 17) > 1;
}

// What a line of /proc/self/mountinfo says of /proc.
enum class ProcMount {
	elsewhere, // it mounts something else
	lists_all, // a proc file system that lists every process
	hides,     // hidepid, or no proc file system, over /proc
};

// Of "ID PARENT MAJ:MIN ROOT POINT OPTIONS [TAGS] - TYPE SOURCE
// SUPER-OPTIONS"; the last line that mounts /proc is the one in sight.
inline ProcMount proc_mount(const char *line, size_t n)
{
	const char *end = line + n, *at = line;
	for (int field = 0; field < 4 && at < end; at++)
		if (*at == ' ')
			field++;
	if (end - at < 5 || memcmp(at, "/proc", 5) != 0 ||
	    (end - at > 5 && at[5] != ' '))
		return ProcMount::elsewhere;
	const char *dash = at;
	while (dash + 3 <= end && memcmp(dash, " - ", 3) != 0)
		dash++;
	if (dash + 3 > end || static_cast<size_t>(end - dash) < 9 ||
	    memcmp(dash, " - proc ", 8) != 0)
		return ProcMount::hides;
	// The super options, past SOURCE: "rw,hidepid=invisible".
	const char *o = dash + 8;
	while (o < end && *o++ != ' ')
		;
	for (const char *stop = o; o < end; o = ++stop) {
		while (stop < end && *stop != ',')
			stop++;
		const size_t length = static_cast<size_t>(stop - o);
		if (length < 8 || memcmp(o, "hidepid=", 8) != 0)
			continue;
		return (length == 9 && o[8] == '0') ||
		        (length == 11 && memcmp(o + 8, "off", 3) == 0)
		    ? ProcMount::lists_all
		    : ProcMount::hides;
	}
	return ProcMount::lists_all;
}

#endif
