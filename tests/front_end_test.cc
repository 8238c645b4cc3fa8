// SPDX-License-Identifier: GPL-2.0-or-later
// The example front end (examples/front_end.cc) wiring the program as a
// front end does: the ripper on a pseudo-terminal of its own whose
// master is the program's standard input, the program's lines on a
// pipe, the program ended two polls after the rip. Each run checks that
// no process of the program is left.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "child.hpp"
#include "disc.hpp"
#include "files.hpp"
#include "lines.hpp"
#include "skip.hpp"

namespace {

// What a run of the front end left: its exit status (a shell's), what
// it wrote to standard output and standard error, and its last line
// there.
struct Outcome {
	int status = -1;
	std::string out, err, last;
};

bool gone(const std::string &pid_file)
{
	long pid = atol(read_file(pid_file).c_str());
	return pid > 0 && kill(static_cast<pid_t>(pid), 0) == -1 &&
	    errno == ESRCH;
}

// Runs front_end PROGRAM BEGINNING LENGTH RIPPER... in dir, with
// PROGRAM a script that notes the program's PID in dir/program.pid and
// then becomes the program under test. A run longer than 120 s fails.
Outcome front_end(const std::string &dir, const std::string &program,
    long beginning, long length, const std::vector<std::string> &ripper)
{
	Outcome r;
	std::vector<std::string> argv = {FRONT_END, program,
	    std::to_string(beginning), std::to_string(length)};
	argv.insert(argv.end(), ripper.begin(), ripper.end());
	int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
	int out = open((dir + "/out").c_str(),
	    O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	int err = open((dir + "/err").c_str(),
	    O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	pid_t pid = spawn(argv, null, out, err);
	close(null);
	close(out);
	close(err);
	double started = now_seconds();
	int status = -1;
	while (waitpid(pid, &status, WNOHANG) == 0) {
		if (now_seconds() - started > 120) {
			kill(pid, SIGKILL);
			waitpid(pid, &status, 0);
			ADD_FAILURE() << "front_end took over 120 s";
		}
		usleep(20000);
	}
	r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	r.out = read_file(dir + "/out");
	r.err = read_file(dir + "/err");
	std::vector<std::string> lines = split_lines(r.err);
	if (!lines.empty())
		r.last = lines.back();
	return r;
}

// The program under test, behind a script that notes its PID.
std::string noted_program(const std::string &dir)
{
	const std::string path = dir + "/program";
	FILE *f = fopen(path.c_str(), "w");
	if (f == nullptr)
		throw std::runtime_error("cannot write " + path);
	fprintf(f, "#!/bin/sh\necho $$ >'%s/program.pid'\nexec '%s' \"$@\"\n",
	    dir.c_str(), filter_program().c_str());
	fclose(f);
	chmod(path.c_str(), 0700);
	return path;
}

std::string status_line(int status, size_t lines)
{
	return "front_end: ripper status " + std::to_string(status) + ", " +
	    std::to_string(lines) + " lines\n";
}

// One of the two rippers, on the disc image.
struct Ripper {
	const char *name;
	const char *with;
};

void PrintTo(const Ripper &ripper, std::ostream *os)
{
	*os << ripper.with;
}

class FrontEnd : public ::testing::TestWithParam<Ripper> {
protected:
	void SetUp() override
	{
		SKIP_UNLESS_EMPTY(rip_unavailable(GetParam().with, true));
		disc_ = std::make_unique<Disc>();
	}

	bool xiph() const
	{
		return std::string(GetParam().with) == "cdparanoia";
	}

	// The ripper at full speed, as a front end runs it: the fake drive
	// with no delay, or cd-paranoia on the image itself. Its whole
	// display, under 1000 bytes, comes in about 0.1 s. It starts 0.2 s
	// after the program, past its first poll, so that the display waits
	// whole for the second: a poll in the middle of so short a display
	// can leave a tail too short to be read, and no line at all.
	std::vector<std::string> full_speed(int track) const
	{
		const std::string wav = disc_->dir() + "/track.wav";
		std::vector<std::string> after_a_poll = {"sh", "-c",
		    "sleep 0.2; exec \"$@\"", "sh"};
		std::vector<std::string> rip = {"cd-paranoia", "-d",
		    disc_->cue(), "--", std::to_string(track), wav};
		if (xiph())
			rip = {"env", "FAKE_DRIVE_CUE=" + disc_->cue(),
			    "FAKE_DRIVE_DELAY_MS=0",
			    std::string("LD_PRELOAD=") + FAKE_DRIVE,
			    "cdparanoia", "--", std::to_string(track), wav};
		after_a_poll.insert(after_a_poll.end(), rip.begin(), rip.end());
		return after_a_poll;
	}

	Outcome rip(int track, const std::vector<std::string> &ripper)
	{
		Outcome r = front_end(disc_->dir(), noted_program(disc_->dir()),
		    Disc::beginning(track), Disc::length(track), ripper);
		EXPECT_TRUE(gone(disc_->dir() + "/program.pid"))
		    << "the program is still there";
		return r;
	}

	std::unique_ptr<Disc> disc_;
};

// A rip that succeeded: at least fewest lines, whole, with their bars,
// rising within [0, 1], and counted in the front end's last line.
void expect_rip_done(const Outcome &r, size_t fewest)
{
	EXPECT_EQ(0, r.status) << r.err;
	std::vector<ProgressLine> lines = expect_whole_lines(r.out, 30);
	EXPECT_GE(lines.size(), fewest);
	expect_rising(lines);
	EXPECT_EQ(status_line(0, lines.size()), r.last);
}

TEST_P(FrontEnd, RipsAtADrivesPace)
{
	Outcome r = rip(2,
	    {SCRIPTS_DIR "/rip-slowly", "--no-script", "--with",
	        GetParam().with, "--fake-drive", FAKE_DRIVE, disc_->cue(), "2",
	        disc_->dir() + "/track.wav"});
	expect_rip_done(r, 5);
}

// The rip is over before the program's second poll: the front end's
// wait after the ripper's exit is what brings the line.
TEST_P(FrontEnd, RipsAtFullSpeed)
{
	Outcome r = rip(1, full_speed(1));
	expect_rip_done(r, 1);
}

TEST_P(FrontEnd, TrackNotOnTheDiscGivesTheRippersStatus)
{
	Outcome r = rip(1, full_speed(3));
	EXPECT_NE(0, r.status);
	EXPECT_EQ("", r.out);
	EXPECT_EQ(status_line(r.status, 0), r.last);
}

const Ripper rippers[] = {
    {"Xiph", "cdparanoia"},
    {"Libcdio", "cd-paranoia"},
};

INSTANTIATE_TEST_SUITE_P(Rippers, FrontEnd, ::testing::ValuesIn(rippers),
    [](const ::testing::TestParamInfo<Ripper> &info) {
	    return std::string(info.param.name);
    });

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
	Outcome r = front_end(dir_, noted_program(dir_), 3600, 4800,
	    {"sh", "-c", "cat '" SAMPLE_DIR "/track2.display'; exit 3"});
	EXPECT_EQ(3, r.status) << r.err;
	std::vector<ProgressLine> lines = expect_whole_lines(r.out, 30);
	ASSERT_GE(lines.size(), 1u);
	EXPECT_GT(lines.back().fraction, 0.98) << "the end was not read";
	EXPECT_EQ(status_line(3, lines.size()), r.last);
	EXPECT_TRUE(gone(dir_ + "/program.pid"));
}

TEST_F(FrontEndAlone, RipperThatCannotStart)
{
	Outcome r = front_end(dir_, noted_program(dir_), 0, 100,
	    {dir_ + "/no-such-ripper"});
	EXPECT_EQ(127, r.status);
	EXPECT_EQ("front_end: " + dir_ +
	        "/no-such-ripper: No such file or directory\n" +
	        status_line(127, 0),
	    r.err);
	EXPECT_TRUE(gone(dir_ + "/program.pid"));
}

// The program gone, the rip has no reader: the front end ends it, and
// its status says the front end reaped it.
TEST_F(FrontEndAlone, ProgramThatCannotStart)
{
	double started = now_seconds();
	Outcome r =
	    front_end(dir_, dir_ + "/no-such-program", 0, 100, {"sleep", "60"});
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
	Outcome r = front_end(dir_, noted_program(dir_), 0, 100, {});
	EXPECT_EQ(1, r.status);
	EXPECT_EQ("usage: front_end PROGRAM BEGINNING LENGTH RIPPER [ARG "
	          "...]\n",
	    r.err);
}

} // namespace
