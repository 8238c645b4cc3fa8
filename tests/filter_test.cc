// SPDX-License-Identifier: GPL-2.0-or-later
// The built program, started as the front end starts it. It polls every
// half second: a wait for a line allows 2 s, which only a stuck or
// silent program misses, and a check that nothing comes watches for
// 1.2 s, which spans at least two polls.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "harness.hpp"
#include "lines.hpp"
#include "records.hpp"

namespace {

const char usage_text[] =
    "This is Tambelo plugin for cdparanoia. Syntax is\n"
    "Tambelo_plugin-cdparanoia beginning_sector length_in_sector\n";

const double line_wait = 2.0;
const double quiet_wait = 1.2;

// One display update after enough bytes for the program to read them:
// the record lies where the scan of that read looks.
std::string update_waiting(uint32_t sector)
{
	return filler(300) + display_update(sector, bar_at(sector % 30));
}

std::string expected_line(const char *fraction, uint32_t sector)
{
	return std::string("[P ") + fraction + " \"" + bar_at(sector % 30) +
	    "\"]\n";
}

Child start(const std::string &input = "", const char *beginning = "0",
    const char *length = "1000")
{
	return Child(filter_program(), {beginning, length}, input);
}

std::string next_line(Child &c, double seconds = line_wait)
{
	std::string line;
	return c.read_line(&line, seconds) ? line : "(no line)";
}

TEST(CommandLine, WrongArgumentCountGivesUsage)
{
	const std::vector<std::vector<std::string>> cases = {
	    {},
	    {"0"},
	    {"0", "100", "7"},
	    {"0", "100", "7", "8"},
	};
	for (const auto &args : cases) {
		Child c(filter_program(), args, update_waiting(50));
		int status = c.wait_exit(5);
		ASSERT_TRUE(WIFEXITED(status)) << args.size();
		EXPECT_EQ(1, WEXITSTATUS(status)) << args.size();
		EXPECT_EQ(usage_text, c.all_errors()) << args.size();
		EXPECT_EQ("", c.rest_of_output()) << args.size();
	}
}

TEST(CommandLine, ArgumentsConvertLikeDecimalScan)
{
	struct Case {
		const char *beginning, *length;
		uint32_t sector;
		const char *fraction;
	};
	const Case cases[] = {
	    {"100", "200", 200, "0.500000"},
	    {"-5", "10", 0, "0.500000"},
	    {" +100abc", "200xyz", 300, "1.000000"},
	    {"abc", "10", 5, "0.500000"},
	    {"0", "", 5, "inf"},
	    {"4294967396", "200", 200, "0.500000"},
	};
	for (const Case &c : cases) {
		Child child =
		    start(update_waiting(c.sector), c.beginning, c.length);
		EXPECT_EQ(expected_line(c.fraction, c.sector), next_line(child))
		    << c.beginning << " " << c.length;
	}
}

// Before any number has converted, the current sector is the beginning.
TEST(CommandLine, FirstRecordWithoutNumberReportsTheBeginning)
{
	std::string update = display_update(0, bar_at(0));
	update.replace(update.find("000000"), 6, ".00000");
	Child c = start(filler(300) + update, "150", "300");
	EXPECT_EQ(expected_line("0.000000", 0), next_line(c));
}

TEST(Polling, SilentInputGivesNothingAndTheProgramKeepsPolling)
{
	Child c = start();
	EXPECT_FALSE(c.output_within(quiet_wait));
	EXPECT_TRUE(c.running());
	c.write_input(update_waiting(500));
	EXPECT_EQ(expected_line("0.500000", 500), next_line(c));
}

TEST(Polling, EndedInputGivesNoFurtherLinesAndTheProgramRunsOn)
{
	Child c = start(update_waiting(250));
	EXPECT_EQ(expected_line("0.250000", 250), next_line(c));
	c.close_input();
	EXPECT_FALSE(c.output_within(quiet_wait));
	expect_ended_by_sigterm(c);
	EXPECT_EQ("", c.all_errors());
}

TEST(Polling, NothingIsReadUntil296BytesWait)
{
	std::string input = filler_with_records(295, {{0, 700}});
	Child c = start(input);
	EXPECT_FALSE(c.output_within(quiet_wait));
	EXPECT_EQ(295, c.input_waiting());
	c.write_input("x");
	EXPECT_EQ(expected_line("0.700000", 700), next_line(c));
}

// What waits at the first poll decides its one line, or none; the next
// update, read alone, is reported as it comes.
TEST(Polling, FirstPollOverWhatWaits)
{
	struct Case {
		const char *what;
		std::string input;
		std::string line; // "" for none
	};
	const Case cases[] = {
	    {"several records between polls give one line",
	        filler_with_records(1000, {{710, 100}, {790, 200}, {870, 300}}),
	        expected_line("0.100000", 100)},
	    {"a full read is followed by another in the same poll",
	        filler_with_records(1024, {{800, 100}}) +
	            filler_with_records(300, {{100, 200}}),
	        expected_line("0.200000", 200)},
	    // The 300 bytes hold no record; the earlier record at anchor
	    // 400, left in the buffer, must not come back.
	    {"a short read after a full read keeps the full read's record",
	        filler_with_records(1024, {{400, 100}, {800, 200}}) +
	            filler(300),
	        expected_line("0.200000", 200)},
	    // The first poll's scan starts at 727 and misses the record at
	    // 600; the next poll reads 400 bytes of no record.
	    {"a record missed by its read is not reported later",
	        filler_with_records(1024, {{600, 100}}) + filler(400), ""},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Child child = start(c.input);
		if (c.line.empty()) {
			ASSERT_TRUE(child.wait_input_taken(line_wait));
			EXPECT_FALSE(child.output_within(quiet_wait));
		} else {
			EXPECT_EQ(c.line, next_line(child));
			ASSERT_TRUE(child.wait_input_taken(line_wait));
		}
		child.write_input(update_waiting(900));
		EXPECT_EQ(expected_line("0.900000", 900), next_line(child));
	}
}

// A line reaches the front end within one poll of its bytes, while the
// input stays open: the half-second poll plus 0.3 s for a loaded machine.
TEST(Delivery, LineArrivesWithinAPollOfItsBytes)
{
	Child c = start();
	std::mt19937 random(12345);
	for (uint32_t sector = 100; sector <= 500; sector += 100) {
		usleep(std::uniform_int_distribution<int>(0, 500000)(random));
		double written = now_seconds();
		c.write_input(update_waiting(sector));
		std::string line;
		ASSERT_TRUE(c.read_line(&line, line_wait)) << sector;
		EXPECT_LT(now_seconds() - written, 0.8) << sector;
		char fraction[16];
		snprintf(fraction, sizeof fraction, "%.6f", sector / 1000.0);
		EXPECT_EQ(expected_line(fraction, sector), line);
	}
}

// A system call of the program, as strace -ttt shows it.
struct Call {
	double when;
	std::string text;
};

// Runs the program under strace, tracing the calls that traced names,
// with first waiting at its start and second written once the program
// has taken first; ends it 2.5 s (five polls) later. Returns the
// program's calls from its first poll on, and in *output what it wrote.
std::vector<Call> traced_run(const char *traced, const std::string &first,
    const std::string &second, std::string *output)
{
	std::vector<char> name = temporary("filter_test");
	char *trace = name.data();
	int fd = mkstemp(trace);
	if (fd == -1)
		throw std::runtime_error("mkstemp");
	close(fd);
	Child c("strace",
	    {"-f", "-ttt", "-o", trace, "-e", std::string("trace=") + traced,
	        filter_program(), "0", "1000"},
	    first);
	EXPECT_TRUE(c.wait_input_taken(line_wait));
	c.write_input(second);
	EXPECT_TRUE(c.wait_input_taken(line_wait));
	usleep(2500000);

	std::vector<Call> calls;
	pid_t program = -1;
	FILE *f = fopen(trace, "r");
	char line[512];
	while (f != nullptr && fgets(line, sizeof line, f) != nullptr) {
		int pid;
		double when;
		int n = 0;
		if (sscanf(line, "%d %lf %n", &pid, &when, &n) < 2 || n == 0 ||
		    line[n] < 'a' || line[n] > 'z')
			continue;
		if (program == -1 &&
		    strncmp(line + n, "ioctl(0, FIONREAD", 17) == 0)
			program = pid;
		if (program != -1 && pid == program)
			calls.push_back({when, line + n});
	}
	if (f != nullptr)
		fclose(f);
	unlink(trace);
	// strace leaves the program running when it is ended itself: end
	// the program, and strace follows.
	if (program != -1)
		kill(program, SIGTERM);
	EXPECT_NE(-1, c.wait_exit(5));
	*output = c.rest_of_output();
	return calls;
}

bool starts(const std::string &s, const char *prefix)
{
	return s.compare(0, strlen(prefix), prefix) == 0;
}

// Under strace: each line leaves in one write, a bar with a line feed in
// it too, and the polls come twice a second and no more. Every poll asks
// how much waits, so the waiting-bytes queries count the polls; as each
// follows a sleep of half a second, their rate cannot pass 2 a second,
// and 1.5 leaves room for a loaded machine. A poll costs the query and
// the sleep, and one that reports a read and a write besides.
TEST(Delivery, EachLineIsOneWriteAndPollsComeTwiceASecond)
{
	SKIP_UNLESS_THERE(Tool::strace);
	std::string bar = bar_at(20);
	bar[5] = '\n';
	const std::string expected =
	    "[P 0.100000 \"" + bar + "\"]\n" + expected_line("0.200000", 200);
	std::string output;
	std::vector<Call> calls =
	    traced_run("all", filler(300) + display_update(100, bar),
	        update_waiting(200), &output);
	// Each poll, from its query to the next; the last may be cut short.
	std::vector<double> polls;
	std::vector<std::vector<std::string>> poll_calls;
	for (const Call &call : calls) {
		if (starts(call.text, "ioctl(0, FIONREAD")) {
			polls.push_back(call.when);
			poll_calls.emplace_back();
		}
		if (!poll_calls.empty())
			poll_calls.back().push_back(
			    call.text.substr(0, call.text.find('(')));
	}
	EXPECT_EQ(expected, output);
	ASSERT_GE(polls.size(), 5u);
	double rate = (polls.size() - 1) / (polls.back() - polls.front());
	EXPECT_GE(rate, 1.5) << polls.size() << " polls";
	EXPECT_LE(rate, 2.0) << polls.size() << " polls";
	const std::vector<std::string> idle = {"ioctl", "clock_nanosleep"};
	const std::vector<std::string> reporting = {"ioctl", "read", "write",
	    "clock_nanosleep"};
	size_t writes = 0, reports = 0;
	for (size_t i = 0; i + 1 < poll_calls.size(); i++) {
		const std::vector<std::string> &c = poll_calls[i];
		bool reports_here = c.size() > 2 && c[2] == "write";
		EXPECT_EQ(reports_here ? reporting : idle, c) << "poll " << i;
		reports += reports_here;
	}
	for (const Call &call : calls)
		writes += starts(call.text, "write(1, ");
	EXPECT_EQ(2u, writes);
	EXPECT_EQ(2u, reports);
}

// The program takes no memory once it polls: a heap allocation would
// show as a brk or mmap call, as stdio's first line makes one without
// a buffer of the program's own. Checked on the program itself, not on
// a wrapper that starts it (an emulator allocates for itself).
TEST(Delivery, NoMemoryIsTakenWhileReporting)
{
	SKIP_UNLESS_THERE(Tool::strace);
	if (read_file(filter_program())
	        .compare(0, 4,
	            "\x7f"
	            "ELF") != 0)
		GTEST_SKIP() << filter_program() << " is no ELF file";
	std::string output;
	std::vector<Call> calls = traced_run("ioctl,brk,mmap,mremap",
	    update_waiting(100), update_waiting(200), &output);
	EXPECT_EQ(expected_line("0.100000", 100) +
	        expected_line("0.200000", 200),
	    output);
	EXPECT_GE(calls.size(), 5u);
	for (const Call &call : calls)
		EXPECT_TRUE(starts(call.text, "ioctl(")) << call.text;
}

// Ended at a random moment while a stream of updates goes on, the
// program leaves only whole lines behind.
TEST(Delivery, OnlyWholeLinesWhenEndedDuringAStream)
{
	const unsigned seed = std::random_device{}();
	std::mt19937 random(seed);
	for (int round = 0; round < 4; round++) {
		SCOPED_TRACE("seed " + std::to_string(seed) + ", round " +
		    std::to_string(round));
		Child c = start("", "0", "5000");
		double end = now_seconds() +
		    std::uniform_real_distribution<double>(0.6, 2.0)(random);
		uint32_t sector = 0;
		while (now_seconds() < end) {
			c.write_input(
			    display_update(sector, bar_at(sector % 30)));
			sector += 7;
			usleep(3000);
		}
		c.stop(SIGTERM);
		EXPECT_GE(expect_whole_lines(c.rest_of_output(), 30).size(),
		    1u);
	}
}

} // namespace
