// SPDX-License-Identifier: GPL-2.0-or-later
#include "progress_report.hpp"

// Turns a sector position into a fraction of a stretch and prints it with its text as one flushed
// line.
double progress_fraction(int32_t beginning, int32_t length, uint32_t current)
{
	// Unsigned subtraction may wrap: current 90 with beginning 100 becomes -10 once signed.
	int32_t done =
	    static_cast<int32_t>(current - static_cast<uint32_t>(beginning));
	return static_cast<double>(done) / static_cast<double>(length);
}

void write_progress(FILE *out, int32_t beginning, int32_t length,
    uint32_t current, const char *text)
{
	fprintf(out, "[P %f \"%s\"]\n",
	    progress_fraction(beginning, length, current), text);
	fflush(out);
}

void print_progress(int32_t beginning, int32_t length, uint32_t current,
    const char *text)
{
	write_progress(stdout, beginning, length, current, text);
}
