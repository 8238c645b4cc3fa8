// SPDX-License-Identifier: GPL-2.0-or-later
#include "progress_reader.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include "decimal.hpp"

// Offsets from the anchor of the bytes that decide whether a record is
// there: "P", and the second byte of the sector counter, a digit.
enum {
	p_offset = 3,
	digit_offset = record_offset + number_offset + 1,
	last_anchor = last_record_start - record_offset,
};

// The latest read, the latest accepted record and the text handed back.
static char read_buffer[read_size];
static char record_buffer[record_size + 1];
static char text_buffer[text_size + 1];

int find_progress_record(const char *buffer, int start, int count)
{
	int last = count - (record_offset + record_size);
	if (last > last_anchor)
		last = last_anchor;
	for (int a = start < 0 ? 0 : start; a <= last; a++)
		if (buffer[a] == '=' && buffer[a + p_offset] == 'P' &&
		    is_digit(buffer[a + digit_offset]))
			return a + record_offset;
	return -1;
}

// strncpy's copy: up to size bytes, stopping at a zero byte and filling
// the rest with zeros; then a zero at to[size]. A loop of its own, as
// g++ -O2 warns of strncpy there (-Wstringop-truncation: 30 bytes of the
// text copied out of the 42-byte record), and the package build treats
// warnings as errors.
static void copy_field(char *to, const char *from, size_t size)
{
	size_t i = 0;
	for (; i < size && from[i] != '\0'; i++)
		to[i] = from[i];
	for (; i <= size; i++)
		to[i] = '\0';
}

void copy_record(char *record, const char *buffer, int start)
{
	copy_field(record, buffer + start, record_size);
}

void copy_text(char *text, const char *record)
{
	copy_field(text, record, text_size);
}

static int bytes_waiting()
{
	int n = 0;
	if (ioctl(0, FIONREAD, &n) == -1)
		return 0;
	return n;
}

static ssize_t read_standard_input(char *buffer, size_t size)
{
	return read(0, buffer, size);
}

int read_progress_record(uint32_t *sector, const char **text)
{
	if (bytes_waiting() < wait_threshold)
		return -1;
	return read_record_chain(read_standard_input, sector, text);
}

// The read after a full one may wait for input.
int read_record_chain(input_reader read_input, uint32_t *sector,
    const char **text)
{
	bool accepted = false;
	ssize_t n;
	do {
		n = read_input(read_buffer, sizeof read_buffer);
		int count = n > 0 ? static_cast<int>(n) : 0;
		int start =
		    find_progress_record(read_buffer, count - scan_back, count);
		if (start == -1) {
			if (!accepted)
				return -1;
			break;
		}
		copy_record(record_buffer, read_buffer, start);
		accepted = true;
	} while (n == read_size);
	copy_text(text_buffer, record_buffer);
	*text = text_buffer;
	scan_decimal(record_buffer + number_offset, sector);
	return 0;
}
