// SPDX-License-Identifier: GPL-2.0-or-later
// The recorded display of cdparanoia ripping track 2 of the test disc
// (sectors 3600 to 8399), replayed so that every poll sees the same
// bytes on every run. The lines are pinned: a change in how the program
// treats real input shows here first.

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "harness.hpp"
#include "lines.hpp"

namespace {

// The recorded bytes: what follows script(1)'s first line, as many as
// the timing's pieces hold.
std::string sample()
{
	std::string s = read_file(SAMPLE_DIR "/track2.display");
	FILE *timing = fopen(SAMPLE_DIR "/track2.timing", "r");
	size_t bytes = 0;
	double delay;
	long count;
	while (
	    timing != nullptr && fscanf(timing, "%lf %ld", &delay, &count) == 2)
		bytes += static_cast<size_t>(count);
	if (timing != nullptr)
		fclose(timing);
	EXPECT_EQ(9592u, bytes) << "sample/track2.timing changed";
	return s.substr(s.find('\n') + 1, bytes);
}

Child start(const std::string &input = "")
{
	return Child(filter_program(), {"3600", "4800"}, input);
}

// Waiting whole, the display is taken in a chain of full reads, each
// holding a record, up to the last read that came back short: one line,
// about the last record of that read.
TEST(Replay, WholeSampleWaitingGivesTheLastRecordOfTheChain)
{
	const std::string display = sample();
	Child c = start(display);
	std::string line;
	ASSERT_TRUE(c.read_line(&line, 5.0));
	EXPECT_EQ("[P 0.978542 \"                             >\"]\n", line);
	EXPECT_LT(c.input_waiting(), 296);
	c.close_input();
	c.stop(SIGTERM);
	EXPECT_EQ("", c.rest_of_output());
	EXPECT_EQ("", c.all_errors());
}

// Handed over 600 bytes a poll, each poll reads exactly one piece, so
// each piece gives one line or none.
TEST(Replay, SixHundredBytesAPoll)
{
	const char *expected[] = {
	    "[P 0.243125 \"       >                      \"]\n",
	    "[P 0.243125 \"           >                  \"]\n",
	    "[P 0.243125 \"              >               \"]\n",
	    "[P 0.243125 \"              >               \"]\n",
	    "[P 0.485833 \"               >              \"]\n",
	    "[P 0.485833 \"                   >          \"]\n",
	    "[P 0.486042 \"                      >       \"]\n",
	    "[P 0.486042 \"                      >       \"]\n",
	    "[P 0.728958 \"                         >    \"]\n",
	    "[P 0.735417 \"                             >\"]\n",
	    "[P 0.735417 \"                             >\"]\n",
	    "[P 0.978542 \"                             >\"]\n",
	};
	const std::string display = sample();
	const size_t piece = 600;
	Child c = start();
	size_t at = 0;
	for (; at < display.size() && display.size() - at >= 296; at += piece) {
		c.write_input(display.substr(at, piece));
		ASSERT_TRUE(c.wait_input_taken(5.0)) << "piece at " << at;
	}
	c.close_input();
	// The last read's line follows the read at once; one more poll
	// passes before the program is ended.
	usleep(600000);
	c.stop(SIGTERM);
	std::vector<std::string> lines = split_lines(c.rest_of_output());
	EXPECT_EQ(std::vector<std::string>(std::begin(expected),
	              std::end(expected)),
	    lines);
	EXPECT_EQ("", c.all_errors());
}

} // namespace
