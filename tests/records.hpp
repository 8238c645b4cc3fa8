// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef RECORDS_HPP
#define RECORDS_HPP

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Pieces of cdparanoia's progress display, as the tests feed them.

// A bar of 30 columns with the head at column col.
std::string bar_at(int col);

// One update of the display, as cdparanoia writes it to its terminal:
// "\r (== PROGRESS == [" bar "| " sector " 00 ] == :-) . ==)   ".
std::string display_update(uint32_t sector, const std::string &bar);

// Writes a record whose anchor lies at offset anchor of buf: the update
// above from its first "=" on, cut where buf ends. The bar must be 30
// bytes.
void put_record(std::string &buf, int anchor, uint32_t sector,
    const std::string &bar);

// count bytes of filler that hold no anchor.
std::string filler(size_t count);

// size bytes of filler with a record at each anchor given, for the
// sector given, its bar's head at column sector % 30.
std::string filler_with_records(size_t size,
    const std::vector<std::pair<int, uint32_t>> &records);

#endif
