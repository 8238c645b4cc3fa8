// SPDX-License-Identifier: GPL-2.0-or-later
#include "lines.hpp"

#include <gtest/gtest.h>

namespace {

// The checker that the end-to-end tests trust must itself reject torn
// and malformed lines, and take every line that the program can write.
TEST(ParseProgressLine, Table)
{
	// fraction and text are compared only where whole is true; the other rows fill them with
	// placeholders.
	struct Case {
		std::string line;
		bool whole;
		double fraction;
		std::string text;
	};
	const Case cases[] = {
	    {"[P 0.500000 \"  >  \"]\n", true, 0.5, "  >  "},
	    {"[P -0.005000 \"\"]\n", true, -0.005, ""},
	    {"[P 0.500000 \"\"]\n", true, 0.5, ""},
	    {"[P 12.000000 \"a\"b\"]\n", true, 12, "a\"b"},
	    {"[P 0.500000 \"a\nb\"]\n", true, 0.5, "a\nb"},
	    {"[P 0.500000 \"a\"]\nb\"]\n", true, 0.5, "a\"]\nb"},
	    {"[P 0.500000 \"" + std::string(30, '>') + "\"]\n", true, 0.5,
	        std::string(30, '>')},
	    {"[P 0.500000 \"" + std::string(31, '>') + "\"]\n", false, 0, ""},
	    {std::string("[P 0.500000 \"a\0b\"]\n", 19), false, 0, ""},
	    {"[P 0.500000 \"  >  \"]", false, 0, ""},
	    {"[P 0.500000 \"  >", false, 0, ""},
	    {"[P 0.50000 \"x\"]\n", false, 0, ""},
	    {"[P .500000 \"x\"]\n", false, 0, ""},
	    {"[P inf \"x\"]\n", false, 0, ""},
	    {"[P 0.500000 x\"]\n", false, 0, ""},
	    {"[P 0.500000 \"x\"]\n[P 0.500000 \"x\"]\n", false, 0, ""},
	    {"P 0.500000 \"x\"]\n", false, 0, ""},
	};
	for (const Case &c : cases) {
		ProgressLine line = {0, ""};
		size_t at = 0;
		// A successful parse is not enough: the line must also be used up. In the row with two
		// lines the first parses well, but at stops at 17 of 34 bytes, so the row counts as not
		// whole.
		bool whole = parse_progress_line(c.line, &at, &line) &&
		    at == c.line.size();
		ASSERT_EQ(c.whole, whole) << c.line;
		if (c.whole) {
			EXPECT_DOUBLE_EQ(c.fraction, line.fraction) << c.line;
			EXPECT_EQ(c.text, line.text) << c.line;
		}
	}
}

TEST(ExpectWholeLines, TakesLinesByTheirFrame)
{
	// The second text ends in a line feed, so splitting at line feeds would give four pieces; the
	// frame gives three lines.
	std::vector<ProgressLine> lines = expect_whole_lines(
	    "[P 0.100000 \"\"]\n[P 0.200000 \"a\n\"]\n[P 0.300000 \"b\"]\n");
	// Must stop the test on a wrong count, as the next checks index the vector.
	ASSERT_EQ(3u, lines.size());
	EXPECT_EQ("a\n", lines[1].text);
	EXPECT_DOUBLE_EQ(0.3, lines[2].fraction);
}

TEST(SplitLines, KeepsLineFeedsAndATornTail)
{
	using lines = std::vector<std::string>;
	// Empty output has no lines, not one empty line.
	EXPECT_EQ(lines{}, split_lines(""));
	EXPECT_EQ(lines{"a\n"}, split_lines("a\n"));
	// The extra parentheses keep the macro from taking the commas in the braces as argument
	// separators.
	EXPECT_EQ((lines{"a\n", "\n", "b"}), split_lines("a\n\nb"));
}

} // namespace
