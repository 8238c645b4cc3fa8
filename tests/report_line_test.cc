// SPDX-License-Identifier: GPL-2.0-or-later
// report_line.h, the parser of the program's lines that the command and
// C and C++ front ends use, over the lines that the program can write.
#include "report_line.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "harness.hpp"

namespace {

const std::string bar = "               >              ";

std::string line(const std::string &fraction, const std::string &text = bar)
{
	return "[P " + fraction + " \"" + text + "\"]\n";
}

void expect_the_table()
{
	struct Case {
		std::string bytes;
		long length; // 8 + the number's + the bar's; 0: a beginning
		             // only; -1: no line
		double fraction;
		std::string bar;
	};
	std::string quoted = bar, split = bar, framed = bar;
	quoted[3] = '"';
	split[4] = '\n';
	framed.replace(10, 3, "\"]\n");
	const Case cases[] = {
	    {line("0.485833"), 46, 0.485833, bar},
	    {line("-0.005000"), 47, -0.005, bar},
	    {line("1.250000"), 46, 1.25, bar},
	    {line("-2147483.648000"), 53, -2147483.648, bar},
	    {line("inf"), 41, INFINITY, bar},
	    {line("-inf"), 42, -INFINITY, bar},
	    {line("-nan"), 42, NAN, bar},
	    {line("0.100000", quoted), 46, 0.1, quoted},
	    {line("0.100000", split), 46, 0.1, split},
	    {line("0.100000", framed), 46, 0.1, framed},
	    // Two lines: the first is taken.
	    {line("0.1") + line("0.2"), 41, 0.1, bar},
	    // A bar that a zero byte cut short ends where the next line or
	    // the end of what came follows its end, though the next line
	    // puts a frame's end 30 bytes on.
	    {line("0.1", "ab"), 13, 0.1, "ab"},
	    {line("0.1", ""), 11, 0.1, ""},
	    {line("0.1", "") + line("0.200000", std::string(14, '=')), 11, 0.1,
	        ""},
	    {line("0.1", "ab") + "[P", 13, 0.1, "ab"},
	    {line("0.1", bar.substr(1)) + line("0.2"), 40, 0.1, bar.substr(1)},
	    // Beginnings of a line: more bytes are needed.
	    {"", 0, 0, ""},
	    {"[P", 0, 0, ""},
	    {"[P 0.48", 0, 0, ""},
	    {line("0.485833").substr(0, 45), 0, 0, ""},
	    // A short bar's end that no line follows: a bar of 30 may hold it.
	    {line("0.1", "ab") + "[x", 0, 0, ""},
	    // No line.
	    {"x[P 0.1 \"", -1, 0, ""},
	    {line("0.100000", bar.substr(1)) + "...", -1, 0, ""},
	    {line("0.1", "ab") + "[x" + std::string(30, 'x'), -1, 0, ""},
	    {line("0.1", std::string("a\0b", 3)), -1, 0, ""},
	    {line("zero"), -1, 0, ""},
	    {line("0.1.2"), -1, 0, ""},
	    {line("-"), -1, 0, ""},
	    {line("."), -1, 0, ""},
	    {line("+0.5"), -1, 0, ""},
	    {"[P " + std::string(40, '1') + " \"", -1, 0, ""},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.bytes);
		report_line got{};
		got.fraction = 7; // left alone unless a line is taken
		long length =
		    take_report_line(c.bytes.data(), c.bytes.size(), &got);
		ASSERT_EQ(c.length, length);
		if (length <= 0) {
			EXPECT_EQ(7, got.fraction);
			continue;
		}
		if (std::isnan(c.fraction))
			EXPECT_TRUE(std::isnan(got.fraction));
		else
			EXPECT_EQ(c.fraction, got.fraction);
		EXPECT_EQ(c.bar, std::string(got.bar));
	}
}

TEST(TakeReportLine, Table)
{
	expect_the_table();
}

// As in a desktop front end, which sets the locale from the environment:
// the program writes a point whatever the locale, and the line is read
// the same.
TEST(TakeReportLine, TableInALocaleWithADecimalComma)
{
	SKIP_UNLESS_THERE(Tool::comma_locale);
	const std::string comma = comma_locale();
	ASSERT_EQ(0, setenv("LC_ALL", comma.c_str(), 1));
	ASSERT_NE(nullptr, setlocale(LC_ALL, ""));
	// strtod now stops at the point: the locale is in force.
	EXPECT_EQ(0.0, strtod("0.5", nullptr));
	expect_the_table();
	setlocale(LC_ALL, "C");
	unsetenv("LC_ALL");
}

} // namespace
