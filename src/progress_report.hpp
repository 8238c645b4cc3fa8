// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef PROGRESS_REPORT_HPP
#define PROGRESS_REPORT_HPP

#include <cstdint>
#include <cstdio>

// How far current lies into the stretch of length sectors that begins at
// beginning: the 32-bit difference over the length, not clamped.
double progress_fraction(int32_t beginning, int32_t length, uint32_t current);

// Writes one line "[P <fraction> "<text>"]\n" to out and flushes it, so
// that the line leaves as one write.
void write_progress(FILE *out, int32_t beginning, int32_t length,
    uint32_t current, const char *text);

// write_progress to standard output.
void print_progress(int32_t beginning, int32_t length, uint32_t current,
    const char *text);

#endif
