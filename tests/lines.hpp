// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef LINES_HPP
#define LINES_HPP

#include <string>
#include <vector>

// Checks that line is one whole progress line, "[P <fraction> "<text>"]\n"
// with the fraction as %f writes a finite value, and takes it apart.
bool parse_progress_line(const std::string &line, double *fraction,
    std::string *text);

// The lines of out, each with its line feed; a torn last line, without
// one, comes last as it is.
std::vector<std::string> split_lines(const std::string &out);

#endif
