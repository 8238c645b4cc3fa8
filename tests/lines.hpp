// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef LINES_HPP
#define LINES_HPP

#include <string>
#include <vector>

struct ProgressLine {
	double fraction;
	std::string text;
};

// Takes apart the progress line that begins at *at in out, by its frame:
// "[P ", the fraction as %f writes a finite value, " \"", a text of up to
// 30 bytes other than zero bytes (quotes and line feeds may be among
// them), then "\"]\n" at the end of out or before the next line's "[P ".
// On success moves *at past the line.
bool parse_progress_line(const std::string &out, size_t *at,
    ProgressLine *line);

// Checks, with EXPECT, that out is nothing but whole progress lines, and
// returns them; a line whose text is not text_size bytes fails too,
// unless text_size is -1.
std::vector<ProgressLine> expect_whole_lines(const std::string &out,
    int text_size = -1);

// The lines of out, each with its line feed; a torn last line, without
// one, comes last as it is.
std::vector<std::string> split_lines(const std::string &out);

#endif
