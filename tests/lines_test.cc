// SPDX-License-Identifier: GPL-2.0-or-later
#include "lines.hpp"

#include <gtest/gtest.h>

namespace {

// The checker that the end-to-end tests trust must itself reject torn
// and malformed lines.
TEST(ParseProgressLine, Table)
{
	struct Case {
		const char *line;
		bool whole;
		double fraction;
		const char *text;
	};
	const Case cases[] = {
	    {"[P 0.500000 \"  >  \"]\n", true, 0.5, "  >  "},
	    {"[P -0.005000 \"\"]\n", true, -0.005, ""},
	    {"[P 12.000000 \"a\"b\"]\n", true, 12, "a\"b"},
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
		double fraction = 0;
		std::string text;
		ASSERT_EQ(c.whole,
		    parse_progress_line(c.line, &fraction, &text))
		    << c.line;
		if (c.whole) {
			EXPECT_DOUBLE_EQ(c.fraction, fraction) << c.line;
			EXPECT_EQ(c.text, text) << c.line;
		}
	}
}

TEST(SplitLines, KeepsLineFeedsAndATornTail)
{
	using lines = std::vector<std::string>;
	EXPECT_EQ(lines{}, split_lines(""));
	EXPECT_EQ(lines{"a\n"}, split_lines("a\n"));
	EXPECT_EQ((lines{"a\n", "\n", "b"}), split_lines("a\n\nb"));
}

} // namespace
