// SPDX-License-Identifier: GPL-2.0-or-later
#include "decimal.hpp"

#include <gtest/gtest.h>

namespace {

// Checks scan_decimal() against a table of strings, each with the result it must return and the
// number it must leave behind. Each case starts from the same preset value, which shows that a
// refused string leaves it alone.
struct Case {
	const char *input;
	bool converts;
	uint32_t value;
};

TEST(ScanDecimal, ReadsAsUnsignedScanfDoesAndWraps)
{
	// No converting case yields 77, so a kept value cannot pass for a parsed one.
	const uint32_t old_value = 77;
	// 4294967296 is 2^32 and wraps to 0; 9999999999 - 2 * 4294967296 = 1410065407.
	const Case cases[] = {
	    {"12", true, 12},
	    {" 12 00", true, 12},
	    {"\t\n\v\f\r7", true, 7},
	    {"+5", true, 5},
	    {"9", true, 9},
	    {"0190", true, 190},
	    {"1/", true, 1},
	    {"1:", true, 1},
	    {"/5", false, old_value},
	    {":5", false, old_value},
	    {"\b7", false, old_value},
	    {"\x0e"
	     "7",
	        false, old_value},
	    {"002667 00 ]", true, 2667},
	    {"12abc", true, 12},
	    {"-1", true, 4294967295u},
	    {"-0", true, 0},
	    {"-2147483648", true, 2147483648u},
	    {"4294967295", true, 4294967295u},
	    {"4294967296", true, 0},
	    {"9999999999", true, 1410065407u},
	    {"99999999999999999999999", true, 4135583743u},
	    {"", false, old_value},
	    {"abc", false, old_value},
	    {"...... 00 ]", false, old_value},
	    {"-", false, old_value},
	    {"+ 5", false, old_value},
	    {"- 5", false, old_value},
	    {"--5", false, old_value},
	    {"\xb2", false, old_value},
	};
	for (const Case &c : cases) {
		uint32_t value = old_value;
		EXPECT_EQ(c.converts, scan_decimal(c.input, &value))
		    << '"' << c.input << '"';
		EXPECT_EQ(c.value, value) << '"' << c.input << '"';
	}
}

} // namespace
