// SPDX-License-Identifier: GPL-2.0-or-later
#include "records.hpp"

#include <cstdio>

// Builds the input for the reader's tests: a bar goes into a display update, and put_record lays
// updates over filler that can't be taken for a record. col must be from 0 to 29.
std::string bar_at(int col)
{
	std::string bar(30, ' ');
	bar[col] = '>';
	return bar;
}

std::string display_update(uint32_t sector, const std::string &bar)
{
	char number[16];
	snprintf(number, sizeof number, "%06u", sector);
	return "\r (== PROGRESS == [" + bar + "| " + number +
	    " 00 ] == :-) . ==)   ";
}

void put_record(std::string &buf, int anchor, uint32_t sector,
    const std::string &bar)
{
	// Drops "\r (", so the anchor is the first '=' and the bar begins at anchor + 16.
	std::string update = display_update(sector, bar).substr(3);
	// An update that runs past the end is cut, so buf keeps its size; anchor must lie within buf.
	size_t room = buf.size() - static_cast<size_t>(anchor);
	buf.replace(anchor, update.size() < room ? update.size() : room, update,
	    0, update.size() < room ? update.size() : room);
}

std::string filler(size_t count)
{
	std::string s;
	for (size_t i = 0; i < count; i++)
		s += "abcdefghijklmnopqrstuvwxyz"[i % 26];
	return s;
}

std::string filler_with_records(size_t size,
    const std::vector<std::pair<int, uint32_t>> &records)
{
	std::string s = filler(size);
	for (const auto &r : records)
		put_record(s, r.first, r.second, bar_at(r.second % 30));
	return s;
}
