// SPDX-License-Identifier: GPL-2.0-or-later
// The rip command's relays and what they keep of the bytes on the way:
// the ripper's last words and the program's lines.
#include "relay.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// A pipe whose reading end a relay takes from.
struct Pipe {
	int fd[2];
	Pipe()
	{
		EXPECT_EQ(0, pipe2(fd, O_NONBLOCK | O_CLOEXEC));
	}
	~Pipe()
	{
		close(fd[1]);
	}
	void put(const std::string &bytes)
	{
		ASSERT_EQ(static_cast<ssize_t>(bytes.size()),
		    write(fd[1], bytes.data(), bytes.size()));
	}
};

TEST(Relay, ReadsOnlyWhenPollSaysSo)
{
	Pipe p;
	Relay r;
	r.from = p.fd[0];
	p.put("abc");
	EXPECT_EQ(0u, r.read_in(0));
	EXPECT_EQ(0u, r.n);
	EXPECT_EQ(3u, r.read_in(POLLIN));
	EXPECT_EQ("abc", std::string(r.held, r.n));
	close(r.from);
}

TEST(Relay, ClosesItsSourceAtTheEnd)
{
	Relay r;
	{
		Pipe p;
		r.from = p.fd[0];
		p.put("x");
	}
	EXPECT_EQ(1u, r.read_in(POLLIN));
	EXPECT_EQ(0u, r.read_in(POLLHUP));
	EXPECT_EQ(-1, r.from);
	EXPECT_FALSE(r.reads());
	EXPECT_EQ(0u, r.read_in(POLLIN)); // nothing to read from
}

// Full, a relay that drops old bytes keeps the newer half and what
// comes after it; one that does not stops reading.
TEST(Relay, FullItDropsTheOlderHalfOrStops)
{
	std::string bytes;
	for (int i = 0; i < 5000; i++)
		bytes += static_cast<char>('a' + i % 26);
	for (bool drops : {true, false}) {
		SCOPED_TRACE(drops);
		Pipe p;
		Relay r;
		r.from = p.fd[0];
		r.to = p.fd[1]; // never written here
		r.drops_old = drops;
		// One byte short of full, it reads on, whichever it is.
		p.put(bytes.substr(0, 4095));
		EXPECT_EQ(4095u, r.read_in(POLLIN));
		EXPECT_TRUE(r.reads());
		p.put(bytes.substr(4095));
		EXPECT_EQ(1u, r.read_in(POLLIN));
		EXPECT_EQ(drops, r.reads());
		if (!drops) {
			close(r.from);
			continue;
		}
		EXPECT_EQ(5000u - 4096u, r.read_in(POLLIN));
		EXPECT_EQ(bytes.substr(2048), std::string(r.held, r.n));
		close(r.from);
	}
}

// Its reader gone, a full relay that kept its bytes drops them and reads
// its source on to the end, holding nothing, so that the writer there is
// never left blocked.
TEST(Relay, DroppedItReadsOnToTheEnd)
{
	const std::string bytes(10000, 'x');
	Relay r;
	{
		Pipe p;
		r.from = p.fd[0];
		r.to = 1;
		p.put(bytes.substr(0, 5000));
		EXPECT_EQ(4096u, r.read_in(POLLIN));
		EXPECT_FALSE(r.reads());
		r.drop();
		EXPECT_TRUE(r.reads());
		EXPECT_FALSE(r.writes());
		EXPECT_EQ(904u, r.read_in(POLLIN));
		p.put(bytes.substr(0, 4096));
		EXPECT_EQ(4096u, r.read_in(POLLIN));
		EXPECT_EQ(4096u, r.n); // what this read gave, and no more
	}
	EXPECT_EQ(0u, r.read_in(POLLIN));
	EXPECT_EQ(-1, r.from);
}

