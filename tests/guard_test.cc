// SPDX-License-Identifier: GPL-2.0-or-later
// What the rip command's guard keeps of what the command tells it: the
// groups it will kill at the command's end.
#include "guard.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(Guard, KillsEachGroupUntilToldItIsGone)
{
	const struct {
		const char *heard;
		pid_t ripper_group, program_group;
	} rows[] = {
	    {"", 100, 200}, {"r", -1, 200}, {"p", 100, -1}, {"pr", -1, -1},
	    {"rr", -1, 200},
	    {"xRP\n", 100, 200}, // nothing else says a group is gone
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.heard);
		Guarded g{100, 200};
		for (const char *c = row.heard; *c != '\0'; c++)
			hear(&g, *c);
		EXPECT_EQ(row.ripper_group, g.ripper_group);
		EXPECT_EQ(row.program_group, g.program_group);
	}
}

} // namespace
