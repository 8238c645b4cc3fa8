// SPDX-License-Identifier: GPL-2.0-or-later
#include "progress_report.hpp"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

// Runs write_progress into a memory stream and compares the exact bytes it wrote. The stream has
// to be closed before data and size are read, as they are up to date only after a flush or close,
// and the buffer is then the caller's to free. fraction_field builds on this to look at the number
// alone.
std::string line(int32_t beginning, int32_t length, uint32_t current,
    const char *text)
{
	char *data = nullptr;
	size_t size = 0;
	FILE *out = open_memstream(&data, &size);
	write_progress(out, beginning, length, current, text);
	fclose(out);
	std::string s(data, size);
	free(data);
	return s;
}

std::string fraction_field(int32_t beginning, int32_t length, uint32_t current)
{
	std::string s = line(beginning, length, current, "");
	// With an empty text the frame is 3 bytes before the number and 5 after: 16 bytes leave the 8
	// of "0.500000".
	return s.substr(3, s.size() - 3 - 5); // between "[P " and " \"\"]\n"
}

TEST(ProgressLine, FractionField)
{
	struct Case {
		int32_t beginning, length;
		uint32_t current;
		const char *field;
	};
	// The difference is taken in 32 bits and read as signed: 4294967295 - 0 counts as -1, and -1 /
	// 200 is -0.005. In the INT32_MIN row it wraps to -1 as well. A length of 0 gives an infinity
	// with the difference's sign.
	const Case cases[] = {
	    {100, 200, 200, "0.500000"},
	    {100, 200, 100, "0.000000"},
	    {100, 200, 300, "1.000000"},
	    {100, 200, 99, "-0.005000"},
	    {100, 200, 500, "2.000000"},
	    {100, -200, 100, "-0.000000"},
	    {0, -200, 100, "-0.500000"},
	    {-5, 10, 0, "0.500000"},
	    {0, 200, 4294967295u, "-0.005000"},
	    {INT32_MIN, 1, 0x7fffffffu, "-1.000000"},
	    {0, 1, 0x80000000u, "-2147483648.000000"},
	    {0, 3, 1, "0.333333"},
	    {0, 3, 2, "0.666667"},
	    {0, 0, 5, "inf"},
	    {5, 0, 0, "-inf"},
	};
	for (const Case &c : cases)
		EXPECT_EQ(c.field,
		    fraction_field(c.beginning, c.length, c.current))
		    << c.beginning << " " << c.length << " " << c.current;
}

TEST(ProgressLine, ZeroOverZeroIsStillAWholeLine)
{
	std::string s = line(7, 0, 7, "x");
	// The sign of a NaN is not fixed, so both spellings pass.
	EXPECT_TRUE(s == "[P nan \"x\"]\n" || s == "[P -nan \"x\"]\n") << s;
}

TEST(ProgressLine, TextIsWrittenAsItComes)
{
	struct Case {
		const char *text;
		const char *expected;
	};
	// Quotes are not escaped, and percent signs must not act as a format.
	const Case cases[] = {
	    {"", "[P 0.500000 \"\"]\n"},
	    {"   >  ", "[P 0.500000 \"   >  \"]\n"},
	    {"a\"b", "[P 0.500000 \"a\"b\"]\n"},
	    {"][P 1.0 \"", "[P 0.500000 \"][P 1.0 \"\"]\n"},
	    {"%s%n%f\\", "[P 0.500000 \"%s%n%f\\\"]\n"},
	    {"=============================>",
	        "[P 0.500000 \"=============================>\"]\n"},
	};
	for (const Case &c : cases)
		EXPECT_EQ(c.expected, line(100, 200, 200, c.text)) << c.text;
}

} // namespace
