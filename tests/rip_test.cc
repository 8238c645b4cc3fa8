// SPDX-License-Identifier: GPL-2.0-or-later
// The program on the real thing: cdparanoia rips a synthetic disc image
// at a drive's pace (scripts/rip-slowly), its progress display on a
// pseudo-terminal whose output is the program's standard input, as a
// front end wires it. Both rippers that distributions ship: Xiph's
// cdparanoia on the fake drive, and libcdio's cd-paranoia.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "child.hpp"
#include "files.hpp"
#include "lines.hpp"

namespace {

// The disc's two tracks. Their lengths leave the last stretch of reading
// after the last counter update long (700 and 800 sectors, about two
// seconds at rip-slowly's pace), so that a poll falls inside it.
const long track_lengths[] = {4200, 5472};
const long sector_bytes = 2352;
const long wav_header = 44;
// The counter is the last sector written, which trails the reading by up
// to the ripper's cache; the last update stays in the short tail that is
// never read.
const double cache_sectors = 1300;

// Runs argv to its end with no input, its output and errors into the
// file out; its wait status.
int run(const std::vector<std::string> &argv, const std::string &out)
{
	int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
	int to =
	    open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	pid_t pid = spawn(argv, null, to, to);
	close(null);
	close(to);
	int status = -1;
	waitpid(pid, &status, 0);
	return status;
}

bool succeeded(int status)
{
	return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One update of the display in a copy of the terminal's bytes.
struct Painted {
	std::string bar;
	long sector;
};

// The updates in the terminal's bytes that carry a sector:
// "(== PROGRESS == [" bar "| " counter " 00 ] == ".
std::vector<Painted> painted_updates(const std::string &terminal)
{
	const std::string head = "(== PROGRESS == [";
	std::vector<Painted> updates;
	for (size_t at = terminal.find(head); at != std::string::npos;
	     at = terminal.find(head, at + 1)) {
		size_t bar = at + head.size();
		if (terminal.compare(bar + 30, 2, "| ") != 0)
			continue;
		const char *counter = terminal.c_str() + bar + 32;
		char *end;
		long sector = strtol(counter, &end, 10);
		if (end != counter)
			updates.push_back({terminal.substr(bar, 30), sector});
	}
	return updates;
}

// The fractions climb within [0, 1] and the last is within one cache of
// the track's end.
void expect_progress(const std::vector<ProgressLine> &lines, double length)
{
	ASSERT_GE(lines.size(), 5u);
	for (size_t i = 0; i < lines.size(); i++) {
		EXPECT_GE(lines[i].fraction, 0.0) << "line " << i;
		EXPECT_LE(lines[i].fraction, 1.0) << "line " << i;
		if (i > 0) {
			EXPECT_GE(lines[i].fraction, lines[i - 1].fraction)
			    << "line " << i;
		}
	}
	EXPECT_LE((1 - lines.back().fraction) * length, cache_sectors)
	    << "last " << lines.back().fraction;
}

// Every line is an update that the ripper painted: its bar with its
// sector, in the order painted.
void expect_painted(const std::vector<ProgressLine> &lines,
    const std::string &terminal, long beginning, long length)
{
	std::vector<Painted> updates = painted_updates(terminal);
	ASSERT_FALSE(updates.empty()) << "no update in the terminal's bytes";
	size_t from = 0;
	for (size_t i = 0; i < lines.size(); i++) {
		long sector =
		    std::lround(beginning + lines[i].fraction * length);
		size_t u = from;
		while (u < updates.size() &&
		    (updates[u].bar != lines[i].text ||
		        updates[u].sector != sector))
			u++;
		ASSERT_LT(u, updates.size())
		    << "line " << i << ", sector " << sector << ", \""
		    << lines[i].text << "\": painted no earlier than update "
		    << from;
		from = u;
	}
}

// The disc image in a folder of its own, for the rips of one ripper.
class Rip : public ::testing::Test {
protected:
	// Skips the test with skip, the reason why the ripper cannot run
	// here, unless it is empty; else writes the image.
	void make_disc(const char *with, const char *skip)
	{
		with_ = with;
		if (*skip != '\0')
			GTEST_SKIP() << "rip tests skipped: " << skip;
		char dir[] = "/tmp/rip_test.XXXXXX";
		ASSERT_NE(nullptr, mkdtemp(dir));
		dir_ = dir;
		ASSERT_TRUE(succeeded(run({SCRIPTS_DIR "/make-disc-image", dir_,
		                              std::to_string(track_lengths[0]),
		                              std::to_string(track_lengths[1])},
		    dir_ + "/image.log")));
	}

	void TearDown() override
	{
		if (!dir_.empty())
			run({"rm", "-rf", dir_}, "/dev/null");
	}

	// The first sector and the length of track (1 or 2).
	static long beginning(int track)
	{
		return track == 1 ? 0 : track_lengths[0];
	}
	static long length(int track)
	{
		return track_lengths[track - 1];
	}

	// Rips track with the program started on its sectors, as a front
	// end starts it, and checks the lines it wrote: whole, climbing to
	// near the end, each an update that was painted.
	void rip(int track);

	const char *with_ = "";
	std::string dir_;
};

void Rip::rip(int track)
{
	const std::string program = filter_program();
	const std::string log = dir_ + "/rip.log";
	int display[2];
	if (pipe2(display, O_CLOEXEC) == -1)
		throw std::runtime_error("pipe");
	int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
	int errors =
	    open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	double started = now_seconds();
	pid_t ripper_pid =
	    spawn({SCRIPTS_DIR "/rip-slowly", "--with", with_, "--fake-drive",
	              FAKE_DRIVE, "--typescript", dir_ + "/terminal",
	              dir_ + "/disc.cue", std::to_string(track),
	              dir_ + "/track.wav"},
	        null, display[1], errors);
	Child filter(program,
	    {std::to_string(beginning(track)), std::to_string(length(track))},
	    display[0]);
	close(display[0]);
	close(display[1]);
	close(null);
	close(errors);

	int status = -1;
	while (waitpid(ripper_pid, &status, WNOHANG) == 0) {
		if (now_seconds() - started > 120) {
			kill(ripper_pid, SIGKILL);
			waitpid(ripper_pid, &status, 0);
			ADD_FAILURE() << "the rip took over 120 s";
		}
		usleep(50000);
	}
	double took = now_seconds() - started;
	// Two more polls for what the rip wrote last, then end the program
	// as a front end does.
	usleep(1200000);
	EXPECT_TRUE(filter.running()) << "the program ended by itself";
	int end = filter.stop(SIGTERM);
	EXPECT_TRUE(WIFSIGNALED(end) && WTERMSIG(end) == SIGTERM) << end;
	EXPECT_TRUE(succeeded(status))
	    << "rip-slowly: status " << status << "\n"
	    << read_file(log);
	EXPECT_GT(took, 3.0) << "the rip should take a drive's time";
	EXPECT_EQ("", filter.all_errors());

	std::vector<ProgressLine> lines =
	    expect_whole_lines(filter.rest_of_output(), 30);
	printf("%s, track %d: %.1f s, %zu lines", with_, track, took,
	    lines.size());
	for (const ProgressLine &l : lines)
		printf(" %.6f", l.fraction);
	printf("\n");
	expect_progress(lines, length(track));
	expect_painted(lines, read_file(dir_ + "/terminal"), beginning(track),
	    length(track));
}

class XiphRip : public Rip, public ::testing::WithParamInterface<int> {
protected:
	void SetUp() override
	{
		make_disc("cdparanoia", XIPH_SKIP);
	}
};

class LibcdioRip : public Rip, public ::testing::WithParamInterface<int> {
protected:
	void SetUp() override
	{
		make_disc("cd-paranoia", LIBCDIO_SKIP);
	}
};

TEST_P(XiphRip, EveryLineWasPainted)
{
	int track = GetParam();
	rip(track);
	// The fake drive hands the image's bytes on as they are.
	std::string wav = read_file(dir_ + "/track.wav");
	std::string image = read_file(dir_ + "/disc.bin");
	size_t size = length(track) * sector_bytes;
	ASSERT_EQ(wav_header + size, wav.size());
	EXPECT_TRUE(wav.compare(wav_header, size, image,
	                beginning(track) * sector_bytes, size) == 0)
	    << "the WAV's samples are not the image's";
}

TEST_P(LibcdioRip, EveryLineWasPainted)
{
	rip(GetParam());
}

std::string track_name(const ::testing::TestParamInfo<int> &info)
{
	return "Track" + std::to_string(info.param);
}

INSTANTIATE_TEST_SUITE_P(Disc, XiphRip, ::testing::Values(1, 2), track_name);
INSTANTIATE_TEST_SUITE_P(Disc, LibcdioRip, ::testing::Values(1, 2), track_name);

using XiphDrive = XiphRip;

// cdparanoia sees the image's table of contents on the fake drive.
TEST_F(XiphDrive, QueryShowsTheImagesTracks)
{
	const std::string out = dir_ + "/query";
	EXPECT_TRUE(
	    succeeded(run({"env", "FAKE_DRIVE_CUE=" + dir_ + "/disc.cue",
	                      std::string("LD_PRELOAD=") + FAKE_DRIVE,
	                      "cdparanoia", "-Q"},
	        out)));
	std::string query = read_file(out);
	for (const char *row : {
	         "  1.     4200 [00:56.00]        0 [00:00.00]    no   no  2",
	         "  2.     5472 [01:12.72]     4200 [00:56.00]    no   no  2",
	         "TOTAL    9672 [02:08.72]    (audio only)",
	     })
		EXPECT_NE(std::string::npos, query.find(row)) << row << "\n"
		                                              << query;
}

} // namespace