TEST(Relay, WritesWhatFitsAndDropsWhatAGoneReaderRefuses)
{
	int fd[2];
	ASSERT_EQ(0, pipe2(fd, O_CLOEXEC));
	Relay r;
	r.to = fd[1];
	memcpy(r.held, "0123456789", 10);
	r.n = 10;
	r.flush(4);
	EXPECT_EQ("456789", std::string(r.held, r.n));
	r.flush(5);
	EXPECT_EQ("9", std::string(r.held, r.n));
	EXPECT_TRUE(r.writes()); // a single byte too
	char got[16];
	EXPECT_EQ(9, read(fd[0], got, sizeof got));
	EXPECT_EQ(1u, r.flush(1));
	EXPECT_EQ(0u, r.n) << "a single byte written stays held";
	EXPECT_EQ(1, read(fd[0], got, sizeof got));
	memcpy(r.held, "9", 1);
	r.n = 1;
	close(fd[0]);
	signal(SIGPIPE, SIG_IGN);
	r.flush(r.n);
	EXPECT_EQ(0u, r.n);
	EXPECT_FALSE(r.writes());
	close(fd[1]);
}

// Only whole lines of the program's go out: a line cut by a read waits
// for its rest, and one that never comes is never written.
TEST(Relay, WholeLinesOnly)
{
	const std::string l = "[P 0.500000 \"" + std::string(30, '=') + "\"]\n";
	const std::string s = "[P 0.500000 \"===\"]\n";
	const struct {
		std::string bytes;
		size_t whole;
	} rows[] = {
	    {"", 0},
	    {l, l.size()},
	    {l + l.substr(0, 20), l.size()},
	    {l.substr(0, 20), 0},
	    {"xy" + l, 2 + l.size()}, // bytes that begin no line go as they are
	    {l + "[P 0.5", l.size()},
	    // Bars that a zero byte cut short, an odd number of them last.
	    {s + l + s + s + s, 4 * s.size() + l.size()},
	    {s + "[P 0.5", s.size()},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.bytes);
		EXPECT_EQ(row.whole,
		    whole_lines(row.bytes.data(), row.bytes.size()));
	}
	int fd[2];
	ASSERT_EQ(0, pipe2(fd, O_CLOEXEC));
	Lines passed;
	Relay r;
	r.to = fd[1];
	r.whole_lines = true;
	r.passed = &passed;
	const std::string held = l + l + l.substr(0, 20);
	memcpy(r.held, held.data(), held.size());
	r.n = held.size();
	EXPECT_EQ(2 * l.size(), r.flush(r.n));
	EXPECT_EQ(l.substr(0, 20), std::string(r.held, r.n));
	EXPECT_EQ(2, passed.count);
	EXPECT_EQ(0u, r.flush(r.n)); // nothing whole to write
	EXPECT_EQ(0u, r.ready());    // nor to wait for a reader for
	close(fd[0]);
	close(fd[1]);
}

// At the program's end, a line that it began and never ended is dropped:
// nothing is left that no write will take.
TEST(Relay, ALineLeftCutAtTheEndIsDropped)
{
	const std::string l = "[P 0.500000 \"==\"]\n";
	Pipe p;
	ASSERT_EQ(0, fcntl(p.fd[0], F_SETFL, O_NONBLOCK));
	int out[2];
	ASSERT_EQ(0, pipe2(out, O_CLOEXEC));
	Relay r;
	r.from = p.fd[0];
	r.to = out[1];
	r.whole_lines = true;
	p.put(l + "[P 0.500000 \"cut");
	EXPECT_EQ(l.size() + 16, r.read_in(POLLIN));
	EXPECT_EQ(l.size(), r.ready());
	r.drain();
	EXPECT_EQ(0u, r.read_in(0));
	EXPECT_EQ(Relay::ended, r.flow);
	EXPECT_EQ(l, std::string(r.held, r.n));
	EXPECT_EQ(l.size(), r.flush(r.n));
	EXPECT_FALSE(r.writes());
	close(out[0]);
	close(out[1]);
}

// A write that fails for another reason than the reader's end keeps its
// error, and what it held goes.
TEST(Relay, AFailedWriteKeepsItsError)
{
	int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
	if (full == -1)
		GTEST_SKIP() << "no /dev/full";
	Relay r;
	r.to = full;
	memcpy(r.held, "abc", 3);
	r.n = 3;
	EXPECT_EQ(0u, r.flush(r.n));
	EXPECT_EQ(ENOSPC, r.error);
	EXPECT_EQ(0u, r.n);
	close(full);
}

