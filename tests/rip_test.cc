// SPDX-License-Identifier: GPL-2.0-or-later
// The program on the real thing: a ripper rips a synthetic disc image,
// its progress display wired into the program as a front end wires it.
// Each rip is a row: which ripper (Xiph's cdparanoia on the fake drive,
// or libcdio's cd-paranoia), which wiring (script(1)'s pseudo-terminal
// and a pipe, or the example front end, examples/front_end.cc), which
// track, at which pace.

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "harness.hpp"
#include "lines.hpp"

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

// The fractions stay within [0, 1] and never fall.
void expect_rising(const std::vector<ProgressLine> &lines)
{
	for (size_t i = 0; i < lines.size(); i++) {
		EXPECT_GE(lines[i].fraction, 0.0) << "line " << i;
		EXPECT_LE(lines[i].fraction, 1.0) << "line " << i;
		if (i > 0) {
			EXPECT_GE(lines[i].fraction, lines[i - 1].fraction)
			    << "line " << i;
		}
	}
}

enum class Wiring {
	script_pipe, // scripts/rip-slowly: script(1), then a pipe
	front_end,   // examples/front_end
};

enum class Pace {
	drive, // scripts/rip-slowly
	full,  // no delay: the whole display in about 0.1 s
};

// What befalls a rip through the front end.
enum class Event {
	none,
	closed,         // the front end starts with descriptor `signal` closed
	signal_mid_rip, // the front end gets `signal` after the first line
	signal_after_rip, // the front end gets `signal` as the ripper exits
	terminal_signal,  // its group gets `signal` after the first line, as
	                  // from its terminal
};

// A rip: which ripper, how it is wired, which track (3 is not on the
// disc), at which pace, and what befalls it.
struct RipCase {
	const char *name;
	const char *with;
	Wiring wiring;
	int track;
	Pace pace;
	Event event = Event::none;
	int signal = 0;
};

void PrintTo(const RipCase &rip, std::ostream *os)
{
	*os << rip.with << ", track " << rip.track;
}

