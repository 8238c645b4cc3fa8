// SPDX-License-Identifier: GPL-2.0-or-later
// The example front end (examples/front_end.cc) without a ripper from a
// distribution: a script stands in for it. Its rips with both rippers
// are rows of the rip tests (rip_test.cc).

#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.hpp"
#include "lines.hpp"

namespace {

// Without a ripper from a distribution: a script stands in for it.
class FrontEndAlone : public ::testing::Test {
protected:
	void SetUp() override
	{
		char dir[] = "/tmp/front_end_test.XXXXXX";
		ASSERT_NE(nullptr, mkdtemp(dir));
		dir_ = dir;
	}
	void TearDown() override
	{
		run({"rm", "-rf", dir_}, "/dev/null");
	}
	std::string dir_;
};

// The recorded display, painted at once, then an exit status of 3. The
// program takes three polls to read it, as the first reads hold no
// record: the front end waits until it has read it all.
TEST_F(FrontEndAlone, CopiesTheLinesAndGivesTheRippersStatus)
{
	FrontEndRun r = run_front_end(dir_, noted_program(dir_), 3600, 4800,
	    {"sh", "-c", "cat '" SAMPLE_DIR "/track2.display'; exit 3"});
	EXPECT_EQ(3, r.status) << r.err;
	std::vector<ProgressLine> lines = expect_whole_lines(r.out, 30);
	ASSERT_GE(lines.size(), 1u);
	EXPECT_GT(lines.back().fraction, 0.98) << "the end was not read";
	EXPECT_EQ(status_line(3, lines), r.last);
	EXPECT_TRUE(ends_within(noted_pid(dir_ + "/program.pid"), 0));
}

TEST_F(FrontEndAlone, RipperThatCannotStart)
{
	FrontEndRun r = run_front_end(dir_, noted_program(dir_), 0, 100,
	    {dir_ + "/no-such-ripper"});
	EXPECT_EQ(127, r.status);
	EXPECT_EQ("front_end: " + dir_ +
	        "/no-such-ripper: No such file or directory\n" +
	        status_line(127, {}),
	    r.err);
	EXPECT_TRUE(ends_within(noted_pid(dir_ + "/program.pid"), 0));
}

// The program gone, the rip has no reader: the front end ends it, and
// its status says the front end reaped it.
TEST_F(FrontEndAlone, ProgramThatCannotStart)
{
	double started = now_seconds();
	FrontEndRun r = run_front_end(dir_, dir_ + "/no-such-program", 0, 100,
	    {"sleep", "60"});
	EXPECT_LT(now_seconds() - started, 30.0);
	EXPECT_EQ(128 + SIGTERM, r.status);
	EXPECT_EQ("front_end: " + dir_ +
	        "/no-such-program: No such file or directory\n"
	        "front_end: ripper status 143, 0 lines; the program ended "
	        "by itself with status 127\n",
	    r.err);
}

TEST_F(FrontEndAlone, TooFewArgumentsGiveUsage)
{
	FrontEndRun r = run_front_end(dir_, noted_program(dir_), 0, 100, {});
	EXPECT_EQ(1, r.status);
	EXPECT_EQ("usage: front_end PROGRAM BEGINNING LENGTH RIPPER [ARG "
	          "...]\n",
	    r.err);
}

} // namespace
