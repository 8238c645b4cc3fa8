// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the record reader. The input is a run of reads:
// each a two-byte little-endian size (taken modulo 1025, so 0 to 1024;
// 0xffff stands for a failed read) and then that many bytes, or what is
// left. Polls are made over them until the input is used up. Each read
// checks the scan on its own bytes against the record layout; each poll
// that finds a record checks the text it hands back. AddressSanitizer
// watches every access to the reader's buffers.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "decimal.hpp"
#include "progress_reader.hpp"

namespace {

const uint8_t *input;
size_t input_left;

void check(bool holds)
{
	if (!holds)
		abort();
}

// The first anchor from the scan start whose record lies in the read.
int first_record(const char *bytes, int count)
{
	int from = count - scan_back < 0 ? 0 : count - scan_back;
	for (int a = from; a + record_offset + record_size <= count &&
	     a + record_offset <= last_record_start;
	     a++)
		if (bytes[a] == '=' && bytes[a + 3] == 'P' &&
		    is_digit(bytes[a + 49]))
			return a + record_offset;
	return -1;
}

ssize_t fuzz_read(char *buffer, size_t size)
{
	if (input_left < 2)
		return 0;
	unsigned word = input[0] | input[1] << 8;
	input += 2;
	input_left -= 2;
	if (word == 0xffff)
		return -1;
	size_t n = word % (read_size + 1);
	if (n > size)
		n = size;
	if (n > input_left)
		n = input_left;
	memcpy(buffer, input, n);
	input += n;
	input_left -= n;

	int count = static_cast<int>(n);
	int start = find_progress_record(buffer, count - scan_back, count);
	check(start == first_record(buffer, count));
	if (start != -1) {
		check(start >= record_offset && start <= last_record_start);
		check(start - record_offset >= count - scan_back);
		check(start + record_size <= count);
	}
	return static_cast<ssize_t>(n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	input = data;
	input_left = size;
	uint32_t sector = 0;
	const char *text = nullptr;
	while (input_left >= 2) {
		if (read_record_chain(fuzz_read, &sector, &text) == 0) {
			check(text != nullptr);
			check(strnlen(text, text_size + 1) <= text_size);
		}
	}
	return 0;
}
