// SPDX-License-Identifier: GPL-2.0-or-later
// What the rip command's guard keeps of what it hears: the groups it
// will kill at the command's end.
#include "guard.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Heard {
	Said said;
	pid_t group;
};

TEST(Guard, KillsEachGroupOfTheRipUntilToldItIsGone)
{
	const Said rips = Said::rips, gone = Said::gone;
	const struct {
		const char *name;
		std::vector<Heard> heard;
		pid_t first, second; // the slots after it, 0 free
	} rows[] = {
	    {"nothing", {}, 0, 0},
	    {"two groups", {{rips, 100}, {rips, 200}}, 100, 200},
	    {"the first gone", {{rips, 100}, {rips, 200}, {gone, 100}}, 0, 200},
	    {"both gone", {{rips, 100}, {rips, 200}, {gone, 200}, {gone, 100}},
	        0, 0},
	    {"gone before it rips", {{gone, 100}, {rips, 100}}, 100, 0},
	    {"a group not of the rip", {{rips, 100}, {gone, 300}}, 100, 0},
	    {"said twice", {{rips, 100}, {rips, 100}}, 100, 0},
	    {"a third has no slot", {{rips, 100}, {rips, 200}, {rips, 300}},
	        100, 200},
	    {"a slot free again", {{rips, 100}, {gone, 100}, {rips, 300}}, 300,
	        0},
	    // Numbers that kill(2) reads as more than a group.
	    {"no 0, 1 or below", {{rips, 0}, {rips, 1}, {rips, -1}}, 0, 0},
	    {"no other note", {{static_cast<Said>('x'), 100}}, 0, 0},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		Guarded g;
		for (const Heard &h : row.heard) {
			char note[note_size];
			write_note(note, h.said, h.group);
			hear(&g, note);
		}
		EXPECT_EQ(row.first, g.groups[0]);
		EXPECT_EQ(row.second, g.groups[1]);
	}
}

} // namespace
