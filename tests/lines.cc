// SPDX-License-Identifier: GPL-2.0-or-later
#include "lines.hpp"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

// Takes captured output apart for the tests. expect_whole_lines calls parse_progress_line from
// byte 0 until the whole output is used up or a line fails, and each success moves the shared
// position to the start of the next line. A failed parse leaves both the position and the result
// as they were. split_lines works apart from these and looks at line feeds only.
static const size_t most_text = 30;

static size_t digits(const std::string &s, size_t at)
{
	size_t n = 0;
	while (
	    at + n < s.size() && isdigit(static_cast<unsigned char>(s[at + n])))
		n++;
	return n;
}

// at may equal s.size(), where the comparison just fails, but compare throws beyond it; so test an
// offset only after the bytes before it have matched.
static bool has(const std::string &s, size_t at, const char *what)
{
	return s.compare(at, strlen(what), what) == 0;
}

bool parse_progress_line(const std::string &out, size_t *at, ProgressLine *line)
{
	size_t p = *at;
	if (!has(out, p, "[P "))
		return false;
	p += 3;
	size_t number = p;
	if (p < out.size() && out[p] == '-')
		p++;
	size_t whole = digits(out, p);
	if (whole == 0 || !has(out, p + whole, "."))
		return false;
	p += whole + 1;
	if (digits(out, p) != 6 || !has(out, p + 6, " \""))
		return false;
	p += 6 + 2;
	// The text may hold "\"]\n" itself: the frame ends at the first one
	// that the end of out or another line follows.
	for (size_t n = 0; n <= most_text && p + n < out.size(); n++) {
		if (out[p + n] == '\0')
			return false;
		size_t end = p + n + 3;
		if (has(out, p + n, "\"]\n") &&
		    (end == out.size() || has(out, end, "[P "))) {
			// Starts at the sign, if there is one; strtod stops by itself at the space before the
			// quote.
			line->fraction = strtod(out.c_str() + number, nullptr);
			line->text = out.substr(p, n);
			*at = end;
			return true;
		}
	}
	return false;
}

std::vector<ProgressLine> expect_whole_lines(const std::string &out,
    int text_size)
{
	std::vector<ProgressLine> lines;
	for (size_t at = 0; at < out.size();) {
		ProgressLine line;
		if (!parse_progress_line(out, &at, &line)) {
			ADD_FAILURE() << "not a whole progress line at byte "
			              << at << ": " << out.substr(at, 60);
			// The position has not moved, so going on would fail at the same byte forever.
			break;
		}
		if (text_size != -1) {
			EXPECT_EQ(static_cast<size_t>(text_size),
			    line.text.size())
			    << line.text;
		}
		lines.push_back(line);
	}
	return lines;
}

std::vector<std::string> split_lines(const std::string &out)
{
	std::vector<std::string> lines;
	for (size_t at = 0; at < out.size();) {
		size_t nl = out.find('\n', at);
		size_t end = nl == std::string::npos ? out.size() : nl + 1;
		lines.push_back(out.substr(at, end - at));
		at = end;
	}
	return lines;
}
