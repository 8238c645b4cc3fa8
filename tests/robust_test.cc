// SPDX-License-Identifier: GPL-2.0-or-later
// Input that nobody validates: whatever arrives on standard input, and
// whatever standard input is, the program keeps running, writes nothing
// to standard error, keeps its memory flat and writes only whole lines.

#include <csignal>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "harness.hpp"
#include "lines.hpp"
#include "records.hpp"

namespace {

// What is left after the program was ended, checked line by line.
size_t whole_lines(Child &c)
{
	return expect_whole_lines(c.rest_of_output()).size();
}

// The program's peak memory once warmed up, against its peak at the end:
// the same within a few pages.
void expect_flat(long warm_kb, long end_kb)
{
	EXPECT_GT(warm_kb, 0);
	EXPECT_LE(end_kb - warm_kb, 32) << "peak memory grew from " << warm_kb
	                                << " kB to " << end_kb << " kB";
}

// Streams bytes from next() into the program for the given seconds, as
// fast as it takes them; returns the number of lines it wrote.
size_t stream(const std::function<std::string()> &next, double seconds)
{
	Child c(filter_program(), {"0", "100000"});
	double start = now_seconds();
	long warm_kb = -1;
	std::string piece;
	while (now_seconds() - start < seconds) {
		if (piece.empty())
			piece = next();
		piece.erase(0, c.offer_input(piece));
		if (warm_kb == -1 && now_seconds() - start > 0.7)
			warm_kb = peak_memory_kb(c.pid());
		usleep(1000);
	}
	long end_kb = peak_memory_kb(c.pid());
	expect_ended_by_sigterm(c);
	EXPECT_EQ("", c.all_errors());
	expect_flat(warm_kb, end_kb);
	return whole_lines(c);
}

std::string random_bytes(std::mt19937 &random, const std::string &alphabet,
    size_t size)
{
	std::string s(size, '\0');
	for (char &ch : s) {
		unsigned r = random();
		ch = alphabet.empty() ? static_cast<char>(r)
		                      : alphabet[r % alphabet.size()];
	}
	return s;
}

TEST(Robust, BurstOfRandomBytes)
{
	std::mt19937 random(1);
	stream([&] { return random_bytes(random, "", 65536); }, 2.5);
}

TEST(Robust, StreamOfAnchorsAndDigits)
{
	std::mt19937 random(2);
	size_t lines =
	    stream([&] { return random_bytes(random, "=P0123456789", 4096); },
	        2.5);
	EXPECT_GE(lines, 3u);
}

TEST(Robust, StreamOfZeroBytes)
{
	size_t lines = stream([] { return std::string(65536, '\0'); }, 2.5);
	EXPECT_EQ(0u, lines);
}

// Standard input of other kinds than a pipe; each is given a second and
// a half, three polls.
void run_on(int input_fd, size_t min_lines)
{
	Child c(filter_program(), {"0", "1000"}, input_fd);
	if (input_fd != -1)
		close(input_fd);
	usleep(1500000);
	EXPECT_TRUE(c.running());
	c.stop(SIGTERM);
	EXPECT_EQ("", c.all_errors());
	EXPECT_GE(whole_lines(c), min_lines);
}

TEST(Robust, StandardInputIsDevNull)
{
	run_on(open("/dev/null", O_RDONLY | O_CLOEXEC), 0);
}

TEST(Robust, StandardInputIsClosed)
{
	run_on(-1, 0);
}

TEST(Robust, StandardInputIsARegularFile)
{
	std::vector<char> name = temporary("robust_test");
	char *path = name.data();
	int fd = mkstemp(path);
	ASSERT_NE(-1, fd);
	std::string bytes = filler(300) + display_update(250, bar_at(7));
	ASSERT_EQ(static_cast<ssize_t>(bytes.size()),
	    write(fd, bytes.data(), bytes.size()));
	close(fd);
	int input = open(path, O_RDONLY | O_CLOEXEC);
	unlink(path);
	run_on(input, 1);
}

// A pseudo-terminal, its slave raw, so that it passes the display's
// carriage returns on as they are, as it does for cdparanoia's own
// terminal.
void open_raw_terminal(int *master, int *slave)
{
	*master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
	ASSERT_NE(-1, *master);
	ASSERT_EQ(0, grantpt(*master));
	ASSERT_EQ(0, unlockpt(*master));
	*slave = open(ptsname(*master), O_RDWR | O_NOCTTY | O_CLOEXEC);
	ASSERT_NE(-1, *slave);
	termios raw;
	ASSERT_EQ(0, tcgetattr(*slave, &raw));
	cfmakeraw(&raw);
	ASSERT_EQ(0, tcsetattr(*slave, TCSANOW, &raw));
}

TEST(Robust, StandardInputIsATerminal)
{
	SKIP_UNLESS_THERE(Tool::terminal);
	int master, terminal;
	ASSERT_NO_FATAL_FAILURE(open_raw_terminal(&master, &terminal));
	std::string typed = filler(300) + display_update(250, bar_at(7)) + "\n";
	ASSERT_EQ(static_cast<ssize_t>(typed.size()),
	    write(master, typed.data(), typed.size()));
	run_on(terminal, 1);
	close(master);
}

} // namespace

// The wiring in which the program reads the master of the ripper's
// pseudo-terminal: what is painted on the slave is read, and once the
// slave has closed the program runs on, reading nothing more.
TEST(Robust, StandardInputIsAPseudoTerminalMaster)
{
	SKIP_UNLESS_THERE(Tool::terminal);
	int master, slave;
	ASSERT_NO_FATAL_FAILURE(open_raw_terminal(&master, &slave));
	Child c(filter_program(), {"0", "1000"}, master);
	close(master);
	std::string painted = filler(300) + display_update(250, bar_at(7));
	ASSERT_EQ(static_cast<ssize_t>(painted.size()),
	    write(slave, painted.data(), painted.size()));
	std::string line;
	ASSERT_TRUE(c.read_line(&line, 2.0));
	EXPECT_EQ("[P 0.250000 \"" + bar_at(7) + "\"]\n", line);
	close(slave);
	EXPECT_FALSE(c.output_within(1.2));
	expect_ended_by_sigterm(c);
	EXPECT_EQ("", c.all_errors());
}
