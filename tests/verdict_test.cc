// SPDX-License-Identifier: GPL-2.0-or-later
// What one wake-up of the rip command's loop makes of its news, and how
// the command says the rip ended: its exit status and its words.
#include "verdict.hpp"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The ends in the order that decide() takes them, whatever order they
// came in, and a cancel after them: a child that ended before it is not
// stopped by it.
TEST(Verdict, OneWakeUpsNewsAsEvents)
{
	const Event ripper = Event::ripper_ended,
	            program = Event::program_ended, cancel = Event::cancel;
	const struct {
		const char *name;
		News news;
		std::vector<Event> events;
	} rows[] = {
	    {"nothing", {}, {}},
	    {"the ripper's end", {true, false, {}}, {ripper}},
	    {"the program's end", {false, true, {}}, {program}},
	    {"both: the program's first", {true, true, {}}, {program, ripper}},
	    {"a signal", {false, false, {Cancel::by_signal, SIGTERM, 0}},
	        {cancel}},
	    {"the reader gone", {false, false, {Cancel::reader_gone, 0, 0}},
	        {cancel}},
	    {"the ripper's end and a signal",
	        {true, false, {Cancel::by_signal, SIGTERM, 0}},
	        {ripper, cancel}},
	    {"all three", {true, true, {Cancel::by_signal, SIGINT, 0}},
	        {program, ripper, cancel}},
	    // Two cancelling signals in one wake-up: two cancels, the second
	    // SIGKILL; a third changes nothing.
	    {"two signals", {false, false, {Cancel::by_signal, SIGTERM, 0}, 2},
	        {cancel, cancel}},
	    {"three signals and both ends",
	        {true, true, {Cancel::by_signal, SIGINT, 0}, 3},
	        {program, ripper, cancel, cancel}},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		Event events[max_events];
		size_t n = events_of(row.news, events);
		EXPECT_EQ(row.events, std::vector<Event>(events, events + n));
	}
}

// The base that the rows vary: a ripper that ended with this status, and a program that was
// stopped, so that the words have no clause about it ending by itself. The fraction 0.9786 is
// printed as 97.9%.
Outcome ended(int ripper_status)
{
	Outcome o;
	o.ripper = "cdparanoia";
	o.ripper_status = ripper_status;
	o.program_stopped = true;
	o.lines = 19;
	o.last = 0.9786;
	return o;
}

TEST(Verdict, ExitStatusAndWords)
{
	setlocale(LC_ALL, "C");
	const char *const status = "T: ripper status ";
	struct Row {
		const char *name;
		Outcome o;
		int exit;
		std::string words;
	};
	std::vector<Row> rows;
	rows.push_back({"a rip", ended(0), 0,
	    std::string(status) + "0, 19 lines, last 97.9%\n"});
	Outcome one = ended(0);
	one.lines = 1;
	rows.push_back({"a rip of one line", one, 0,
	    std::string(status) + "0, 1 line, last 97.9%\n"});
	Outcome o = ended(1);
	o.ripper_last_line = "Track #3 does not exist.";
	rows.push_back({"a failed rip: its words first", o, 1,
	    "T: cdparanoia: Track #3 does not exist.\n" + std::string(status) +
	        "1, 19 lines, last 97.9%\n"});
	o.ripper_stopped = true;
	o.cancel.why = Cancel::by_signal;
	o.cancel.signal = SIGTERM;
	rows.push_back({"a stopped ripper: none of its words", o, 143,
	    "T: ripper stopped, 19 lines, last 97.9%; cancelled by signal "
	    "15\n"});
	o = ended(1);
	o.ripper_last_line = "Track #3 does not exist.";
	o.cancel.why = Cancel::by_signal;
	o.cancel.signal = SIGTERM;
	rows.push_back({"a ripper that failed before a cancel", o, 143,
	    "T: cdparanoia: Track #3 does not exist.\n" + std::string(status) +
	        "1, 19 lines, last 97.9%; cancelled by signal 15\n"});
	o = ended(0);
	o.ripper_stopped = true;
	o.cancel.why = Cancel::reader_gone;
	rows.push_back({"the reader gone", o, 141,
	    "T: ripper stopped, 19 lines, last 97.9%; cancelled: standard "
	    "output's reader went away\n"});
	// After the ripper's own exit 0 a cancel cuts nothing of the WAV.
	o.ripper_stopped = false;
	rows.push_back({"the reader gone after a whole rip", o, 0,
	    std::string(status) +
	        "0, 19 lines, last 97.9%; cancelled: standard output's reader "
	        "went away\n"});
	o.cancel.why = Cancel::by_signal;
	o.cancel.signal = SIGINT;
	rows.push_back({"a signal after a whole rip", o, 0,
	    std::string(status) +
	        "0, 19 lines, last 97.9%; cancelled by signal 2\n"});
	o.cancel.why = Cancel::output_failed;
	o.cancel.error = ENOSPC;
	rows.push_back({"standard output failed after a whole rip", o, 125,
	    "T: standard output: No space left on device\n" +
	        std::string(status) +
	        "0, 19 lines, last 97.9%; cancelled: standard output "
	        "failed\n"});
	// A helper of the command's that ended before it: its own failure.
	o = ended(0);
	o.ripper_stopped = true;
	o.cancel.why = Cancel::guard_ended;
	rows.push_back({"the guard ended", o, 125,
	    "T: ripper stopped, 19 lines, last 97.9%; cancelled: its guard "
	    "ended\n"});
	o.ripper_stopped = false;
	rows.push_back({"the guard ended, after a whole rip", o, 125,
	    std::string(status) +
	        "0, 19 lines, last 97.9%; cancelled: its guard ended\n"});
	o = ended(0);
	o.ripper_stopped = true;
	o.program_failed = true;
	o.program_stopped = false;
	o.program_status = 1;
	o.lines = 0;
	rows.push_back({"the program ended first", o, 125,
	    "T: ripper stopped, 0 lines; the program ended by itself with "
	    "status 1\n"});
	o = ended(0);
	o.program_stopped = false;
	rows.push_back({"the program ended after the ripper", o, 0,
	    std::string(status) +
	        "0, 19 lines, last 97.9%; the program ended by itself with "
	        "status 0\n"});
	o = ended(0);
	o.last = 1.5;
	rows.push_back({"clamped above", o, 0,
	    std::string(status) + "0, 19 lines, last 100.0%\n"});
	o.last = -0.25;
	rows.push_back({"clamped below", o, 0,
	    std::string(status) + "0, 19 lines, last 0.0%\n"});
	o.last = NAN;
	rows.push_back({"no number", o, 0,
	    std::string(status) + "0, 19 lines, last none\n"});
	o = ended(137);
	rows.push_back({"a ripper killed by no one's signal, silent", o, 137,
	    std::string(status) + "137, 19 lines, last 97.9%\n"});
	o = ended(0);
	o.start_status = 127;
	rows.push_back(
	    {"a ripper not started: its start's words alone", o, 127, ""});
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		EXPECT_EQ(row.exit, exit_status(row.o));
		char said[512];
		size_t n = format_status(row.o, "T", said, sizeof said);
		EXPECT_EQ(row.words, std::string(said, n));
		EXPECT_EQ(n, strlen(said));
	}
}

