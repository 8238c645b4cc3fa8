// SPDX-License-Identifier: GPL-2.0-or-later
// The program on the real thing: cd-paranoia rips a synthetic disc image,
// its progress display on a pseudo-terminal (from script(1)) whose output
// is the program's standard input, as a front end wires it. strace holds
// up each read of the image by 30 ms so a rip takes a drive's time.

#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "child.hpp"
#include "lines.hpp"

namespace {

const char install_hint[] =
    "apt-get install cd-paranoia strace bsdutils python3";

bool on_path(const std::string &name)
{
	const char *path = getenv("PATH");
	std::string dirs = path ? path : "/usr/bin:/bin";
	for (size_t at = 0; at <= dirs.size();) {
		size_t end = dirs.find(':', at);
		if (end == std::string::npos)
			end = dirs.size();
		std::string file = dirs.substr(at, end - at) + "/" + name;
		if (access(file.c_str(), X_OK) == 0)
			return true;
		at = end + 1;
	}
	return false;
}

// Runs argv to its end with no input or output; its wait status.
int run(const std::vector<std::string> &argv)
{
	int null = open("/dev/null", O_RDWR | O_CLOEXEC);
	pid_t pid = spawn(argv, null, null, null);
	close(null);
	int status = -1;
	waitpid(pid, &status, 0);
	return status;
}

bool succeeded(int status)
{
	return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class Rip : public ::testing::Test {
protected:
	static void SetUpTestSuite()
	{
		std::string missing;
		for (const char *tool :
		    {"cd-paranoia", "strace", "script", "python3"})
			if (!on_path(tool))
				missing +=
				    std::string(missing.empty() ? "" : ", ") +
				    tool;
		if (!missing.empty()) {
			skip_reason_ =
			    missing + " not found (" + install_hint + ")";
			return;
		}
		if (!succeeded(run({"strace", "-o", "/dev/null", "true"}))) {
			skip_reason_ =
			    "strace may not trace here (ptrace is not "
			    "allowed)";
			return;
		}
		char dir[] = "/tmp/rip_test.XXXXXX";
		ASSERT_NE(nullptr, mkdtemp(dir));
		dir_ = dir;
		ASSERT_TRUE(succeeded(run(
		    {SCRIPTS_DIR "/make-disc-image", dir_, "4200", "5472"})));
	}

	static void TearDownTestSuite()
	{
		if (!dir_.empty())
			run({"rm", "-rf", dir_});
	}

	void SetUp() override
	{
		// scripts/test shows the lines that begin so.
		if (!skip_reason_.empty())
			GTEST_SKIP() << "rip tests skipped: " << skip_reason_;
	}

	// Rips track with the program started as beginning, length; returns
	// the lines it wrote, checked whole.
	std::vector<double> rip(const std::string &track,
	    const std::string &beginning, const std::string &length);

	static std::string skip_reason_;
	static std::string dir_;
};

std::string Rip::skip_reason_;
std::string Rip::dir_;

std::vector<double> Rip::rip(const std::string &track,
    const std::string &beginning, const std::string &length)
{
	const std::string command = "strace -f -o /dev/null -e trace=read -e "
	                            "inject=read:delay_enter=30000 "
	                            "cd-paranoia -d " +
	    dir_ + "/disc.cue -- " + track + " " + dir_ + "/track.wav";
	int display[2];
	if (pipe2(display, O_CLOEXEC) == -1)
		ADD_FAILURE() << "pipe";
	int null = open("/dev/null", O_RDWR | O_CLOEXEC);
	double started = now_seconds();
	pid_t ripper = spawn({"script", "-q", "-e", "-c", command, "/dev/null"},
	    null, display[1], null);
	Child filter(FILTER_PATH, {beginning, length}, display[0]);
	close(display[0]);
	close(display[1]);
	close(null);

	std::vector<std::string> lines;
	std::string line;
	int status = -1;
	while (waitpid(ripper, &status, WNOHANG) == 0 &&
	    now_seconds() - started < 120)
		if (filter.read_line(&line, 0.2))
			lines.push_back(line);
	double took = now_seconds() - started;
	// What the last two polls after the rip find.
	while (filter.read_line(&line, 1.2))
		lines.push_back(line);
	filter.stop(SIGTERM);
	EXPECT_TRUE(succeeded(status))
	    << "cd-paranoia via script: status " << status;
	EXPECT_GT(took, 3.0) << "the rip should take a drive's time";
	EXPECT_EQ("", filter.rest_of_output());
	EXPECT_EQ("", filter.all_errors());
	printf("track %s: %.1f s, %zu lines, the last %s", track.c_str(), took,
	    lines.size(), lines.empty() ? "none\n" : lines.back().c_str());

	std::vector<double> fractions;
	for (const std::string &l : lines) {
		double fraction;
		std::string text;
		EXPECT_TRUE(parse_progress_line(l, &fraction, &text)) << l;
		EXPECT_EQ(30u, text.size()) << l;
		fractions.push_back(fraction);
	}
	return fractions;
}

// The display's counter is the last sector written, which trails the
// reading by up to cd-paranoia's cache of about 1200 sectors, and the
// display's final update stays in the short tail that is never read. The
// last line is near the end when it is within one cache of it. The
// track lengths leave the last stretch of reading long enough (700 and
// 800 sectors, about a second) for a poll to fall inside it.
void expect_progress(const std::vector<double> &fractions, double length)
{
	ASSERT_GE(fractions.size(), 5u);
	for (size_t i = 0; i < fractions.size(); i++) {
		EXPECT_GE(fractions[i], 0.0) << "line " << i;
		EXPECT_LE(fractions[i], 1.0) << "line " << i;
		if (i > 0) {
			EXPECT_GE(fractions[i], fractions[i - 1])
			    << "line " << i;
		}
	}
	EXPECT_LE((1 - fractions.back()) * length, 1200)
	    << "last " << fractions.back();
}

TEST_F(Rip, FirstTrackFromSectorZero)
{
	expect_progress(rip("1", "0", "4200"), 4200);
}

TEST_F(Rip, SecondTrackFromItsOwnBeginning)
{
	expect_progress(rip("2", "4200", "5472"), 5472);
}

} // namespace
