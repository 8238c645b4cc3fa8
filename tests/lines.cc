// SPDX-License-Identifier: GPL-2.0-or-later
#include "lines.hpp"

#include <cctype>
#include <cstdlib>

static size_t digits(const std::string &s, size_t at)
{
	size_t n = 0;
	while (
	    at + n < s.size() && isdigit(static_cast<unsigned char>(s[at + n])))
		n++;
	return n;
}

bool parse_progress_line(const std::string &line, double *fraction,
    std::string *text)
{
	const std::string head = "[P ", tail = "\"]\n";
	if (line.size() < head.size() + 11 + tail.size() ||
	    line.compare(0, head.size(), head) != 0 ||
	    line.compare(line.size() - tail.size(), tail.size(), tail) != 0 ||
	    line.find('\n') != line.size() - 1)
		return false;
	size_t at = head.size();
	size_t number = at;
	if (line[at] == '-')
		at++;
	size_t whole = digits(line, at);
	if (whole == 0 || line[at + whole] != '.')
		return false;
	at += whole + 1;
	if (digits(line, at) != 6)
		return false;
	at += 6;
	if (line.compare(at, 2, " \"") != 0 ||
	    at + 2 > line.size() - tail.size())
		return false;
	*fraction = strtod(line.c_str() + number, nullptr);
	*text = line.substr(at + 2, line.size() - tail.size() - at - 2);
	return true;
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