// Finishing, a relay reads what waits and ends where nothing more does,
// though its writer holds the pipe open.
TEST(Relay, FinishingItEndsWhereNothingWaits)
{
	Pipe p;
	ASSERT_EQ(0, fcntl(p.fd[0], F_SETFL, O_NONBLOCK));
	Relay r;
	r.from = p.fd[0];
	p.put("abc");
	r.drain();
	EXPECT_EQ(3u, r.read_in(0));
	EXPECT_TRUE(r.reads());
	EXPECT_EQ(0u, r.read_in(0));
	EXPECT_EQ(Relay::ended, r.flow);
	EXPECT_EQ(-1, r.from);
}

TEST(LastLine, TheLastLineOfTextNotTheDisplay)
{
	struct Case {
		std::string bytes;
		const char *last;
	} cases[] = {
	    {"", ""},
	    {"no end yet", ""},
	    {"Track #3 does not exist.\n", "Track #3 does not exist."},
	    {"first\nsecond\r", "second"},
	    {"a\ttab and a\fform feed\n", "a\ttab and a\fform feed"},
	    {"words\n\r (== PROGRESS == [  >  | 005932 00 ] ==\r", "words"},
	    {"words\n\n\r\n", "words"},
	    {std::string(300, 'x') + "\n", nullptr},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.bytes);
		LastLine w;
		// In pieces of 3 bytes, as reads may cut them.
		for (size_t at = 0; at < c.bytes.size(); at += 3)
			w.note(c.bytes.data() + at,
			    std::min<size_t>(3, c.bytes.size() - at));
		EXPECT_EQ(c.last != nullptr ? c.last : std::string(255, 'x'),
		    w.last);
	}
}

// At the display's end, words without their line feed count; an update
// of the display does not.
TEST(LastLine, AtTheEndALastLineWithoutItsLineFeed)
{
	const struct {
		const char *bytes, *last;
	} rows[] = {
	    {"Track #3 does not exist", "Track #3 does not exist"},
	    {"words\n (== PROGRESS == [  >  | 005932 00 ] ==", "words"},
	    {"words\n", "words"},
	    {"", ""},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.bytes);
		LastLine w;
		w.note(row.bytes, strlen(row.bytes));
		w.finish();
		EXPECT_STREQ(row.last, w.last);
	}
}

const std::string bar = "               >              ";

std::string line(const char *fraction)
{
	return std::string("[P ") + fraction + " \"" + bar + "\"]\n";
}

TEST(Lines, CountedAndTheLastTakenApartAcrossReads)
{
	struct Case {
		std::string bytes;
		long count;
		double last;
	} cases[] = {
	    {"", 0, 0},
	    {line("0.25"), 1, 0.25},
	    {line("0.25") + line("0.5"), 2, 0.5},
	    {"junk" + line("0.25") + "x" + line("0.75"), 2, 0.75},
	    {line("0.25") + line("0.5").substr(0, 20), 1, 0.25},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.bytes);
		for (size_t piece :
		    {c.bytes.size() + 1, size_t{1}, size_t{7}}) {
			Lines l;
			for (size_t at = 0; at < c.bytes.size(); at += piece)
				l.take(c.bytes.data() + at,
				    std::min(piece, c.bytes.size() - at));
			EXPECT_EQ(c.count, l.count) << "pieces of " << piece;
			EXPECT_EQ(c.last, l.last.fraction)
			    << "pieces of " << piece;
		}
	}
}

// A read as long as the relay holds, after the start of a line: the line
// it ends is counted too, however long the read.
TEST(Lines, AFullReadAfterAPartLineKeepsIt)
{
	Lines l;
	const std::string whole = line("0.25");
	const std::string full = whole.substr(20) +
	    std::string(4096 - 46 - (whole.size() - 20), 'x') + line("0.5");
	l.take(whole.data(), 20);
	l.take(full.data(), full.size());
	EXPECT_EQ(2, l.count);
	EXPECT_EQ(0.5, l.last.fraction);
	EXPECT_EQ(0u, l.held);
}

} // namespace