// Cut to the room it has, its words are still a string, in one piece
// or between two.
TEST(Verdict, WordsCutToTheirRoom)
{
	Outcome o = ended(0);
	char said[64];
	size_t n = format_status(o, "T", said, 16);
	EXPECT_EQ(15u, n);
	EXPECT_EQ("T: ripper statu", std::string(said));
	n = format_status(o, "T", said, 40);
	EXPECT_EQ(39u, n);
	EXPECT_EQ("T: ripper status 0, 19 lines, last 97.9", std::string(said));
}

// The ripper's last words as a terminal or a log may show them: text,
// with every control and every byte that is no part of a UTF-8
// character escaped, so that standard error holds only text and line
// feeds.
TEST(Verdict, TheRippersWordsShown)
{
	const struct {
		const char *words, *shown;
	} rows[] = {
	    {"Track #3 does not exist.", "Track #3 does not exist."},
	    {"\xc3\x9c"
	     "berall kaputt \xe2\x82\xac \xf0\x9f\x92\xbf",
	        "\xc3\x9c"
	        "berall kaputt \xe2\x82\xac \xf0\x9f\x92\xbf"},
	    // A window's title set, the screen cleared, the bell.
	    {"\033]0;owned\007\033[2Jgone", "\\033]0;owned\\007\\033[2Jgone"},
	    {"a\tb\x7f", "a\\011b\\177"},
	    {"C:\\drive", "C:\\\\drive"},
	    // C1's CSI, which some terminals take for ESC [.
	    {"\xc2\x9b"
	     "2J",
	        "\\302\\2332J"},
	    {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},
	    // The first and last characters of each length, and the last
	    // before the surrogates.
	    {"\xe0\xa0\x80 \xed\x9f\xbf \xef\xbf\xbf",
	        "\xe0\xa0\x80 \xed\x9f\xbf \xef\xbf\xbf"},
	    {"\xf0\x90\x80\x80 \xf4\x8f\xbf\xbf",
	        "\xf0\x90\x80\x80 \xf4\x8f\xbf\xbf"},
	    // No UTF-8: Latin-1, a cut character, an overlong one, a
	    // surrogate, one past U+10FFFF.
	    {"Fehler: \xdc"
	     "berall",
	        "Fehler: \\334berall"},
	    {"cut \xe2\x82", "cut \\342\\202"},
	    {"\xe2\x82\xc0", "\\342\\202\\300"},
	    {"\xf0\x9f\x92\xc0", "\\360\\237\\222\\300"},
	    {"\xc0\xaf", "\\300\\257"},
	    {"\xc1\xbf", "\\301\\277"},
	    {"\xed\xa0\x80", "\\355\\240\\200"},
	    {"\xf4\x90\x80\x80", "\\364\\220\\200\\200"},
	    {"\xe0\x9f\x80", "\\340\\237\\200"},
	    {"\xf0\x8f\xbf\xbf", "\\360\\217\\277\\277"},
	    {"", ""},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.words);
		char to[128];
		size_t at = 0;
		to[0] = '\0';
		add_shown(to, sizeof to, &at, row.words);
		EXPECT_EQ(std::string(row.shown), std::string(to));
		EXPECT_EQ(strlen(to), at);
	}
	// Cut to the room, never inside an escape.
	char small[6];
	size_t at = 0;
	add_shown(small, sizeof small, &at, "ab\033c");
	EXPECT_EQ(std::string("ab"), std::string(small));
	EXPECT_EQ(2u, at);
	// In the words of a failed rip.
	Outcome o = ended(2);
	o.ripper_last_line = "\033[31mread error\033[0m";
	char said[256];
	format_status(o, "T", said, sizeof said);
	EXPECT_EQ(std::string("T: cdparanoia: \\033[31mread error\\033[0m\n"
	                      "T: ripper status 2, 19 lines, last 97.9%\n"),
	    said);
}

} // namespace
