// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef PROGRESS_READER_HPP
#define PROGRESS_READER_HPP

#include <cstddef>
#include <cstdint>

#include <sys/types.h>

// A progress record in cdparanoia's display sits 16 bytes after an anchor
// "=" that has "P" 3 bytes after it and a digit 49 bytes after it: the
// 30-byte progress bar, 2 bytes, then the sector counter.
enum {
	read_size = 1024,     // most bytes one read takes
	wait_threshold = 296, // bytes that must be waiting before a read
	scan_back = 297,      // a read's scan begins this far before its end
	record_offset = 16,   // record start, counted from the anchor
	record_size = 42,
	text_size = 30,
	number_offset = 32, // sector counter, counted from record start
	// The scan's fixed limit, 1024 - 74, which does not follow from the
	// record's size: a record could start as late as 982 and still lie
	// in a full read, but no anchor past 934 is looked at, whatever the
	// count read, so a record that starts past 950 is not seen.
	last_record_start = 950,
};

// One poll of standard input. Returns 0 when it yields a record: *text
// then points to the record's text, valid until the next poll that
// returns 0, and *sector holds the record's number when that converts.
// Returns -1 when it yields none and touches neither.
int read_progress_record(uint32_t *sector, const char **text);

// Reads up to size bytes of input into buffer, as read(2) does.
using input_reader = ssize_t (*)(char *buffer, size_t size);

// The chain of reads of one poll, once enough input waits: reads again
// while a read comes back full and holds a record; the last read that
// held one supplies the result, as for read_progress_record.
int read_record_chain(input_reader read_input, uint32_t *sector,
    const char **text);

// The scan of one read: looks through the count bytes read, from offset
// start on, for the first record that lies wholly inside them. Returns
// its start offset (16 to 950) or -1.
int find_progress_record(const char *buffer, int start, int count);

// Copies the record at buffer + start as strncpy does, zero-terminated at
// record_size; record must have room for record_size + 1 bytes.
void copy_record(char *record, const char *buffer, int start);

// Copies a record's text as strncpy does, zero-terminated at text_size;
// text must have room for text_size + 1 bytes.
void copy_text(char *text, const char *record);

#endif
