// SPDX-License-Identifier: GPL-2.0-or-later
// The program on the real thing: cdparanoia rips a synthetic disc image
// at a drive's pace (scripts/rip-slowly), its progress display through
// script(1)'s pseudo-terminal and a pipe into the program. Both rippers
// that distributions ship: Xiph's cdparanoia on the fake drive, and
// libcdio's cd-paranoia.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "child.hpp"
#include "disc.hpp"
#include "files.hpp"
#include "lines.hpp"
#include "skip.hpp"

namespace {

const long sector_bytes = 2352;
const long wav_header = 44;
// The counter is the last sector written, which trails the reading by up
// to the ripper's cache; the last update stays in the short tail that is
// never read.
const double cache_sectors = 1300;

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

// A rip: which ripper, which track. Xiph's cdparanoia reads the image
// through the fake drive, which must hand its bytes on as they are.
struct RipCase {
	const char *name;
	const char *with;
	int track;
};

void PrintTo(const RipCase &rip, std::ostream *os)
{
	*os << rip.with << ", track " << rip.track;
}

// The disc, written for each rip once the ripper is known to run here.
class Rip : public ::testing::TestWithParam<RipCase> {
protected:
	void SetUp() override
	{
		SKIP_UNLESS_EMPTY(rip_unavailable(GetParam().with, false));
		disc_ = std::make_unique<Disc>();
	}

	// Rips the track with the program started on its sectors, and
	// checks the lines it wrote: whole, climbing to near the end, each
	// an update that was painted.
	void rip(int track);

	std::unique_ptr<Disc> disc_;
};

void Rip::rip(int track)
{
	const std::string program = filter_program();
	const std::string &dir = disc_->dir();
	const std::string log = dir + "/rip.log";
	int display[2];
	if (pipe2(display, O_CLOEXEC) == -1)
		throw std::runtime_error("pipe");
	int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
	int errors =
	    open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	double started = now_seconds();
	pid_t ripper_pid =
	    spawn({SCRIPTS_DIR "/rip-slowly", "--with", GetParam().with,
	              "--fake-drive", FAKE_DRIVE, "--typescript",
	              dir + "/terminal", disc_->cue(), std::to_string(track),
	              dir + "/track.wav"},
	        null, display[1], errors);
	Child filter(program,
	    {std::to_string(Disc::beginning(track)),
	        std::to_string(Disc::length(track))},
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
	expect_ended_by_sigterm(filter);
	EXPECT_TRUE(succeeded(status))
	    << "rip-slowly: status " << status << "\n"
	    << read_file(log);
	EXPECT_GT(took, 3.0) << "the rip should take a drive's time";
	EXPECT_EQ("", filter.all_errors());

	std::vector<ProgressLine> lines =
	    expect_whole_lines(filter.rest_of_output(), 30);
	printf("%s, track %d: %.1f s, %zu lines", GetParam().with, track, took,
	    lines.size());
	for (const ProgressLine &l : lines)
		printf(" %.6f", l.fraction);
	printf("\n");
	ASSERT_GE(lines.size(), 5u);
	expect_rising(lines);
	EXPECT_LE((1 - lines.back().fraction) * Disc::length(track),
	    cache_sectors)
	    << "last " << lines.back().fraction;
	expect_painted(lines, read_file(dir + "/terminal"),
	    Disc::beginning(track), Disc::length(track));
}

TEST_P(Rip, EveryLineWasPainted)
{
	const int track = GetParam().track;
	rip(track);
	if (std::string(GetParam().with) != "cdparanoia")
		return;
	// The fake drive hands the image's bytes on as they are.
	std::string wav = read_file(disc_->dir() + "/track.wav");
	std::string image = read_file(disc_->dir() + "/disc.bin");
	size_t size = Disc::length(track) * sector_bytes;
	ASSERT_EQ(wav_header + size, wav.size());
	EXPECT_TRUE(wav.compare(wav_header, size, image,
	                Disc::beginning(track) * sector_bytes, size) == 0)
	    << "the WAV's samples are not the image's";
}

const RipCase rips[] = {
    {"XiphTrack1", "cdparanoia", 1},
    {"XiphTrack2", "cdparanoia", 2},
    {"LibcdioTrack1", "cd-paranoia", 1},
    {"LibcdioTrack2", "cd-paranoia", 2},
};

INSTANTIATE_TEST_SUITE_P(Disc, Rip, ::testing::ValuesIn(rips),
    [](const ::testing::TestParamInfo<RipCase> &info) {
	    return std::string(info.param.name);
    });

// cdparanoia sees the image's table of contents on the fake drive.
TEST(XiphDrive, QueryShowsTheImagesTracks)
{
	SKIP_UNLESS_EMPTY(rip_unavailable("cdparanoia", true));
	Disc disc;
	const std::string out = disc.dir() + "/query";
	EXPECT_TRUE(succeeded(run({"env", "FAKE_DRIVE_CUE=" + disc.cue(),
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
