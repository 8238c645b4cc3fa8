// SPDX-License-Identifier: GPL-2.0-or-later
#include "skip.hpp"

#include <cstdio>

void note_skip(const std::string &reason)
{
	const ::testing::TestInfo *test =
	    ::testing::UnitTest::GetInstance()->current_test_info();
	std::string line = std::string(test->test_suite_name()) + "." +
	    test->name() + ": " + reason + "\n";
	// One write in append mode, so that tests run side by side do not
	// mix their lines.
	FILE *f = fopen(SKIPPED_LIST, "a");
	if (f == nullptr)
		return;
	setvbuf(f, nullptr, _IOFBF, 4096);
	fputs(line.c_str(), f);
	fclose(f);
}
