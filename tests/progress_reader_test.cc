// SPDX-License-Identifier: GPL-2.0-or-later
#include "progress_reader.hpp"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "decimal.hpp"
#include "records.hpp"

namespace {

// One read of count bytes into a buffer that earlier reads filled to the
// end: records at the given anchors, then single bytes overwritten.
struct ScanCase {
	const char *what;
	// What the read returned: 0 for an empty read, -1 for a failed one. The buffer holds its old
	// bytes either way.
	int count;
	std::vector<int> anchors;
	// Offsets are from the start of the buffer, not from an anchor: 849 is +49 of the record at
	// 800.
	std::vector<std::pair<int, char>> pokes;
	// Where the record's copy begins, 16 bytes past its anchor, or -1 if none is found.
	int expected;
};

// Builds the buffer in full whatever count is, so that stale records lie beyond the bytes read.
// The scan start is count - scan_back, which goes below zero for a short read: 58 bytes still have
// to find anchor 0.
int scan(const ScanCase &c)
{
	// Lower-case letters only: the filler has no '=', 'P' or digit, so it can't pass for a record.
	std::string buf = filler(read_size);
	for (int a : c.anchors)
		put_record(buf, a, 1234, bar_at(3));
	// After the records, as put_record would write over the changed bytes.
	for (const auto &poke : c.pokes)
		buf[poke.first] = poke.second;
	return find_progress_record(buf.data(), c.count - scan_back, c.count);
}

TEST(FindProgressRecord, Table)
{
	// A record ends 58 bytes past its anchor, so in 400 bytes anchor 342 fits and 343 does not.
	// Apart from that no anchor above 934 counts, even where its record fits: 935 + 58 is 993.
	const ScanCase cases[] = {
	    {"anchor 0 in 296 bytes", 296, {0}, {}, 16},
	    {"anchor 0 in 58 bytes", 58, {0}, {}, 16},
	    {"anchor 934 is the last one", 1024, {934}, {}, 950},
	    {"anchor 935 is never examined", 1024, {935}, {}, -1},
	    {"anchor 935 in 993 bytes, where its record fits", 993, {935}, {},
	        -1},
	    {"anchor before the scan start", 1024, {726}, {}, -1},
	    {"anchor at the scan start", 1024, {727}, {}, 743},
	    {"two records: the lower anchor wins", 1000, {750, 800}, {}, 766},
	    {"no digit at +49", 1024, {800}, {{849, '.'}}, -1},
	    {"a 9 at +49 is a digit", 1024, {800}, {{849, '9'}}, 816},
	    {"a 0 at +49 is a digit", 1024, {800}, {{849, '0'}}, 816},
	    {"a / at +49 is no digit", 1024, {800}, {{849, '/'}}, -1},
	    {"a : at +49 is no digit", 1024, {800}, {{849, ':'}}, -1},
	    {"no digit at +49, a later record", 1024, {800, 810}, {{849, '.'}},
	        826},
	    {"a byte above 0x7f is no digit", 1024, {800}, {{849, '\xb2'}}, -1},
	    {"no P at +3", 1024, {800}, {{803, 'p'}}, -1},
	    {"a > is no anchor", 1024, {800}, {{800, '>'}}, -1},
	    {"only +0, +3 and +49 decide", 1024, {800},
	        {{801, 'x'}, {802, 0}, {804, 0}, {815, 0}, {848, 'x'}}, 816},
	    {"record ends at the last byte read", 400, {342}, {}, 358},
	    {"record ends past the bytes read", 400, {343}, {}, -1},
	    {"only a record left by an earlier read", 300, {400}, {}, -1},
	    {"empty read over old records", 0, {0, 400}, {}, -1},
	    {"failed read over old records", -1, {0, 400}, {}, -1},
	};
	for (const ScanCase &c : cases)
		EXPECT_EQ(c.expected, scan(c)) << c.what;
}

TEST(CopyRecord, CopiesFortyTwoBytesAndTerminates)
{
	std::string buf = filler(100);
	char record[record_size + 1];
	// Filled with a byte other than zero, so that a terminator found later can only come from
	// copy_record.
	memset(record, 'x', sizeof record);
	copy_record(record, buf.data(), 10);
	EXPECT_EQ(buf.substr(10, record_size), std::string(record));
}

TEST(CopyRecord, StopsAtAZeroByteAndClearsTheRest)
{
	std::string buf = filler(100);
	// Offset 5 of the copy, which starts at 10.
	buf[15] = '\0';
	char record[record_size + 1];
	memset(record, 'x', sizeof record);
	copy_record(record, buf.data(), 10);
	EXPECT_EQ(buf.substr(10, 5), std::string(record));
	// Up to and including record_size, the terminator's place.
	for (int i = 5; i <= record_size; i++)
		EXPECT_EQ('\0', record[i]) << i;
}

TEST(CopyText, KeepsThirtyBytes)
{
	const std::string bar = "=============>                ";
	std::string buf(80, ' ');
	put_record(buf, 0, 42, bar);
	char record[record_size + 1];
	char text[text_size + 1];
	memset(text, 'x', sizeof text);
	// copy_text takes its text from the start of the copied record, not from the read buffer, so
	// the copy has to come first.
	copy_record(record, buf.data(), record_offset);
	copy_text(text, record);
	EXPECT_EQ(bar, std::string(text));
}

TEST(CopyText, EndsAtAZeroByteInTheBar)
{
	std::string buf(80, ' ');
	put_record(buf, 0, 42, bar_at(20));
	// Column 4 of the bar, well before the '>' in column 20, so four spaces are all that is left
	// of the text.
	buf[record_offset + 4] = '\0';
	char record[record_size + 1];
	char text[text_size + 1];
	memset(text, 'x', sizeof text);
	copy_record(record, buf.data(), record_offset);
	copy_text(text, record);
	EXPECT_EQ("    ", std::string(text));
	for (int i = 4; i <= text_size; i++)
		EXPECT_EQ('\0', text[i]) << i;
}

// One poll over a queue of reads; each read is its bytes, or a failure.
struct Read {
	std::string bytes;
	// When set, the read returns -1 and bytes is ignored.
	bool fails;
};

// fake_read gets no context argument, so the queue and its counters are shared by the tests here;
// each test sets them anew before it polls.
std::vector<Read> reads;
// Both the index of the next read and the number used up; a call after the last one is not
// counted.
size_t reads_made;

size_t largest_ask;

ssize_t fake_read(char *buffer, size_t size)
{
	if (size > largest_ask)
		largest_ask = size;
	// An exhausted queue acts as the end of input.
	if (reads_made == reads.size())
		return 0;
	const Read &r = reads[reads_made++];
	if (r.fails)
		return -1;
	// A read longer than the buffer is cut, and the rest is dropped, not kept for the next call.
	size_t n = r.bytes.size() < size ? r.bytes.size() : size;
	memcpy(buffer, r.bytes.data(), n);
	return static_cast<ssize_t>(n);
}

// One poll over the reads queued, from a sector of 7 and no text.
struct Poll {
	int result;
	uint32_t sector;
	const char *text;
};

// Check the text before polling again: it points to storage that the next poll with a record
// writes over.
Poll poll_over(const std::vector<Read> &queued)
{
	reads = queued;
	reads_made = 0;
	largest_ask = 0;
	Poll p = {0, 7, nullptr};
	p.result = read_record_chain(fake_read, &p.sector, &p.text);
	return p;
}

Read with_records(size_t size,
    const std::vector<std::pair<int, uint32_t>> &records)
{
	return {filler_with_records(size, records), false};
}

TEST(ReadRecordChain, Table)
{
	struct Case {
		const char *what;
		std::vector<Read> reads;
		int result;
		uint32_t sector; // 7 when unchanged
		// Shows where the chain stopped: it reads on only after a read that filled the buffer and
		// held a record.
		size_t reads_made;
	};
	// 300 bytes are fewer than a read asks for, so this also ends a chain.
	const Read nothing = {filler(300), false};
	const Read failure = {"", true};
	const Read end = {"", false};
	const Case cases[] = {
	    {"one short read", {with_records(378, {{303, 12}})}, 0, 12, 1},
	    // 400 bytes: the scan starts at 103.
	    {"anchor before the scan start", {with_records(400, {{102, 12}})},
	        -1, 7, 1},
	    {"anchor at the scan start", {with_records(400, {{103, 12}})}, 0,
	        12, 1},
	    {"short read without record", {nothing}, -1, 7, 1},
	    {"full read without record: no second read",
	        {with_records(1024, {{600, 12}}),
	            with_records(300, {{100, 13}})},
	        -1, 7, 1},
	    {"full read, then a read with a record",
	        {with_records(1024, {{800, 12}}),
	            with_records(300, {{100, 13}})},
	        0, 13, 2},
	    {"full read, then one without: the first record stays",
	        {with_records(1024, {{400, 11}, {800, 12}}), nothing}, 0, 12,
	        2},
	    {"full read, then the end of input",
	        {with_records(1024, {{800, 12}}), end}, 0, 12, 2},
	    {"full read, then a failed read",
	        {with_records(1024, {{800, 12}}), failure}, 0, 12, 2},
	    {"two full reads, then a short one without",
	        {with_records(1024, {{800, 12}}),
	            with_records(1024, {{900, 13}}), nothing},
	        0, 13, 3},
	    {"a failed first read", {failure}, -1, 7, 1},
	};
	for (const Case &c : cases) {
		Poll p = poll_over(c.reads);
		EXPECT_EQ(c.result, p.result) << c.what;
		EXPECT_EQ(c.sector, p.sector) << c.what;
		EXPECT_EQ(c.reads_made, reads_made) << c.what;
		// A read asks for the full 1024 bytes even when the queued one is shorter; otherwise a
		// full read could not be told from a short one.
		EXPECT_EQ(1024u, largest_ask) << c.what << ": a read asks for";
		// filler_with_records puts the '>' in column sector % 30, so the text shows that it comes
		// from the same record as the number.
		if (c.result == 0)
			EXPECT_EQ(bar_at(c.sector % 30), p.text) << c.what;
		else
			EXPECT_EQ(nullptr, p.text) << c.what;
	}
}

// The number of a record as a poll hands it back. Each field is written
// over the record from record offset 31, the byte before the counter;
// the record is found only where the counter's second byte (offset 33)
// is a digit.
TEST(RecordNumber, Table)
{
	struct Case {
		std::string field; // from record offset 31
		int result;
		uint32_t sector; // 7 when unchanged
	};
	// The number is read from offset 32, so the 9 before it in the second row is left out. White
	// space before it is skipped, but \b and \x0e are none: such a record is found, with result 0,
	// yet the sector stays 7. The value wraps at 32 bits: -1 gives 4294967295 and 4294967296 gives
	// 0. In the last row offset 33 is a dot, so there is no record at all.
	const Case cases[] = {
	    {" 002667 00 ", 0, 2667},
	    {"9002667 00 ", 0, 2667},
	    {" 195432 00 ", 0, 195432},
	    {" 359999 00 ", 0, 359999},
	    {"  12 ", 0, 12},
	    {" \t12 ", 0, 12},
	    {" \r12 ", 0, 12},
	    {" \b12 ", 0, 7},
	    {" \x0e"
	     "12 ",
	        0, 7},
	    {" x12", 0, 7},
	    {" -1 ", 0, 4294967295u},
	    {" 4294967296", 0, 0},
	    {" ...... 00 ", -1, 7},
	};
	for (const Case &c : cases) {
		std::string read = filler_with_records(378, {{303, 2}});
		// Byte 350 of the read; an 11-byte field from there ends just where the record does, at
		// 361. Sizes match, so nothing after it shifts.
		read.replace(303 + record_offset + number_offset - 1,
		    c.field.size(), c.field);
		Poll p = poll_over({{read, false}});
		EXPECT_EQ(c.result, p.result) << c.field;
		EXPECT_EQ(c.sector, p.sector) << c.field;
	}
}

// The copy is byte for byte: a byte of 0x80 or more in the bar ends
// neither the text nor the record.
TEST(RecordNumber, AHighByteInTheBarIsCopied)
{
	std::string read = filler_with_records(378, {{303, 2667}});
	read[303 + record_offset + 2] = '\xb2';
	Poll p = poll_over({{read, false}});
	ASSERT_EQ(0, p.result);
	EXPECT_EQ(2667u, p.sector);
	// 2667 % 30 is 27, so the changed column 2 held a space and the '>' is still to come after it.
	std::string bar = bar_at(2667 % 30);
	bar[2] = '\xb2';
	EXPECT_EQ(bar, p.text);
}

// A zero byte in the bar clears the rest of the record, number too.
TEST(RecordNumber, AZeroInTheBarLeavesNoNumber)
{
	std::string read = filler_with_records(378, {{303, 2667}});
	read[303 + record_offset + 2] = '\0';
	Poll p = poll_over({{read, false}});
	ASSERT_EQ(0, p.result);
	// The poll still succeeds, as the scan does not look at the bar; only the sector is left
	// alone.
	EXPECT_EQ(7u, p.sector);
	EXPECT_EQ(bar_at(2667 % 30).substr(0, 2), p.text);
}

// The text handed back stays put until the next poll that finds one.
TEST(ReadRecordChain, TextStaysUntilTheNextRecord)
{
	reads = {with_records(378, {{303, 12}}), {filler(300), false}};
	reads_made = 0;
	uint32_t sector = 0;
	const char *text = nullptr;
	ASSERT_EQ(0, read_record_chain(fake_read, &sector, &text));
	// Kept to compare the pointer itself: the second poll must not touch text, and the bytes
	// behind it must be the same too.
	const char *first = text;
	EXPECT_EQ(-1, read_record_chain(fake_read, &sector, &text));
	EXPECT_EQ(first, text);
	EXPECT_EQ(bar_at(12), text);
}

} // namespace