// The disc, written for each rip once the tools are known to be here.
class Rip : public ::testing::TestWithParam<RipCase> {
protected:
	void SetUp() override
	{
		const RipCase &c = GetParam();
		SKIP_UNLESS_THERE(ripper_tool(c.with), Tool::python3,
		    c.wiring == Wiring::script_pipe ? Tool::script
		                                    : Tool::terminal);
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

	// Rips through script(1) and a pipe, and checks the lines the
	// program wrote: whole, climbing to near the end, each an update
	// that was painted.
	void rip_through_script();
	// Rips through the example front end, and checks its outcome.
	void rip_through_front_end();

	// The ripper at a drive's pace, on the terminal it is given.
	std::vector<std::string> drive_pace() const
	{
		const RipCase &c = GetParam();
		return {SCRIPTS_DIR "/rip-slowly", "--no-script", "--with",
		    c.with, "--fake-drive", FAKE_DRIVE, disc_->cue(),
		    std::to_string(c.track), wav()};
	}
	// The ripper at full speed, as a front end runs it: the fake drive
	// with no delay, or cd-paranoia on the image itself. Its whole
	// display, under 1000 bytes, comes in about 0.1 s. It starts 0.2 s
	// after the program, past its first poll, so that the display waits
	// whole for the second: a poll in the middle of so short a display
	// can leave a tail too short to be read, and no line at all.
	std::vector<std::string> full_speed() const
	{
		const std::string track = std::to_string(GetParam().track);
		std::vector<std::string> after_a_poll = {"sh", "-c",
		    "sleep 0.2; exec \"$@\"", "sh"};
		std::vector<std::string> rip = {"cd-paranoia", "-d",
		    disc_->cue(), "--", track, wav()};
		if (xiph())
			rip = {"env", "FAKE_DRIVE_CUE=" + disc_->cue(),
			    "FAKE_DRIVE_DELAY_MS=0",
			    std::string("LD_PRELOAD=") + FAKE_DRIVE,
			    "cdparanoia", "--", track, wav()};
		after_a_poll.insert(after_a_poll.end(), rip.begin(), rip.end());
		return after_a_poll;
	}

	std::unique_ptr<Disc> disc_;
};

void Rip::rip_through_script()
{
	const int track = GetParam().track;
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

	int status = ripper.wait_exit(120);
	if (status == -1) {
		ADD_FAILURE() << "the rip took over 120 s";
		status = ripper.stop(SIGKILL);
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

void Rip::rip_through_front_end()
{
	const RipCase &c = GetParam();
	const std::string &dir = disc_->dir();
	// A track not on the disc is asked for on track 1's sectors.
	const int sectors_of = c.track == 3 ? 1 : c.track;
	std::vector<std::string> ripper = {"sh", "-c",
	    note_self(dir, "ripper") + "; exec \"$@\"", "sh"};
	std::vector<std::string> rip =
	    c.pace == Pace::drive ? drive_pace() : full_speed();
	ripper.insert(ripper.end(), rip.begin(), rip.end());

	const double started = now_seconds();
	double signalled = -1;
	FrontEndOptions options;
	if (c.event == Event::closed)
		options.closed = c.signal;
	options.own_group = c.event == Event::terminal_signal;
	if (c.event == Event::signal_mid_rip ||
	    c.event == Event::terminal_signal)
		options.during = [&](Child &front_end) {
			ASSERT_TRUE(front_end.output_within(30)) << "no line";
			signalled = now_seconds();
			kill(options.own_group ? -front_end.pid()
			                       : front_end.pid(),
			    c.signal);
		};
	// Killed in the wait after the rip: right after the ripper's exit.
	if (c.event == Event::signal_after_rip)
		options.during = [&](Child &front_end) {
			pid_t pid = -1;
			for (double end = now_seconds() + 5;
			     pid == -1 && now_seconds() < end;
			     poll(nullptr, 0, 20))
				pid = noted_pid(dir + "/ripper.pid");
			ASSERT_TRUE(ends_within(pid, 60)) << "the rip goes on";
			signalled = now_seconds();
			kill(front_end.pid(), c.signal);
		};
	FrontEndRun r =
	    run_front_end(dir, noted_program(dir), Disc::beginning(sectors_of),
	        Disc::length(sectors_of), ripper, options);
	// Whatever came of it, no process of the rip's is left: the front
	// end's own end, as by SIGKILL, ends them within a second or two.
	EXPECT_TRUE(ends_within(noted_pid(dir + "/program.pid"), 2))
	    << "the program is still there";
	EXPECT_TRUE(group_ends_within(noted_pid(dir + "/ripper.pid"), 2))
	    << "the ripper is still there";
	std::vector<ProgressLine> lines = expect_whole_lines(r.out, 30);
	printf("%s: status %d, %zu lines, all gone %.2f s after %s\n", c.name,
	    r.status, lines.size(),
	    now_seconds() - (signalled < 0 ? started : signalled),
	    signalled < 0 ? "the start" : "the signal");
	// The children get the descriptors meant for them, whatever the
	// front end was started with: the ripper /dev/null and the
	// terminal, the program two pipes and the front end's standard
	// error (/dev/null when that was closed).
	std::vector<std::string> fds =
	    split_lines(read_file(dir + "/ripper.fds"));
	ASSERT_EQ(3u, fds.size()) << read_file(dir + "/ripper.fds");
	EXPECT_EQ("/dev/null\n", fds[0]);
	EXPECT_EQ(0u, fds[1].find("/dev/pts/")) << fds[1];
	EXPECT_EQ(fds[1], fds[2]);
	fds = split_lines(read_file(dir + "/program.fds"));
	ASSERT_EQ(3u, fds.size()) << read_file(dir + "/program.fds");
	EXPECT_EQ(0u, fds[0].find("pipe:")) << fds[0];
	EXPECT_EQ(0u, fds[1].find("pipe:")) << fds[1];
	EXPECT_EQ(c.event == Event::closed && c.signal == 2 ? "/dev/null\n"
	                                                    : dir + "/err\n",
	    fds[2]);

	if (c.event == Event::terminal_signal) {
		// The ripper was ended by the front end, not by the signal.
		EXPECT_EQ(128 + c.signal, r.status) << r.err;
		EXPECT_EQ(0u, r.last.find("front_end: ripper status 143, "))
		    << r.last;
		EXPECT_NE(std::string::npos,
		    r.last.find("; cancelled by signal " +
		        std::to_string(c.signal) + "\n"))
		    << r.last;
		return;
	}
	if (c.event == Event::signal_mid_rip ||
	    c.event == Event::signal_after_rip) {
		EXPECT_EQ(128 + c.signal, r.status) << r.err;
		if (c.signal != SIGKILL) {
			EXPECT_NE(std::string::npos,
			    r.last.find("; cancelled by signal " +
			        std::to_string(c.signal) + "\n"))
			    << r.last;
		}
		return;
	}
	if (c.track == 3) {
		EXPECT_NE(0, r.status);
		EXPECT_EQ("", r.out);
		EXPECT_EQ("front_end: sh: Track #3 does not exist.\n" +
		        status_line(r.status, lines),
		    r.err);
		return;
	}
	// A rip that succeeded: whole lines, with their bars, rising within
	// [0, 1], and counted in the front end's last line. The rip is over
	// before the program's second poll at full speed: the front end's
	// wait after the ripper's exit is what brings the line.
	EXPECT_EQ(0, r.status) << r.err;
	if (c.event == Event::closed && c.signal == 1) {
		EXPECT_EQ("", r.out);
	} else {
		EXPECT_GE(lines.size(), c.pace == Pace::drive ? 5u : 1u);
		expect_rising(lines);
	}
	if (c.event == Event::closed && c.signal == 2) {
		EXPECT_EQ("", r.err);
	} else if (c.event == Event::closed && c.signal == 1) {
		// The lines went nowhere, but were counted.
		EXPECT_EQ(0u, r.last.find("front_end: ripper status 0, "));
		EXPECT_EQ(std::string::npos, r.last.find(", 0 lines"))
		    << r.last;
	} else {
		EXPECT_EQ(status_line(0, lines), r.last);
	}
}

TEST_P(Rip, GivesItsLines)
{
	if (GetParam().wiring == Wiring::script_pipe)
		rip_through_script();
	else
		rip_through_front_end();
}

const Wiring script = Wiring::script_pipe;
const Wiring front_end = Wiring::front_end;
const Pace drive = Pace::drive;
const Pace full = Pace::full;
const Event closed = Event::closed;
const Event mid_rip = Event::signal_mid_rip;
const Event after_rip = Event::signal_after_rip;

const RipCase rips[] = {
    {"XiphTrack1", "cdparanoia", script, 1, drive},
    {"XiphTrack2", "cdparanoia", script, 2, drive},
    {"LibcdioTrack1", "cd-paranoia", script, 1, drive},
    {"LibcdioTrack2", "cd-paranoia", script, 2, drive},
    {"XiphFrontEndTrack2", "cdparanoia", front_end, 2, drive},
    {"LibcdioFrontEndTrack2", "cd-paranoia", front_end, 2, drive},
    {"XiphFrontEndFullSpeed", "cdparanoia", front_end, 1, full},
    {"LibcdioFrontEndFullSpeed", "cd-paranoia", front_end, 1, full},
    {"XiphFrontEndTrackNotOnTheDisc", "cdparanoia", front_end, 3, full},
    {"LibcdioFrontEndTrackNotOnTheDisc", "cd-paranoia", front_end, 3, full},
    // Started by a launcher or a service with a standard descriptor
    // closed, the front end still gives its children the ones it means.
    {"XiphFrontEndStdinClosed", "cdparanoia", front_end, 1, full, closed, 0},
    {"LibcdioFrontEndStdinClosed", "cd-paranoia", front_end, 1, full, closed,
        0},
    {"XiphFrontEndStdoutClosed", "cdparanoia", front_end, 1, full, closed, 1},
    {"LibcdioFrontEndStdoutClosed", "cd-paranoia", front_end, 1, full, closed,
        1},
    {"XiphFrontEndStderrClosed", "cdparanoia", front_end, 1, full, closed, 2},
    {"LibcdioFrontEndStderrClosed", "cd-paranoia", front_end, 1, full, closed,
        2},
    // A cancel, after the first line.
    {"XiphFrontEndSigint", "cdparanoia", front_end, 2, drive, mid_rip, SIGINT},
    {"LibcdioFrontEndSigint", "cd-paranoia", front_end, 2, drive, mid_rip,
        SIGINT},
    {"XiphFrontEndSigterm", "cdparanoia", front_end, 2, drive, mid_rip,
        SIGTERM},
    {"LibcdioFrontEndSigterm", "cd-paranoia", front_end, 2, drive, mid_rip,
        SIGTERM},
    {"XiphFrontEndSighup", "cdparanoia", front_end, 2, drive, mid_rip, SIGHUP},
    {"LibcdioFrontEndSighup", "cd-paranoia", front_end, 2, drive, mid_rip,
        SIGHUP},
    // Ctrl-C at the front end's terminal reaches the front end alone.
    {"XiphFrontEndCtrlC", "cdparanoia", front_end, 2, drive,
        Event::terminal_signal, SIGINT},
    {"LibcdioFrontEndCtrlC", "cd-paranoia", front_end, 2, drive,
        Event::terminal_signal, SIGINT},
    // The front end itself killed, during the rip and after it.
    {"XiphFrontEndKilled", "cdparanoia", front_end, 2, drive, mid_rip, SIGKILL},
    {"LibcdioFrontEndKilled", "cd-paranoia", front_end, 2, drive, mid_rip,
        SIGKILL},
    {"XiphFrontEndKilledAfterTheRip", "cdparanoia", front_end, 1, full,
        after_rip, SIGKILL},
    {"LibcdioFrontEndKilledAfterTheRip", "cd-paranoia", front_end, 1, full,
        after_rip, SIGKILL},
};

INSTANTIATE_TEST_SUITE_P(Disc, Rip, ::testing::ValuesIn(rips),
    [](const ::testing::TestParamInfo<RipCase> &info) {
	    return std::string(info.param.name);
    });

// cdparanoia sees the image's table of contents on the fake drive.
TEST(XiphDrive, QueryShowsTheImagesTracks)
{
	SKIP_UNLESS_THERE(Tool::cdparanoia, Tool::python3);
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
