// SPDX-License-Identifier: GPL-2.0-or-later
// The program on the real thing, wired as at a shell: a ripper rips a
// synthetic disc image through scripts/rip-slowly, whose script(1) gives
// it a terminal, and a pipe carries the display to the program. Each row
// runs once for each ripper (Xiph's cdparanoia on the fake drive, and
// libcdio's cd-paranoia). And the -Q table that gives the sectors.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "harness.hpp"
#include "lines.hpp"
#include "rip_harness.hpp"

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

struct ScriptRow {
	const char *name;
	int track;
};

bool rips_disc(const ScriptRow &)
{
	return true;
}

class ScriptRip : public ::testing::TestWithParam<RipRun<ScriptRow>> {
protected:
	void SetUp() override
	{
		own_pid_namespace();
		std::string why = rip_missing({Tool::terminal, Tool::python3},
		    GetParam().with, true);
		if (!why.empty())
			GTEST_SKIP() << why;
		disc_ = std::make_unique<Disc>();
	}

	bool xiph() const
	{
		return std::string(GetParam().with) == "cdparanoia";
	}
	std::string wav() const
	{
		return disc_->dir() + "/track.wav";
	}

	std::unique_ptr<Disc> disc_;
};

// Rips through script(1) and a pipe, and checks the lines the program
// wrote: whole, climbing to near the end, each an update that was
// painted; and, from the fake drive, the WAV.
TEST_P(ScriptRip, GivesItsLines)
{
	const int track = GetParam().row->track;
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
	Child ripper(SCRIPTS_DIR "/rip-slowly",
	    {"--with", GetParam().with, "--fake-drive", FAKE_DRIVE,
	        "--typescript", dir + "/terminal", disc_->cue(),
	        std::to_string(track), wav()},
	    null, display[1], errors);
	Child filter(program,
	    {std::to_string(Disc::beginning(track)),
	        std::to_string(Disc::length(track))},
	    display[0]);
	close(display[0]);
	close(display[1]);
	close(null);
	close(errors);

	int status = ripper.wait_or_kill(120, "the rip");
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
	printf("%s: %.1f s, %zu lines", GetParam().name.c_str(), took,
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

	if (!xiph())
		return;
	// The fake drive hands the image's bytes on as they are.
	std::string wav_bytes = read_file(wav());
	std::string image = read_file(disc_->dir() + "/disc.bin");
	size_t size = Disc::length(track) * sector_bytes;
	ASSERT_EQ(wav_header + size, wav_bytes.size());
	EXPECT_TRUE(wav_bytes.compare(wav_header, size, image,
	                Disc::beginning(track) * sector_bytes, size) == 0)
	    << "the WAV's samples are not the image's";
}

const ScriptRow script_rows[] = {
    {"Track1", 1},
    {"Track2", 2},
};

INSTANTIATE_TEST_SUITE_P(Disc, ScriptRip,
    ::testing::ValuesIn(runs(script_rows, rips_disc)),
    [](const ::testing::TestParamInfo<RipRun<ScriptRow>> &info) {
	    return info.param.name;
    });

// Each ripper's -Q table of the disc, as the manual page shows it, and
// the rule that it gives for a track's first sector and length: the row
// that starts with the track's number and a point; its first number, and
// the number after the first bracketed time.
class Query : public ::testing::TestWithParam<const char *> {};

TEST_P(Query, GivesEachTracksBeginningAndLength)
{
	const std::string with = GetParam();
	SKIP_UNLESS_THERE(Tool::python3);
	const std::string why = ripper_missing(with, false);
	if (!why.empty())
		GTEST_SKIP() << why;
	Disc disc;
	const std::string out = disc.dir() + "/query";
	std::vector<std::string> query = {"cd-paranoia", "-d", disc.cue(),
	    "-Q"};
	if (with == "cdparanoia")
		query = {"env", "FAKE_DRIVE_CUE=" + disc.cue(),
		    std::string("LD_PRELOAD=") + FAKE_DRIVE, "cdparanoia",
		    "-Q"};
	EXPECT_TRUE(succeeded(run(query, out)));
	const std::string table = read_file(out);
	for (const char *row :
	    {
	        "track        length               begin        copy pre ch\n"
	        "===========================================================\n",
	        "  1.     4200 [00:56.00]        0 [00:00.00]    no   no  2\n",
	        "  2.     5472 [01:12.72]     4200 [00:56.00]    no   no  2\n",
	        "TOTAL    9672 [02:08.72]    (audio only)\n",
	    })
		EXPECT_NE(std::string::npos, table.find(row)) << row << table;
	for (int track : {1, 2}) {
		long length = -1, begin = -1;
		for (const std::string &line : split_lines(table)) {
			int n;
			long l, b;
			if (sscanf(line.c_str(), " %d. %ld [%*[^]]] %ld", &n,
			        &l, &b) == 3 &&
			    n == track) {
				length = l;
				begin = b;
			}
		}
		EXPECT_EQ(Disc::beginning(track), begin) << "track " << track;
		EXPECT_EQ(Disc::length(track), length) << "track " << track;
	}
}

INSTANTIATE_TEST_SUITE_P(Disc, Query,
    ::testing::Values("cdparanoia", "cd-paranoia"),
    [](const ::testing::TestParamInfo<const char *> &info) {
	    return std::string(info.param) == "cdparanoia" ? "Xiph" : "Libcdio";
    });

} // namespace
