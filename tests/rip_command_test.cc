// SPDX-License-Identifier: GPL-2.0-or-later
// The rip command, Tambelo_plugin-cdparanoia-rip, on the real thing: a
// ripper rips a synthetic disc image on the command's terminal, and the
// command wires it to the program. Each rip is a row: which ripper
// (Xiph's cdparanoia on the fake drive, or libcdio's cd-paranoia, each
// in turn, or a stand-in), which track, at which pace, how the command
// is started, what it runs as its program, and what befalls it. And the
// command alone, on its command line.

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "harness.hpp"
#include "lines.hpp"
#include "rip_harness.hpp"

namespace {

// Who rips: each ripper in turn, the row running once for each, or a
// stand-in, a shell command, the row running once.
enum class Ripper {
	disc,
	stand_in,
	missing, // a path where there is none
};

// What the ripper runs under.
enum class Wrap {
	none,
	deaf,     // a shell that ignores SIGTERM, then execs it
	hup_deaf, // a shell that ignores SIGHUP and runs it as its child
	// A shell that runs it as its child, with another that outlives the
	// shell's SIGTERM by 0.4 s and holds no pipe (LINGER).
	lingering,
};

// A child of a wrapper's that outlives the SIGTERM of its group by 0.4 s,
// holding none of the rip's pipes, and notes its end in
// $ROW_DIR/linger.end ($ROW_DIR/linger.ready once it is set). Deaf to
// the hang-up that the ripper's group gets
// when its wrapper, the terminal's controlling process, exits.
#define LINGER                                                                 \
	"(trap '' HUP; "                                                       \
	"trap 'sleep 0.4; touch \"$ROW_DIR/linger.end\"; exit 0' TERM; "       \
	"exec >/dev/null 2>&1 </dev/null; touch \"$ROW_DIR/linger.ready\"; "   \
	"while :; do sleep 0.05; done) & "

// How the command is started.
enum class Launch {
	plain,
	own_group,       // in a process group of its own, as at a terminal
	signals_blocked, // with the signals it takes blocked
	sigint_ignored,  // as a shell starts a command in the background
	sigchld_ignored, // by a parent that never waits for its children
	sighup_ignored,  // as under nohup(1)
	rtmax_ignored,   // the last of the signals, SIGRTMAX
	// With a limit of `descriptors` on its descriptors.
	few_descriptors,
	comma_locale, // under LC_ALL of a locale with a decimal comma
	traced,       // under strace, which counts its system calls
	// As a toolkit starts it (tests/start_with_pipes.py): pipes on 0, 1
	// and 2; /dev/null on 0; from a thread that ends at once.
	pipes,
	pipes_stdin_null,
	thread,
	// With a descriptor of its starter's open, not close-on-exec.
	inherited_descriptor,
	// With standard error a pipe whose reader has gone.
	stderr_reader_gone,
	// With standard output /dev/full, where every write fails.
	stdout_full,
	// With standard error a pipe that nobody reads, whose reading end
	// the command itself holds: it fills, and stays full.
	stderr_unread,
	// By a front end that is a child subreaper and waits for its own
	// child alone (tests/subreaper.py), which notes in $ROW_DIR/left what
	// it was handed and never reaped.
	subreaper,
	// With standard error a pipe of one page, full from the start, that
	// is read only 6 s in, or at the command's end
	// (tests/stderr_stalled.py).
	stderr_stalled,
	// As a user of its own, with a limit of `processes` on that user's
	// processes (as root alone: root's limit is not enforced).
	few_processes,
	// With standard output, or standard error, a terminal that nobody
	// reads, whose master the command itself holds: it fills, and stays
	// full.
	stdout_terminal_unread,
	stderr_terminal_unread,
	// The same on standard output, with a devpts of its own over
	// /dev/pts (tests/mount_proc.cc), as in a sandbox: the terminal has
	// no name that opens.
	stdout_nameless_terminal_unread,
	// The same on standard output as the command runs as under no_proc:
	// the terminal is found by its name alone.
	stdout_terminal_unread_without_proc,
	// With close_range(2) refused (tests/no_close_range.cc), as by an
	// older kernel or seccomp profile, and a limit of 20,000 descriptors;
	// its close(2) calls, and its children's, traced.
	no_close_range,
	// Without a /proc of its own: a tmpfs over it (tests/mount_proc.cc),
	// or in a sanitized build another PID namespace's; and a copy of the
	// program on PATH that is not the one beside it.
	no_proc,
	// As a user of its own, with /proc mounted hidepid=invisible: it sees
	// none of the processes that are not dumpable.
	hidden_proc,
};

// What the command runs as PROGRAM.
enum class Program {
	under_test,
	teed,        // the program under test, its output kept too
	never_reads, // and never ends
	beside,      // none named: the one installed beside the command
	// The same, the command started through a symlink in another folder:
	// beside the file, not the link.
	beside_the_symlinks_target,
	beside_none,   // none named, and none beside the command
	exits_at_once, // with status 1
	missing,
	not_executable,
	floods,           // writes lines as fast as it can, for ever
	bursts,           // writes burst_lines lines at once, then reads on
	reads_to_the_end, // reads its input to its end, then exits 0
	// A shell that runs the program under test as its child; with a
	// child of its own too, which holds the program's standard output.
	wrapped,
	wrapped_with_child,
	// The program under test, deaf to SIGTERM, under a shell that notes
	// the SIGTERM in DIR/program.termed and outlives it.
	deaf,
	// A wrapper of the program under test with a LINGER child.
	wrapped_lingering,
	// One that exits 1 once $ROW_DIR/go-program is there.
	exits_on_go,
	// `yes` of a line, deaf to SIGTERM.
	deaf_flood,
	// The program under test, after words of its own on standard error.
	says_words,
	// A wrapper of the program under test that leaves a child in a
	// session of its own, holding the program's standard output and
	// error, noted as DIR/left.
	wrapped_leaving,
	// One that writes the row's `out` and a line that it never ends,
	// or the row's `out` alone, then sleeps.
	writes_out_and_cut,
	writes_out,
	// 315 kB of words on standard error, then the program under test.
	says_much,
	// The program under test, under a wrapper that leaves in its group a
	// member that lives until the group's SIGTERM and half a second
	// after it, never reaped (tests/leaves_a_member.py term).
	leaves_a_member,
};

// More lines than standard output's pipe and the command hold.
const int burst_lines = 2000;

// What befalls the rip, with `signal` to what the test started (the
// command, or its launcher).
enum class Event {
	none,
	mid_rip,       // after the first line (and flood_for)
	early,         // a second into the rip
	after_rip,     // as the ripper exits
	second_signal, // SIGTERM a second into the rip, `signal` 0.5 s later
	reader_gone,   // the test closes its end of standard output mid-rip
	line_soon,     // a line must come within flood_for seconds; no signal
	// Standard output left unread for flood_for seconds, then closed,
	// or `signal` sent.
	stall_then_close,
	stall_then_signal,
	// `signal` once the program has had its SIGTERM at the rip's end.
	after_stop,
	// Standard output left unread for flood_for seconds, then read:
	// burst_lines lines must come within 3 s; then `signal`.
	stall_then_read,
	// The command stopped (SIGSTOP); the program ended (when it waits
	// for $ROW_DIR/go-program), then the ripper (on $ROW_DIR/go-ripper),
	// then `signal`, if any; the command continued: its one wake-up
	// brings them all.
	ends_while_stopped,
	// Standard output left unread for flood_for seconds, past the rip's
	// end, then read to its end.
	stall_across_end,
	// Standard output read 4096 bytes every 0.2 s for flood_for seconds,
	// then `signal`, and on to the command's end; the rest then at once.
	slow_reader,
	// The command's guard killed after the first line.
	guard_killed,
	// `signal` once the program's leader has ended after the rip: the
	// command waits for standard error then, or is about to.
	program_gone,
	// After the first line, the command stopped, SIGTERM and SIGINT sent
	// to it, and the command continued: one wake-up reads both.
	two_signals_while_stopped,
	// After the first line, both groups' guards stopped (SIGSTOP), as a
	// debugger or a tool that stops a process tree leaves them; then the
	// ripper let go (on $ROW_DIR/go-ripper).
	guards_stopped,
};

// A stand-in that writes 100 KB of text with no record, then paints 20
// updates of sector 5932 and exits 0.
#define UPDATE                                                                 \
	"\\r (== PROGRESS == [               >              | 005932 00 ] == " \
	":-) 0 ==)"
const char *const text_then_updates =
    "yes 'some words of the ripper, no record in them' | head -c 102400;"
    " i=0; while [ $i -lt 20 ]; do printf '" UPDATE "'; i=$((i+1)); done";
// 8 KB of words and 20 updates at once, then 6 s of silence: more than the
// program reads in a poll, so the command holds some back for it.
const char *const burst_then_silence =
    "yes 'some words of the ripper, no record in them' | head -c 8192;"
    " i=0; while [ $i -lt 20 ]; do printf '" UPDATE "'; i=$((i+1)); done;"
    " sleep 6";
// A stand-in that paints 20 updates of sector 3000, before the stretch
// from 3600 on, and exits 0.
#define BEFORE                                                                 \
	"\\r (== PROGRESS == [               >              | 003000 00 ] == " \
	":-) 0 ==)"
const char *const before_the_stretch =
    "i=0; while [ $i -lt 20 ]; do printf '" BEFORE "'; i=$((i+1)); done";
// A stand-in that paints 20 updates of sector 9000, past the stretch
// from 3600 of 4800 sectors, and exits 0.
#define AFTER                                                                  \
	"\\r (== PROGRESS == [               >              | 009000 00 ] == " \
	":-) 0 ==)"
const char *const after_the_stretch =
    "i=0; while [ $i -lt 20 ]; do printf '" AFTER "'; i=$((i+1)); done";
// A stand-in that paints words and updates as fast as it can, for ever.
const char *const flood = "while :; do printf 'some words, no record\\n"
                          "" UPDATE "'; done";

// A rip: who rips, how, what befalls it, and what it gives (the
// command's exit status, what its status line says of the ripper, words
// on standard error, the least number of lines, bounds on its time).
struct CommandRow {
	const char *name;
	Ripper ripper = Ripper::disc;
	const char *stand_in = nullptr;
	int track = 2; // 3 is not on the disc
	Pace pace = Pace::drive;
	Wrap wrap = Wrap::none;
	Launch launch = Launch::plain;
	int closed = -1;     // the command starts with this descriptor closed
	int descriptors = 0; // for Launch::few_descriptors
	int processes = 0;   // for Launch::few_processes
	Program program = Program::under_test;
	Event event = Event::none;
	int signal = 0;
	double flood_for = 0;
	// What it gives.
	int status = 0; // -1: any but 0
	// The status line's start after "Tambelo_plugin-cdparanoia-rip:
	// ripper "; nullptr: no status line.
	const char *says = "status 0";
	const char *words = ""; // on standard error; $DIR is the rip's folder
	int lines = 1;          // at least; -1: no output at all
	double last = 0; // the last line's fraction is at least this; below 0,
	                 // the lines may fall or lie outside [0, 1]
	double ends_in = 0;    // seconds after the (last) signal, or the start
	double not_before = 0; // and not sooner
	double cpu_under = 0;  // the command's own processor time, when set
	// With Launch::traced: the command's walks of /proc (the opens of its
	// own /proc/PID/task, where each walk begins) at most one a recheck
	// (100 ms) of their span, and this many more (for the reaps), in
	// place of the bound on the calls of a silent ripper; and at least
	// 10 of them.
	int walks_beyond = 0;
	// The lines are not taken apart, nor counted against the status
	// line: what standard output could not take was dropped, or the row
	// read them as they came.
	bool lines_aside = false;
	// Nothing of the rip is left this long after the end of what the
	// test started: the command's own end, as by SIGKILL, ends its
	// children at once, and a launcher's end leaves it no reader.
	double left_within = 2;
	// How the init of the row's PID namespace treats orphans.
	Init init = Init::reaps;
	// Lines that Program::bursts writes (burst_lines when 0), and a
	// standard output of one page.
	int burst = 0;
	bool one_page = false;
	int bar = 30; // the bars' length in what Program::bursts writes

	// What standard output must be, byte for byte, its lines' bars of any
	// length up to 30; nullptr: lines of 30-byte bars.
	const char *out = nullptr;
	// A file in the rip's folder that must be there after it, and the
	// bound on the command's end after the file's last change.
	const char *note = nullptr;
	double note_within = 0;
	// The bound on the ripper's group (or with over_of_program, the
	// program's) found over, after the note's last change: the note of
	// that group gone that the command writes to its guard, in its trace
	// (with `decided`). Never before the note.
	double over_within = 0;
	bool over_of_program = false;
	// What the command decided, as its kill(2) and wait4(2) calls show
	// them, in order: "TERM program" or "KILL ripper" for a signal to a
	// group, "ripper ends" for the reap of its leader and "command ends"
	// for its own (where the row names them), and "3 s" for a pause of at
	// least that long, on the command's clock, before the next step. The
	// row runs the command under strace for it; nullptr: not traced.
	const char *decided = nullptr;
};

// The command's last line, after a rip, against what the program wrote:
// what it says of the ripper, the number of lines, and the last one's
// fraction as a percentage. Its number is in the command's locale.
void expect_status_line(const std::string &line, const std::string &says,
    const std::vector<ProgressLine> &lines, bool decimal_comma)
{
	ASSERT_EQ(0u,
	    line.find("Tambelo_plugin-cdparanoia-rip: ripper " + says))
	    << line;
	size_t comma = line.find(", ");
	ASSERT_NE(std::string::npos, comma) << line;
	char *end;
	long count = strtol(line.c_str() + comma + 2, &end, 10);
	const char *const noun = count == 1 ? " line" : " lines";
	ASSERT_EQ(0, strncmp(end, noun, strlen(noun))) << line;
	EXPECT_EQ(static_cast<long>(lines.size()), count) << line;
	if (lines.empty())
		return;
	const char *last = end + strlen(noun);
	ASSERT_EQ(0, strncmp(last, ", last ", 7)) << line;
	std::string number(last + 7, strcspn(last + 7, "%"));
	EXPECT_EQ(decimal_comma, number.find(',') != std::string::npos) << line;
	std::replace(number.begin(), number.end(), ',', '.');
	const double shown =
	    std::min(std::max(lines.back().fraction, 0.0), 1.0);
	EXPECT_NEAR(100 * shown, strtod(number.c_str(), nullptr), 0.05 + 1e-9)
	    << line;
}

// The program's and the ripper's groups in the command's trace (strace
// -ttt of its own process): its first and second forks, each the leader
// of its group.
std::vector<long> rip_groups(const std::string &trace)
{
	std::vector<long> forks;
	for (const std::string &line : split_lines(trace)) {
		const std::string call = line.substr(line.find(' ') + 1);
		const size_t equals = call.rfind(" = ");
		if (call.compare(0, 5, "clone") == 0 &&
		    equals != std::string::npos && forks.size() < 2)
			forks.push_back(
			    strtol(call.c_str() + equals + 3, nullptr, 10));
	}
	return forks;
}

// What the command decided, from its trace: each signal that it sent to
// the group of the program or of the ripper, as "TERM program"; when
// `ends` holds "ripper ends" or "program ends", each reap of that child,
// and when it holds "command ends", its own end; each with its time.
struct Decision {
	double at;
	std::string what;
};
std::vector<Decision> decisions(const std::string &trace,
    const std::string &ends)
{
	std::vector<Decision> seen;
	const std::vector<long> groups = rip_groups(trace);
	const auto who = [&](long pid) {
		return !groups.empty() && pid == groups[0] ? "program"
		    : groups.size() > 1 && pid == groups[1]
		    ? "ripper"
		    : std::to_string(pid);
	};
	for (const std::string &line : split_lines(trace)) {
		const double at = strtod(line.c_str(), nullptr);
		const std::string call = line.substr(line.find(' ') + 1);
		const size_t equals = call.rfind(" = ");
		const long result =
		    strtol(call.c_str() + equals + 3, nullptr, 10);
		if (call.compare(0, 6, "kill(-") == 0) {
			const size_t sig = call.find(", SIG");
			if (sig == std::string::npos)
				continue; // a probe, signal 0
			seen.push_back({at,
			    call.substr(sig + 5, call.find(')') - sig - 5) +
			        " " +
			        who(strtol(call.c_str() + 6, nullptr, 10))});
		}
		if (line.find(" +++ exited with ") != std::string::npos &&
		    ends.find("command ends") != std::string::npos)
			seen.push_back({at, "command ends"});
		if (call.compare(0, 6, "wait4(") == 0) {
			const std::string child = who(result) + " ends";
			if (ends.find(child) != std::string::npos)
				seen.push_back({at, child});
		}
	}
	return seen;
}

// When the command first told its guard of the group `group` gone, from
// its trace with write(2) in it, its strings in hex (strace -xx): an
// 8-byte note, "-", three zero bytes and the group's number; 0 for never.
double gone_note(const std::string &trace, long group)
{
	const std::string gone = ", \"\\x2d\\x00\\x00\\x00";
	for (const std::string &line : split_lines(trace)) {
		const std::string call = line.substr(line.find(' ') + 1);
		const size_t at = call.find(gone);
		if (call.compare(0, 6, "write(") != 0 ||
		    at == std::string::npos ||
		    call.find(", 8) = 8") == std::string::npos)
			continue;
		unsigned char bytes[sizeof(pid_t)];
		for (size_t i = 0; i < sizeof bytes; i++)
			bytes[i] = static_cast<unsigned char>(
			    strtoul(call.substr(at + gone.size() + 4 * i + 2, 2)
			                .c_str(),
			        nullptr, 16));
		pid_t told;
		memcpy(&told, bytes, sizeof told);
		if (told == group)
			return strtod(line.c_str(), nullptr);
	}
	return 0;
}

// The decisions against what the row says: the same, in the same order,
// and each pause at least as long, from the first call of the step
// before it, less a quarter of a second: the command reads its clock
// once for each wake-up, before its calls, which a busy machine may
// hold up a little.
void expect_decided(const std::string &expected,
    const std::vector<Decision> &seen)
{
	std::vector<std::string> wanted;
	std::vector<double> pause_before;
	double pause = 0;
	for (size_t from = 0; from < expected.size();) {
		size_t comma = expected.find(", ", from);
		if (comma == std::string::npos)
			comma = expected.size();
		const std::string item = expected.substr(from, comma - from);
		from = comma + 2;
		char *end;
		const double seconds = strtod(item.c_str(), &end);
		if (end != item.c_str() && strcmp(end, " s") == 0) {
			pause = seconds;
			continue;
		}
		wanted.push_back(item);
		pause_before.push_back(pause);
		pause = 0;
	}
	std::string got;
	for (size_t i = 0; i < seen.size(); i++) {
		got += (i > 0 ? ", " : "") + seen[i].what;
		if (i + 1 < seen.size())
			got += " (" +
			    std::to_string(seen[i + 1].at - seen[i].at)
			        .substr(0, 5) +
			    " s)";
	}
	printf("decided: %s\n", got.c_str());
	ASSERT_EQ(wanted.size(), seen.size()) << got;
	size_t step = 0;
	for (size_t i = 0; i < seen.size(); i++) {
		EXPECT_EQ(wanted[i], seen[i].what) << got;
		if (pause_before[i] > 0) {
			EXPECT_GE(seen[i].at - seen[step].at,
			    pause_before[i] - 0.25)
			    << seen[i].what << ": " << got;
			step = i;
		}
	}
}

// The system calls of the command's own process, as strace wrote
// them with -ttt, from its second fork, the ripper's (after the
// program's), for seconds.
int calls_after_the_ripper_starts(const std::string &trace, double seconds)
{
	int forks = 0, calls = 0;
	double from = 0;
	for (const std::string &line : split_lines(trace)) {
		double at = strtod(line.c_str(), nullptr);
		std::string call = line.substr(line.find(' ') + 1);
		if (call.compare(0, 3, "---") == 0 ||
		    call.compare(0, 3, "+++") == 0 ||
		    call.compare(0, 4, "<...") == 0)
			continue;
		if (forks == 2 && at < from + seconds)
			calls++;
		if (forks < 2 && call.compare(0, 5, "clone") == 0 &&
		    ++forks == 2)
			from = at;
	}
	return forks == 2 ? calls : -1;
}

// The kill(2) calls in the command's trace that signal a child's group
// after the command found it gone (kill(-group, 0) failing with ESRCH):
// from then on its number may be another's.
std::vector<std::string> signals_to_gone_groups(const std::string &trace)
{
	std::vector<long> gone;
	std::vector<std::string> wrong;
	const std::vector<long> groups = rip_groups(trace);
	for (const std::string &line : split_lines(trace)) {
		const std::string call = line.substr(line.find(' ') + 1);
		for (const long g : groups) {
			const std::string kill =
			    "kill(-" + std::to_string(g) + ", ";
			if (call.compare(0, kill.size(), kill) != 0)
				continue;
			for (const long was : gone)
				if (was == g)
					wrong.push_back(line);
			if (call.find("ESRCH") != std::string::npos)
				gone.push_back(g);
		}
	}
	return wrong;
}

// Whether the tests run under AddressSanitizer, whose shadow memory
// counts in a process's peak.
bool sanitized()
{
#if defined(__SANITIZE_ADDRESS__)
	return true;
#else
	return false;
#endif
}

// What a child's start may show and still be clean: no signal blocked,
// and none ignored but those that the C library keeps for itself (32 and
// 33 on glibc, for its threads and timers), which no program can reset
// through it. GNU make starts its recipes with them ignored, so that a
// test run by `make test` starts everything so.
const unsigned long long libc_signals = 3ULL << 31;

// The mask that a line "Name:\tHEX\n" of name.signals gives, or all ones
// when the line is missing.
unsigned long long signal_mask(const std::string &signals, const char *name)
{
	size_t at = signals.find(name);
	if (at == std::string::npos)
		return ~0ULL;
	return strtoull(signals.c_str() + at + strlen(name) + 1, nullptr, 16);
}

// The children start as a shell starts a command, with no signal
// blocked or ignored, and with the descriptors meant for them, whatever
// the command was started with: the ripper /dev/null and the terminal,
// the program three pipes of the command's. Each child in `started` must
// have left its notes.
void expect_children_started_clean(const std::string &dir,
    const std::vector<std::string> &started)
{
	for (const std::string &child : started) {
		// A sanitizer's leak check in it needs that.
		EXPECT_EQ(own_proc_missing().empty() ? "own\n" : "another\n",
		    read_file(dir + "/" + child + ".proc"))
		    << child << " sees another PID namespace's /proc";
		std::string signals = read_file(dir + "/" + child + ".signals");
		EXPECT_EQ(0ULL, signal_mask(signals, "SigBlk:"))
		    << child << ": " << signals;
		EXPECT_EQ(0ULL, signal_mask(signals, "SigIgn:") & ~libc_signals)
		    << child << ": " << signals;
		std::vector<std::string> fds =
		    split_lines(read_file(dir + "/" + child + ".fds"));
		ASSERT_EQ(4u, fds.size()) << child << ": no notes";
		EXPECT_EQ("others: 0\n", fds[3])
		    << child << " has descriptors of the command's";
		// Each leads a session of its own; the ripper has its
		// terminal as its controlling terminal, the program none.
		std::vector<std::string> session =
		    split_lines(read_file(dir + "/" + child + ".session"));
		ASSERT_EQ(2u, session.size()) << child << ": no session note";
		EXPECT_EQ("leader\n", session[0]) << child;
		EXPECT_EQ(child == "ripper", session[1] != "0\n")
		    << child << ": terminal " << session[1];
		if (child == "ripper") {
			EXPECT_EQ("/dev/null\n", fds[0]);
			EXPECT_EQ(0u, fds[1].find("/dev/pts/")) << fds[1];
			EXPECT_EQ(fds[1], fds[2]);
		} else {
			EXPECT_EQ(0u, fds[0].find("pipe:")) << fds[0];
			EXPECT_EQ(0u, fds[1].find("pipe:")) << fds[1];
			// Its words reach the front end through the command.
			EXPECT_EQ(0u, fds[2].find("pipe:")) << fds[2];
		}
	}
}

// Whether the test may run a process as the user `uid`: as root, where
// no user namespace maps too few users.
bool can_become(uid_t uid)
{
	const pid_t child = fork();
	if (child == 0)
		_exit(setresgid(uid, uid, uid) == 0 &&
		            setresuid(uid, uid, uid) == 0
		        ? 0
		        : 1);
	int status = 0;
	return child != -1 && waitpid(child, &status, 0) == child &&
	    WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether the command runs without a /proc of its own (Launch::no_proc).
bool without_proc(const CommandRow &c)
{
	return c.launch == Launch::no_proc ||
	    c.launch == Launch::stdout_terminal_unread_without_proc;
}

// Whether the row rests on a /proc that lists every process of the
// command's PID namespace: a member that another parent reaps, or
// leaves a zombie, or that hides, the walks of /proc it counts; or on a
// mount made for the row (its /proc, its devpts), which a testbed that
// cannot mount a /proc of its own cannot make either.
bool needs_own_proc(const CommandRow &c)
{
	return c.over_within > 0 || without_proc(c) || c.walks_beyond > 0 ||
	    c.launch == Launch::stdout_nameless_terminal_unread ||
	    c.launch == Launch::hidden_proc ||
	    c.program == Program::leaves_a_member ||
	    (c.stand_in != nullptr && strstr(c.stand_in, "leaves_a_member"));
}

// The disc, written for each rip once the tools are known to be here;
// a folder alone for a stand-in.
class CommandRip : public ::testing::TestWithParam<RipRun<CommandRow>> {
protected:
	void SetUp() override
	{
		const CommandRow &c = *GetParam().row;
		own_pid_namespace(c.init);
		std::vector<Tool> tools = {Tool::terminal};
		if (c.ripper == Ripper::disc)
			tools.push_back(Tool::python3);
		if (c.launch == Launch::traced || c.decided != nullptr)
			tools.push_back(Tool::strace);
		if (c.launch == Launch::comma_locale)
			tools.push_back(Tool::comma_locale);
		if (c.launch == Launch::subreaper ||
		    c.program == Program::leaves_a_member ||
		    (c.stand_in != nullptr && strstr(c.stand_in, "python3")))
			tools.push_back(Tool::python3);
		if (c.launch == Launch::few_processes && !can_become(200000))
			GTEST_SKIP()
			    << "as root outside a user namespace alone, "
			       "which may run the command as another "
			       "user with few processes";
		// Where the command cannot trust /proc, a member that is a
		// zombie holds its group until SIGKILL, as its page says.
		if (needs_own_proc(c) && !own_proc_missing().empty())
			GTEST_SKIP() << own_proc_missing();
		if ((without_proc(c) || c.launch == Launch::hidden_proc ||
		        c.launch == Launch::stdout_nameless_terminal_unread) &&
		    !in_own_pid_namespace())
			GTEST_SKIP()
			    << "no namespace of the row's own, to mount "
			       "its /proc in: not root, and no user "
			       "namespace (a chroot refuses one); the "
			       "testbed's shape";
		if (c.launch == Launch::hidden_proc && !can_become(200000))
			GTEST_SKIP()
			    << "as root outside a user namespace alone, "
			       "which may run the command as another "
			       "user, for whom hidepid hides";
		if (c.launch == Launch::pipes ||
		    c.launch == Launch::pipes_stdin_null ||
		    c.launch == Launch::thread ||
		    c.launch == Launch::stderr_reader_gone ||
		    c.launch == Launch::stderr_unread ||
		    c.launch == Launch::stderr_stalled ||
		    c.launch == Launch::stdout_terminal_unread ||
		    c.launch == Launch::stderr_terminal_unread ||
		    c.launch == Launch::stdout_nameless_terminal_unread ||
		    c.launch == Launch::stdout_terminal_unread_without_proc)
			tools.push_back(Tool::python3);
		if (c.launch == Launch::no_close_range)
			tools.push_back(Tool::strace);
		std::string why = rip_missing(tools,
		    c.ripper == Ripper::disc ? GetParam().with : nullptr,
		    false);
		if (!why.empty())
			GTEST_SKIP() << why;
		disc_ = std::make_unique<Disc>(c.ripper == Ripper::disc);
		// For the stand-ins and wrappers, which the rip's children
		// inherit; NOTE_LEFT notes the start of what a stand-in leaves
		// outside both groups, for the row to end it.
		setenv("ROW_DIR", disc_->dir().c_str(), 1);
		const std::vector<std::string> note =
		    noted(disc_->dir(), "left");
		setenv("NOTE_LEFT", (note[0] + " " + note[1]).c_str(), 1);
	}

	// Rips through the rip command, and checks what it gives.
	void rip_through_command();
	std::vector<std::string> ripper_command() const;
	std::string program() const;
	std::vector<std::string> launcher() const;
	long befall(Child &started, double *signalled) const;
	void end_while_stopped(pid_t command, double *signalled) const;
	// The children whose notes must be there after the rip.
	std::vector<std::string> children_started() const;

	std::unique_ptr<Disc> disc_;
};

// The ripper's command line, behind the note of its start.
std::vector<std::string> CommandRip::ripper_command() const
{
	const CommandRow &c = *GetParam().row;
	const std::string &dir = disc_->dir();
	if (c.ripper == Ripper::missing)
		return {dir + "/no-such-ripper"};
	std::vector<std::string> command = noted(dir, "ripper");
	std::vector<std::string> rip = c.ripper == Ripper::stand_in
	    ? std::vector<std::string>{"sh", "-c", c.stand_in}
	    : ripping(*disc_, GetParam().with, c.pace, c.track,
	          dir + "/track.wav");
	if (c.wrap == Wrap::deaf)
		command.insert(command.end(),
		    {"sh", "-c", "trap '' TERM; exec \"$@\"", "sh"});
	// A last command after it, so that no shell execs it.
	if (c.wrap == Wrap::hup_deaf)
		command.insert(command.end(),
		    {"sh", "-c", "trap '' HUP; \"$@\"; exit $?", "sh"});
	if (c.wrap == Wrap::lingering)
		command.insert(command.end(),
		    {"sh", "-c", LINGER "\"$@\"; exit $?", "sh"});
	command.insert(command.end(), rip.begin(), rip.end());
	return command;
}

std::string CommandRip::program() const
{
	const std::string &dir = disc_->dir();
	const CommandRow &c = *GetParam().row;
	switch (c.program) {
	case Program::under_test:
		// As a user of its own, a copy that it may reach (hidden_proc).
		return c.launch == Launch::hidden_proc
		    ? noted_program(dir,
		          dir + "/alone/Tambelo_plugin-cdparanoia")
		    : noted_program(dir);
	case Program::teed:
		return teed_program(dir);
	case Program::never_reads:
		return noted_program(dir, "sleep");
	case Program::beside:
	case Program::beside_the_symlinks_target:
	case Program::beside_none:
		return "";
	case Program::exits_at_once:
		return noted_program(dir, "false");
	case Program::missing:
		return dir + "/no-such-program";
	case Program::not_executable:
		if (FILE *f = fopen((dir + "/not-executable").c_str(), "w"))
			fclose(f);
		return dir + "/not-executable";
	case Program::reads_to_the_end:
		write_script(dir + "/reads",
		    "#!/bin/sh\nexec cat >/dev/null\n");
		return noted_program(dir, dir + "/reads");
	case Program::bursts:
		// Under a one-page standard output, once the page is set.
		write_script(dir + "/bursts",
		    std::string("#!/bin/sh\n") +
		        (c.one_page ? "while [ ! -e \"$ROW_DIR/go-program\" ]; "
		                      "do sleep 0.02; done\n"
		                    : "") +
		        "yes '[P 0.500000 \"" + std::string(c.bar, '=') +
		        "\"]' | head -n " +
		        std::to_string(c.burst > 0 ? c.burst : burst_lines) +
		        "\nexec cat >/dev/null\n");
		return noted_program(dir, dir + "/bursts");
	case Program::floods:
		write_script(dir + "/floods",
		    "#!/bin/sh\nexec yes '[P 0.500000 \"" +
		        std::string(30, '=') + "\"]'\n");
		return noted_program(dir, dir + "/floods");
	case Program::wrapped:
	case Program::wrapped_with_child: {
		const std::string child =
		    c.program == Program::wrapped ? "" : "sleep 30 &\n";
		write_script(dir + "/wrapper",
		    "#!/bin/sh\n" + child + "'" + filter_program() +
		        "' \"$@\"\nexit $?\n");
		return noted_program(dir, dir + "/wrapper");
	}
	case Program::wrapped_lingering:
		write_script(dir + "/wrapper",
		    "#!/bin/sh\n" LINGER "\n'" + filter_program() +
		        "' \"$@\"\nexit $?\n");
		return noted_program(dir, dir + "/wrapper");
	case Program::says_words:
		write_script(dir + "/says",
		    "#!/bin/sh\necho 'words of the program' >&2\nexec '" +
		        filter_program() + "' \"$@\"\n");
		return noted_program(dir, dir + "/says");
	case Program::deaf_flood:
		write_script(dir + "/floods",
		    "#!/bin/sh\ntrap '' TERM\nexec yes '[P 0.500000 \"" +
		        std::string(30, '=') + "\"]'\n");
		return noted_program(dir, dir + "/floods");
	case Program::wrapped_leaving: {
		const std::vector<std::string> note = noted(dir, "left");
		write_script(dir + "/wrapper",
		    "#!/bin/sh\nsetsid '" + note[0] + "' '" + note[1] +
		        "' sleep 300 </dev/null &\n'" + filter_program() +
		        "' \"$@\"\nexit $?\n");
		return noted_program(dir, dir + "/wrapper");
	}
	case Program::writes_out:
	case Program::writes_out_and_cut: {
		std::string script =
		    "#!/bin/sh\nprintf '%s' '" + std::string(c.out) + "'\n";
		if (c.program == Program::writes_out_and_cut)
			script += "printf '[P 0.500000 \"cut'\n";
		write_script(dir + "/writes", script + "exec sleep 60\n");
		return noted_program(dir, dir + "/writes");
	}
	case Program::leaves_a_member:
		write_script(dir + "/wrapper",
		    "#!/bin/sh\ntrap '' HUP\npython3 '" TESTS_DIR
		    "/leaves_a_member.py' term \"$ROW_DIR\" $NOTE_LEFT &\nexec "
		    "'" +
		        filter_program() + "' \"$@\"\n");
		return noted_program(dir, dir + "/wrapper");
	case Program::says_much:
		write_script(dir + "/says",
		    "#!/bin/sh\nyes 'words of the program' | head -n 15000 "
		    ">&2\nexec '" +
		        filter_program() + "' \"$@\"\n");
		return noted_program(dir, dir + "/says");
	case Program::exits_on_go:
		write_script(dir + "/on-go",
		    "#!/bin/sh\nwhile [ ! -e \"$ROW_DIR/go-program\" ]; do "
		    "sleep 0.02; done\nexit 1\n");
		return noted_program(dir, dir + "/on-go");
	case Program::deaf:
		// A job in the background reads /dev/null unless told.
		write_script(dir + "/deaf",
		    "#!/bin/sh\ntrap '' TERM\nexec 3<&0\n'" + filter_program() +
		        "' \"$@\" <&3 3<&- &\ntrap 'touch \"" + dir +
		        "/program.termed\"' TERM\nwhile :; do sleep 0.1; "
		        "done\n");
		return noted_program(dir, dir + "/deaf");
	}
	return "";
}

std::vector<std::string> CommandRip::children_started() const
{
	const CommandRow &c = *GetParam().row;
	if (c.program == Program::missing ||
	    c.program == Program::not_executable)
		return {};
	// A child whose partner ends at once is ended at once, maybe before
	// it took its notes; without /proc, none can note its start.
	if (c.ripper == Ripper::missing || without_proc(c))
		return {};
	if (c.program == Program::exits_at_once)
		return {"program"};
	if (c.program == Program::beside ||
	    c.program == Program::beside_the_symlinks_target)
		return {"ripper"};
	if (c.program == Program::beside_none ||
	    c.launch == Launch::few_descriptors ||
	    c.launch == Launch::few_processes)
		return {};
	return {"ripper", "program"};
}

// The command that starts the rip command: in the C locale unless the
// row asks for another, so that the words it expects are English.
std::vector<std::string> CommandRip::launcher() const
{
	const CommandRow &c = *GetParam().row;
	// env's options stand before its first NAME=VALUE, or are a command.
	std::vector<std::string> l = {"env"};
	if (c.launch == Launch::inherited_descriptor)
		l.insert(l.begin(),
		    {"sh", "-c", "exec 7</dev/null; exec \"$@\"", "sh"});
	if (c.launch == Launch::own_group)
		l.insert(l.begin(), "setsid");
	if (c.launch == Launch::subreaper)
		l.insert(l.begin(),
		    {"python3", TESTS_DIR "/subreaper.py",
		        disc_->dir() + "/left"});
	if (c.launch == Launch::signals_blocked)
		l.push_back("--block-signal=INT,TERM,HUP,CHLD");
	if (c.launch == Launch::sigint_ignored)
		l.push_back("--ignore-signal=INT");
	if (c.launch == Launch::sigchld_ignored)
		l.push_back("--ignore-signal=CHLD");
	if (c.launch == Launch::sighup_ignored)
		l.push_back("--ignore-signal=HUP");
	if (c.launch == Launch::rtmax_ignored)
		l.push_back("--ignore-signal=RTMAX");
	// LeakSanitizer, in a sanitized build, needs descriptors of its own.
	if (c.launch == Launch::few_descriptors) {
		l.insert(l.begin(),
		    {"prlimit", "--nofile=" + std::to_string(c.descriptors)});
		l.push_back("ASAN_OPTIONS=detect_leaks=0");
	}
	l.push_back("LC_ALL=" +
	    (c.launch == Launch::comma_locale ? comma_locale() : "C"));
	if (c.launch == Launch::no_close_range)
		l.insert(l.begin(), {"prlimit", "--nofile=20000"});
	if (without_proc(c)) {
		// A program on PATH of that name, which is not the one beside
		// it.
		run({"mkdir", disc_->dir() + "/decoy"}, "/dev/null");
		write_script(disc_->dir() + "/decoy/Tambelo_plugin-cdparanoia",
		    "#!/bin/sh\necho 'the program from PATH' >&2\nexit 3\n");
		l.push_back(
		    "PATH=" + disc_->dir() + "/decoy:" + getenv("PATH"));
	}
	// LeakSanitizer, in a sanitized build, cannot work under ptrace, nor
	// without /proc, nor as a user that hidepid hides from.
	const bool traced = c.launch == Launch::traced || c.decided != nullptr;
	if (traced || c.launch == Launch::no_close_range || without_proc(c) ||
	    c.launch == Launch::hidden_proc)
		l.push_back("ASAN_OPTIONS=detect_leaks=0");
	if (c.launch == Launch::pipes || c.launch == Launch::thread ||
	    c.launch == Launch::pipes_stdin_null)
		l.insert(l.end(),
		    {"python3", TESTS_DIR "/start_with_pipes.py"});
	if (c.launch == Launch::stderr_stalled)
		l.insert(l.end(),
		    {"python3", TESTS_DIR "/stderr_stalled.py", "6"});
	if (c.launch == Launch::stderr_unread)
		l.insert(l.end(),
		    {"python3", "-c",
		        "import os, sys; r, w = os.pipe(); "
		        "os.set_inheritable(r, True); os.dup2(w, 2); "
		        "os.execvp(sys.argv[1], sys.argv[1:])"});
	const bool nameless =
	    c.launch == Launch::stdout_nameless_terminal_unread;
	if (c.launch == Launch::stdout_terminal_unread ||
	    c.launch == Launch::stderr_terminal_unread || nameless ||
	    c.launch == Launch::stdout_terminal_unread_without_proc)
		l.insert(l.end(),
		    {"python3", "-c",
		        std::string(
		            "import os, pty, sys; m, s = pty.openpty(); "
		            "os.set_inheritable(m, True); os.dup2(s, ") +
		            (c.launch == Launch::stderr_terminal_unread ? "2"
		                                                        : "1") +
		            "); os.execvp(sys.argv[1], sys.argv[1:])"});
	if (c.launch == Launch::stderr_reader_gone)
		l.insert(l.end(),
		    {"python3", "-c",
		        "import os, signal, sys; r, w = os.pipe(); "
		        "os.close(r); "
		        "os.dup2(w, 2); signal.signal(signal.SIGPIPE, "
		        "signal.SIG_DFL); os.execvp(sys.argv[1], "
		        "sys.argv[1:])"});
	if (c.launch == Launch::thread)
		l.push_back("--thread");
	if (c.launch == Launch::stdout_full)
		l.insert(l.end(), {"sh", "-c", "exec \"$@\" >/dev/full", "sh"});
	if (c.launch == Launch::pipes_stdin_null)
		l.push_back("--stdin-null");
	// Under strace: all its system calls, or its decisions, from a
	// tracer in a group of its own that leaves the command its
	// launcher's child and its launcher's group's signals alone.
	if (c.launch == Launch::traced)
		l.insert(l.end(),
		    {"strace", "-o", disc_->dir() + "/trace", "-ttt", "-s",
		        "512"});
	else if (traced)
		l.insert(l.end(),
		    {"strace", "-DD", "-o", disc_->dir() + "/trace", "-ttt",
		        "-xx", "-e",
		        c.over_within > 0
		            ? "trace=clone,clone3,kill,wait4,rt_sigtimedwait,"
		              "write"
		            : "trace=clone,clone3,kill,wait4,rt_sigtimedwait",
		        "-e", "signal=none"});
	if (c.launch == Launch::no_close_range)
		l.insert(l.end(),
		    {"strace", "-f", "-o", disc_->dir() + "/closes", "-e",
		        "trace=close,close_range", "-e", "signal=none",
		        NO_CLOSE_RANGE});
	// The mount comes after strace's start: the tracer keeps /proc. A
	// sanitizer's runtime reads its options and maps there: a sanitized
	// command gets the test's /proc, of another PID namespace, in which
	// its own PID means another process, and the plain build's rows meet
	// the command with none.
	if (without_proc(c))
		l.insert(l.end(),
		    {MOUNT_PROC, sanitized() ? "foreign" : "tmpfs"});
	if (nameless)
		l.insert(l.end(), {MOUNT_PROC, "pts"});
	return l;
}

// What the process pid is doing, for a row that waited for its end in
// vain: its state and where in the kernel it sleeps, and its children's.
std::string where_it_waits(pid_t pid)
{
	const std::string at = "/proc/" + std::to_string(pid);
	std::string said =
	    read_file(at + "/stat") + " in " + read_file(at + "/wchan");
	const std::string children =
	    read_file(at + "/task/" + std::to_string(pid) + "/children");
	char *end;
	for (const char *c = children.c_str(); long child = strtol(c, &end, 10);
	     c = end)
		said += "; child " + where_it_waits(static_cast<pid_t>(child));
	return said;
}

// The fields of /proc/PID/stat after the name, or "".
std::string stat_after_name(pid_t pid)
{
	const std::string stat =
	    read_file("/proc/" + std::to_string(pid) + "/stat");
	const size_t paren = stat.rfind(") ");
	return paren == std::string::npos ? "" : stat.substr(paren + 2);
}

// The children of the process pid, as /proc lists them.
std::vector<pid_t> children_of(pid_t pid)
{
	std::vector<pid_t> children;
	const std::string list = read_file("/proc/" + std::to_string(pid) +
	    "/task/" + std::to_string(pid) + "/children");
	char *end;
	for (const char *c = list.c_str(); long child = strtol(c, &end, 10);
	     c = end)
		children.push_back(static_cast<pid_t>(child));
	return children;
}

// The session and the process group of the process pid, or -1s.
std::pair<long, long> session_and_group(pid_t pid)
{
	long ppid = 0, group = -1, session = -1;
	char state = 0;
	if (sscanf(stat_after_name(pid).c_str(), "%c %ld %ld %ld", &state,
	        &ppid, &group, &session) != 4)
		return {-1, -1};
	return {session, group};
}

// The guards of the groups of the children in `rip`: the command's
// children in their sessions that lead groups of their own.
std::vector<pid_t> guards_of(pid_t command, const std::vector<pid_t> &rip)
{
	std::vector<pid_t> guards;
	for (pid_t child : children_of(command)) {
		const std::pair<long, long> sg = session_and_group(child);
		if (std::find(rip.begin(), rip.end(), sg.first) != rip.end() &&
		    sg.second == child && sg.first != child)
			guards.push_back(child);
	}
	return guards;
}

// The PIDs of the ripper and the program from the notes of their starts
// in dir, waited for up to 10 s; -1 for one that left none.
std::pair<pid_t, pid_t> noted_children(const std::string &dir)
{
	pid_t ripper = -1, program = -1;
	for (double end = now_seconds() + 10;
	     (ripper == -1 || program == -1) && now_seconds() < end;
	     poll(nullptr, 0, 20)) {
		ripper = noted_pid(dir + "/ripper.pid");
		program = noted_pid(dir + "/program.pid");
	}
	return {ripper, program};
}

// Whether the process pid has ended and waits to be reaped, within 10 s.
bool zombie_within(pid_t pid)
{
	for (double end = now_seconds() + 10; now_seconds() < end;
	     poll(nullptr, 0, 10)) {
		const std::string stat =
		    read_file("/proc/" + std::to_string(pid) + "/stat");
		const size_t paren = stat.rfind(") ");
		if (paren != std::string::npos && stat[paren + 2] == 'Z')
			return true;
	}
	return false;
}

// Whether the process pid is stopped (or stopped by its tracer) within
// 10 s.
bool stopped_within(pid_t pid)
{
	for (double end = now_seconds() + 10; now_seconds() < end;
	     poll(nullptr, 0, 10)) {
		const std::string state = stat_after_name(pid);
		if (!state.empty() && (state[0] == 'T' || state[0] == 't'))
			return true;
	}
	return false;
}

// The command stopped, its children end, and the row's signal comes:
// the command's next wake-up brings them all at once.
void CommandRip::end_while_stopped(pid_t command, double *signalled) const
{
	const CommandRow &c = *GetParam().row;
	const std::string &dir = disc_->dir();
	const auto [ripper, program] = noted_children(dir);
	ASSERT_NE(-1, ripper) << "no ripper";
	ASSERT_NE(-1, program) << "no program";
	kill(command, SIGSTOP);
	if (c.program == Program::exits_on_go) {
		run({"touch", dir + "/go-program"}, "/dev/null");
		EXPECT_TRUE(zombie_within(program))
		    << "the program goes on: " << where_it_waits(program);
	}
	run({"touch", dir + "/go-ripper"}, "/dev/null");
	EXPECT_TRUE(zombie_within(ripper))
	    << "the ripper goes on: " << where_it_waits(ripper);
	if (c.signal != 0)
		kill(command, c.signal);
	*signalled = now_seconds();
	kill(command, SIGCONT);
}

// Sends the row's signal, or closes the output, when its event comes,
// and notes when in *signalled; returns the command's peak memory just
// before, in kB.
long CommandRip::befall(Child &started, double *signalled) const
{
	const CommandRow &c = *GetParam().row;
	pid_t to =
	    c.launch == Launch::own_group ? -started.pid() : started.pid();
	pid_t ripper = -1;
	for (double end = now_seconds() + 5;
	     ripper == -1 && now_seconds() < end; poll(nullptr, 0, 20))
		ripper = noted_pid(disc_->dir() + "/ripper.pid");
	if (c.event == Event::line_soon) {
		EXPECT_TRUE(started.output_within(c.flood_for))
		    << "no line within " << c.flood_for << " s";
		return peak_memory_kb(noted_pid(disc_->dir() + "/command.pid"));
	}
	if (c.one_page) {
		EXPECT_TRUE(started.shrink_output_pipe(4096));
		run({"touch", disc_->dir() + "/go-program"}, "/dev/null");
	}
	if (c.event == Event::stall_across_end) {
		EXPECT_NE(-1, ripper) << "no ripper";
		poll(nullptr, 0, static_cast<int>(c.flood_for * 1000));
		*signalled = now_seconds();
		EXPECT_TRUE(started.read_slowly(65536, 0, 30))
		    << "standard output open 30 s after the reader came back";
		return -1;
	}
	if (c.event == Event::slow_reader) {
		EXPECT_NE(-1, ripper) << "no ripper";
		started.read_slowly(4096, 0.2, c.flood_for);
		*signalled = now_seconds();
		kill(started.pid(), c.signal);
		// Slowly to the command's end, then what is left at once.
		const pid_t command = noted_pid(disc_->dir() + "/command.pid");
		while (!ends_within(command, 0) &&
		    !started.read_slowly(4096, 0.2, 0.2))
			;
		EXPECT_TRUE(started.read_slowly(65536, 0, 30))
		    << "standard output open 30 s after the signal";
		return -1;
	}
	if (c.event == Event::ends_while_stopped) {
		end_while_stopped(started.pid(), signalled);
		return -1;
	}
	if (c.event == Event::two_signals_while_stopped) {
		EXPECT_TRUE(started.output_within(30)) << "no line";
		kill(started.pid(), SIGSTOP);
		EXPECT_TRUE(stopped_within(started.pid())) << "not stopped";
		kill(started.pid(), SIGTERM);
		kill(started.pid(), SIGINT);
		*signalled = now_seconds();
		kill(started.pid(), SIGCONT);
		return -1;
	}
	if (c.event == Event::guards_stopped ||
	    c.event == Event::guard_killed) {
		EXPECT_TRUE(started.output_within(30)) << "no line";
		const std::vector<pid_t> guards =
		    guards_of(noted_pid(disc_->dir() + "/command.pid"),
		        {ripper, noted_pid(disc_->dir() + "/program.pid")});
		EXPECT_EQ(2u, guards.size()) << "the guards";
		if (c.event == Event::guard_killed && !guards.empty()) {
			*signalled = now_seconds();
			kill(guards[0], SIGKILL);
			return -1;
		}
		for (pid_t guard : guards) {
			kill(guard, SIGSTOP);
			EXPECT_TRUE(stopped_within(guard)) << guard;
		}
		*signalled = now_seconds();
		run({"touch", disc_->dir() + "/go-ripper"}, "/dev/null");
		return -1;
	}
	if (c.event == Event::program_gone) {
		EXPECT_TRUE(ends_within(ripper, 60)) << "the rip goes on";
		EXPECT_TRUE(
		    ends_within(noted_pid(disc_->dir() + "/program.pid"), 30))
		    << "the program goes on";
	} else if (c.event == Event::after_rip) {
		EXPECT_TRUE(ends_within(ripper, 60)) << "the rip goes on";
	} else if (c.event == Event::after_stop) {
		// The rip ends by itself within seconds; the program's SIGTERM
		// comes at most two seconds after the drain.
		const std::string termed = disc_->dir() + "/program.termed";
		bool seen = false;
		for (double end = now_seconds() + 30;
		     !(seen = access(termed.c_str(), F_OK) == 0) &&
		     now_seconds() < end;
		     poll(nullptr, 0, 20))
			;
		EXPECT_TRUE(seen) << "the program had no SIGTERM";
	} else if (c.event == Event::stall_then_read) {
		// The command flushes what it holds as the reader reads, though
		// the program writes nothing more.
		EXPECT_NE(-1, ripper) << "no ripper";
		poll(nullptr, 0, static_cast<int>(c.flood_for * 1000));
		std::string line;
		int got = 0;
		const double end = now_seconds() + 3;
		while (got < burst_lines &&
		    started.read_line(&line, end - now_seconds()))
			got++;
		EXPECT_EQ(burst_lines, got) << "lines held back";
	} else if (c.event == Event::stall_then_close ||
	    c.event == Event::stall_then_signal) {
		// Nothing read meanwhile: the pipe fills.
		EXPECT_NE(-1, ripper) << "no ripper";
		poll(nullptr, 0, static_cast<int>(c.flood_for * 1000));
	} else if (c.event == Event::mid_rip || c.event == Event::reader_gone) {
		EXPECT_TRUE(started.output_within(30)) << "no line";
		poll(nullptr, 0, static_cast<int>(c.flood_for * 1000));
	} else {
		EXPECT_NE(-1, ripper) << "no ripper";
		poll(nullptr, 0, 1000);
	}
	long peak_kb = peak_memory_kb(noted_pid(disc_->dir() + "/command.pid"));
	*signalled = now_seconds();
	if (c.event == Event::reader_gone ||
	    c.event == Event::stall_then_close) {
		started.close_output();
		return peak_kb;
	}
	if (c.event == Event::second_signal) {
		kill(to, SIGTERM);
		poll(nullptr, 0, 500);
		*signalled = now_seconds();
	}
	kill(to, c.signal);
	return peak_kb;
}

void CommandRip::rip_through_command()
{
	const CommandRow &c = *GetParam().row;
	const std::string &dir = disc_->dir();
	// A track not on the disc is asked for on track 1's sectors; a
	// stand-in paints sector 5932 of a stretch from 3600 on.
	const int sectors_of = c.track == 3 ? 1 : c.track;
	const bool disc = c.ripper == Ripper::disc;
	const long beginning = disc ? Disc::beginning(sectors_of) : 3600;
	const long length = disc ? Disc::length(sectors_of) : 4800;
	double signalled = -1;
	long peak_kb = -1;
	CommandOptions options;
	options.closed = c.closed;
	options.launcher = launcher();
	// A copy of the command that a user of its own may run, from a
	// wrapper that sets the limit and becomes that user after the note
	// of the command's start: its processes are the command's alone, so
	// that no other test or service counts against the limit.
	if (c.launch == Launch::few_processes) {
		const std::string copy =
		    dir + "/alone/Tambelo_plugin-cdparanoia-rip";
		run({"mkdir", dir + "/alone"}, "/dev/null");
		run({"cp", rip_command(), copy}, "/dev/null");
		chmod(dir.c_str(), 0755);
		chmod((dir + "/alone").c_str(), 0755);
		const std::string user =
		    std::to_string(200000 + std::random_device{}() % 100000);
		options.command = dir + "/limited";
		// LeakSanitizer, in a sanitized build, needs a process of its
		// own at the exit.
		write_script(options.command,
		    "#!/bin/sh\nexport ASAN_OPTIONS=detect_leaks=0\nexec "
		    "prlimit --nproc=" +
		        std::to_string(c.processes) +
		        " setpriv --reuid=" + user + " --regid=" + user +
		        " --clear-groups '" + copy + "' \"$@\"\n");
	}
	if (c.launch == Launch::hidden_proc) {
		// As a user of its own, after the note of the command's start,
		// with copies of the command, the program, noted and the
		// stand-in's script that the user may reach, noting in the
		// rip's folder.
		const std::string alone = dir + "/alone";
		run({"mkdir", alone}, "/dev/null");
		run({"cp", rip_command(), filter_program(),
		        TESTS_DIR "/leaves_a_member.py", alone},
		    "/dev/null");
		copy_noted(alone + "/noted");
		chmod(dir.c_str(), 0777);
		chmod(alone.c_str(), 0755);
		const std::string user =
		    std::to_string(200000 + std::random_device{}() % 100000);
		options.launcher.insert(options.launcher.end(),
		    {MOUNT_PROC, "hidepid"});
		options.command = dir + "/hidden";
		write_script(options.command,
		    "#!/bin/sh\nexec setpriv --reuid=" + user +
		        " --regid=" + user + " --clear-groups '" + alone +
		        "/Tambelo_plugin-cdparanoia-rip' \"$@\"\n");
		chmod(options.command.c_str(), 0755);
	}
	if (c.program == Program::beside_the_symlinks_target) {
		options.command = dir + "/links/Tambelo_plugin-cdparanoia-rip";
		run({"mkdir", dir + "/links"}, "/dev/null");
		EXPECT_EQ(0,
		    symlink(rip_command().c_str(), options.command.c_str()));
	}
	if (c.program == Program::beside_none) {
		// The command alone in a folder, with no program beside it.
		options.command = dir + "/alone/Tambelo_plugin-cdparanoia-rip";
		run({"mkdir", dir + "/alone"}, "/dev/null");
		run({"cp", rip_command(), options.command}, "/dev/null");
	}
	// A row with a bound fails soon after it, not at the common limit.
	if (c.ends_in > 0 && c.event == Event::none)
		options.seconds = c.ends_in + 5;
	// The command's own time from the ripper's start on: what its
	// launchers and their start took before it is none of its loop's.
	double cpu_before_the_loop = 0;
	if (c.event != Event::none)
		options.during = [&](Child &started) {
			peak_kb = befall(started, &signalled);
		};
	else if (c.cpu_under > 0)
		options.during = [&](Child &started) {
			for (double end = now_seconds() + 10;
			     noted_pid(dir + "/ripper.pid") == -1 &&
			     now_seconds() < end;
			     poll(nullptr, 0, 5))
				;
			cpu_before_the_loop = own_cpu_of(started.pid());
		};
	const double started = now_seconds();
	CommandRun r = run_command(dir, program(), beginning, length,
	    ripper_command(), options);
	const double ended = now_seconds();
	timespec ended_real{};
	clock_gettime(CLOCK_REALTIME, &ended_real);
	const double took = ended - (signalled < 0 ? started : signalled);
	// What left the rip's groups is not the rip's: the row ends it.
	const pid_t left_behind = noted_pid(dir + "/left.pid");
	if (c.program == Program::wrapped_leaving) {
		EXPECT_NE(-1, left_behind) << "the wrapper left nothing";
	}
	if (left_behind != -1)
		kill(left_behind, SIGKILL);
	// A front end that never reaps what it is handed was handed nothing
	// of the command's: its guards ended, reaped, before it.
	if (c.launch == Launch::subreaper) {
		EXPECT_EQ("", read_file(dir + "/left"))
		    << "left to the front end, unreaped";
	}
	// Whatever came of it, no process of the rip's is left.
	const double left = c.left_within - (now_seconds() - ended);
	EXPECT_TRUE(ends_within(noted_pid(dir + "/command.pid"), left))
	    << "the command is still there";
	EXPECT_TRUE(ends_within(noted_pid(dir + "/program.pid"), left))
	    << "the program is still there";
	EXPECT_TRUE(group_ends_within(noted_pid(dir + "/program.pid"), left))
	    << "the program's group is still there";
	EXPECT_TRUE(group_ends_within(noted_pid(dir + "/ripper.pid"), left))
	    << "the ripper is still there";
	EXPECT_TRUE(namespace_empties_within(left))
	    << "a process of the rip's is still there";
	printf("%s: status %d, %zu bytes of lines, %.2f s after %s, %.2f s of "
	       "CPU (%.2f s its own)",
	    GetParam().name.c_str(), r.status, r.out.size(), took,
	    signalled < 0 ? "the start" : "the signal", r.cpu, r.own_cpu);
	if (peak_kb != -1)
		printf(", peak memory %ld kB", peak_kb);
	printf("\n");

	if (c.status == -1)
		EXPECT_NE(0, r.status) << r.err;
	else
		EXPECT_EQ(c.status, r.status) << r.err;
	if (c.ends_in > 0) {
		EXPECT_LE(took, c.ends_in);
	}
	EXPECT_GE(took, c.not_before);
	if (c.note != nullptr) {
		struct stat st {};
		ASSERT_EQ(0, stat((dir + "/" + c.note).c_str(), &st))
		    << "no " << c.note;
		const double after = (ended_real.tv_sec - st.st_mtim.tv_sec) +
		    (ended_real.tv_nsec - st.st_mtim.tv_nsec) / 1e9;
		printf("the command ended %.2f s after %s\n", after, c.note);
		EXPECT_GE(after, 0) << "the command ended before " << c.note;
		if (c.note_within > 0) {
			EXPECT_LE(after, c.note_within) << c.note;
		}
		if (c.over_within > 0) {
			const double noted_at =
			    static_cast<double>(st.st_mtim.tv_sec) +
			    static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
			const std::string trace = read_file(dir + "/trace");
			const std::vector<long> groups = rip_groups(trace);
			ASSERT_EQ(2u, groups.size())
			    << "no groups in the trace";
			const double gone =
			    gone_note(trace, groups[c.over_of_program ? 0 : 1]);
			ASSERT_GT(gone, 0) << "the group not told gone";
			printf("the %s's group found over %.3f s after %s\n",
			    c.over_of_program ? "program" : "ripper",
			    gone - noted_at, c.note);
			EXPECT_LE(gone - noted_at, c.over_within);
			EXPECT_GE(gone - noted_at, 0)
			    << "a group found over before its member ended";
		}
	}
	// A spin of the command's: its own time, not its children's nor its
	// launchers' (env, strace, noted exec it in the same process), whose
	// starts a busy machine makes dearer.
	if (c.cpu_under > 0) {
		EXPECT_GE(r.own_cpu, 0) << "no processor time of its own";
		EXPECT_GE(cpu_before_the_loop, 0)
		    << "no processor time at its start";
		EXPECT_LT(r.own_cpu - cpu_before_the_loop, c.cpu_under)
		    << "a spin";
	}
	if (c.decided != nullptr) {
		const std::string decided = c.decided;
		expect_decided(decided,
		    decisions(read_file(dir + "/trace"), decided));
		// At its exit the command waits for its guards until SIGCHLD,
		// not for the bound that a stopped one is given.
		for (const std::string &line :
		    split_lines(read_file(dir + "/trace")))
			if (c.event != Event::guards_stopped &&
			    line.find(" rt_sigtimedwait(") !=
			        std::string::npos) {
				EXPECT_EQ(std::string::npos,
				    line.find("EAGAIN"))
				    << line;
			}
	}
	if (peak_kb != -1 && !sanitized()) {
		EXPECT_LT(peak_kb, 4096);
	}
	std::string words = c.words;
	if (size_t at = words.find("$DIR"); at != std::string::npos)
		words.replace(at, 4, dir);
	if (c.closed == 2)
		EXPECT_EQ("", r.err);
	else
		EXPECT_NE(std::string::npos, r.err.find(words)) << r.err;
	// A ripper that the command stopped failed for no words of its own,
	// and one that exits 0 failed not at all: the status line alone.
	if (c.status == 0 && c.says != nullptr && c.closed != 2 &&
	    c.launch != Launch::stderr_reader_gone &&
	    c.program != Program::says_words && c.program != Program::deaf &&
	    c.program != Program::says_much &&
	    c.launch != Launch::stderr_stalled) {
		EXPECT_EQ(1u, split_lines(r.err).size()) << r.err;
	}
	if (c.says != nullptr && std::string(c.says) == "stopped" &&
	    c.closed != 2 && c.launch != Launch::stdout_full) {
		EXPECT_EQ(1u, split_lines(r.err).size()) << r.err;
	}

	// What the program wrote, where it was kept: the command passes it
	// on byte for byte, or, with no standard output, counts it.
	std::string out = r.out;
	if (c.program == Program::teed) {
		const std::string wrote = read_file(dir + "/program.out");
		if (c.closed == 1)
			out = wrote;
		else
			EXPECT_EQ(wrote, r.out);
	}
	std::vector<ProgressLine> lines;
	if (c.lines_aside) {
		EXPECT_EQ(0u,
		    r.last.find("Tambelo_plugin-cdparanoia-rip: ripper " +
		        std::string(c.says)))
		    << r.last;
		// What it passed on is whole lines, to the last byte.
		expect_whole_lines(out, c.bar);
		// Every line of a burst is counted, however the reads fall.
		if (c.program == Program::bursts &&
		    c.event == Event::stall_then_read) {
			EXPECT_NE(std::string::npos,
			    r.last.find(
			        ", " + std::to_string(burst_lines) + " lines"))
			    << r.last;
		}
		return;
	}
	if (c.out != nullptr) {
		// Every line as the program framed it, and counted.
		EXPECT_EQ(c.out, out);
		lines = expect_whole_lines(out);
	} else if (c.lines == -1) {
		EXPECT_EQ("", out);
	} else {
		lines = expect_whole_lines(out, c.bar);
		ASSERT_GE(lines.size(), static_cast<size_t>(c.lines));
		if (c.last >= 0)
			expect_rising(lines);
		if (!lines.empty()) {
			EXPECT_GE(lines.back().fraction, c.last);
		}
	}
	if (c.says != nullptr && c.closed != 2)
		expect_status_line(r.last, c.says, lines,
		    c.launch == Launch::comma_locale);
	if (c.launch == Launch::no_close_range) {
		// Each child closes what it holds of the command's, not every
		// number up to the limit.
		int closes = 0, refused = 0;
		for (const std::string &line :
		    split_lines(read_file(dir + "/closes"))) {
			if (line.find(" close(") != std::string::npos)
				closes++;
			if (line.find(" close_range(") != std::string::npos &&
			    line.find("ENOSYS") != std::string::npos)
				refused++;
		}
		printf("close(2) calls: %d, close_range(2) refused: %d\n",
		    closes, refused);
		EXPECT_GT(refused, 0) << "close_range(2) was not refused";
		EXPECT_LT(closes, 1000);
	}
	if (c.launch == Launch::traced) {
		int calls =
		    calls_after_the_ripper_starts(read_file(dir + "/trace"),
		        4.9);
		printf("system calls of the command in the 4.9 s after the "
		       "ripper's start: %d\n",
		    calls);
		EXPECT_GE(calls, 0) << "no fork of the ripper in the trace";
		if (c.walks_beyond == 0) {
			EXPECT_LE(calls, 20);
		}
		int walks = 0;
		double first_at = 0, last_at = 0;
		std::string first;
		for (const std::string &line :
		    split_lines(read_file(dir + "/trace"))) {
			const size_t at = line.find("\"/proc/");
			const size_t end = line.find("/task\"", at);
			if (at == std::string::npos || end == std::string::npos)
				continue;
			const std::string walked = line.substr(at, end - at);
			first = first.empty() ? walked : first;
			if (walked != first)
				continue;
			last_at = strtod(line.c_str(), nullptr);
			first_at = walks++ == 0 ? last_at : first_at;
		}
		printf("walks of /proc: %d in %.2f s\n", walks,
		    last_at - first_at);
		if (c.walks_beyond > 0) {
			EXPECT_GE(walks, 10)
			    << "the member lingered too briefly";
			EXPECT_LE(walks,
			    (last_at - first_at) / 0.1 + 1 + c.walks_beyond);
		}
		// The status line in one write, so that a front end that shows
		// standard error as it comes never shows half of it.
		bool whole = false;
		for (const std::string &line :
		    split_lines(read_file(dir + "/trace")))
			whole = whole ||
			    line.find(
			        "write(2, \"Tambelo_plugin-cdparanoia-rip: "
			        "ripper status 0, 0 lines\\n\", 56) = 56") !=
			        std::string::npos;
		EXPECT_TRUE(whole) << "the status line in pieces";
		for (const std::string &line :
		    signals_to_gone_groups(read_file(dir + "/trace")))
			ADD_FAILURE()
			    << "a group signalled once gone: " << line;
	}

	expect_children_started_clean(dir, children_started());
	// The launch did what the row says: the command started so, with a
	// /proc of its PID namespace's own, or none.
	EXPECT_EQ(without_proc(c) || !own_proc_missing().empty() ? "another\n"
	                                                         : "own\n",
	    read_file(dir + "/command.proc"));
	const std::string signals = read_file(dir + "/command.signals");
	const unsigned long long blocked = signal_mask(signals, "SigBlk:"),
	                         ignored = signal_mask(signals, "SigIgn:");
	const auto bit = [](int s) { return 1ULL << (s - 1); };
	if (c.launch == Launch::signals_blocked) {
		EXPECT_EQ(bit(SIGINT) | bit(SIGTERM) | bit(SIGHUP) |
		        bit(SIGCHLD),
		    blocked)
		    << signals;
	}
	if (c.launch == Launch::sigint_ignored) {
		EXPECT_EQ(bit(SIGINT), ignored & ~libc_signals) << signals;
	}
	if (c.launch == Launch::sigchld_ignored) {
		EXPECT_EQ(bit(SIGCHLD), ignored & ~libc_signals) << signals;
	}
	if (c.launch == Launch::sighup_ignored) {
		EXPECT_EQ(bit(SIGHUP), ignored & ~libc_signals) << signals;
	}
	if (c.launch == Launch::rtmax_ignored) {
		EXPECT_EQ(bit(SIGRTMAX), ignored & ~libc_signals) << signals;
	}
}

TEST_P(CommandRip, GivesItsLines)
{
	rip_through_command();
}

const Pace full = Pace::full;
const Event mid_rip = Event::mid_rip;
const Event early = Event::early;
const Launch pipes = Launch::pipes;
#define CANCELLED(n) "; cancelled by signal " #n "\n"
// What the command decides: at a rip's end, the program's SIGTERM two
// polls (at least a second) after the ripper's end; on a cancel, SIGTERM
// to both groups at once; for a ripper deaf to it, SIGKILL 3 s later;
// for one whose group outlives its leader, SIGTERM to both groups.
#define BY_ITSELF "ripper ends, 1 s, TERM program"
#define AT_A_CANCEL "TERM ripper, TERM program"
#define DEAF_RIPPER "TERM ripper, TERM program, 3 s, KILL ripper"
#define LINGERING_RIPPER "ripper ends, 1 s, TERM ripper, TERM program"

// What a row decided (its `decided`) proves the deadlines, on the
// command's clock: the SIGKILL 3 s after the SIGTERM, the give-up 10 s
// after the ripper's exit, no SIGKILL where all ends by itself. The
// bounds in seconds are of liveness: a cancel of a ripper that hears
// SIGTERM is over within 1 s, as the page says; the others allow 2 s
// over what their deadlines and their rip take, for a sanitized build on
// two busy cores.
// clang-format off
const CommandRow rips[] = {
    {.name = "CommandTrack2", .lines = 5, .decided = BY_ITSELF},
    // Over by itself 1.5 s into the rip, with no SIGKILL.
    {.name = "CommandFullSpeed", .track = 1, .pace = full, .ends_in = 6, .decided = BY_ITSELF},
    {.name = "CommandTrackNotOnTheDisc", .track = 3, .pace = full,
        .status = -1, .says = "status ", .words = ": Track #3 does not exist.\n", .lines = -1, .decided = BY_ITSELF},
    // As a toolkit starts it, with pipes on 0, 1 and 2 (and /dev/null on
    // 0), or from a thread that ends: the program's bytes, unchanged.
    {.name = "CommandPipes", .track = 1, .pace = full, .launch = pipes, .program = Program::teed, .decided = BY_ITSELF},
    {.name = "CommandPipesStdinNull", .track = 1, .pace = full, .launch = Launch::pipes_stdin_null,
        .program = Program::teed, .decided = BY_ITSELF},
    {.name = "CommandFromAThreadThatEnds", .track = 1, .pace = full, .launch = Launch::thread,
        .program = Program::teed, .decided = BY_ITSELF},
    // Started by a launcher or a service with a standard descriptor
    // closed, the command still gives its children the ones it means;
    // without standard output the lines go nowhere, but are counted.
    {.name = "CommandStdinClosed", .track = 1, .pace = full, .closed = 0, .decided = BY_ITSELF},
    {.name = "CommandStdoutClosed", .track = 1, .pace = full, .closed = 1, .program = Program::teed, .decided = BY_ITSELF},
    {.name = "CommandStderrClosed", .track = 1, .pace = full, .closed = 2, .decided = BY_ITSELF},
    // A cancel, after the first line.
    {.name = "CommandSigint", .event = mid_rip, .signal = SIGINT,
        .status = 130, .says = "stopped", .words = CANCELLED(2), .ends_in = 1, .decided = AT_A_CANCEL},
    {.name = "CommandSigterm", .event = mid_rip, .signal = SIGTERM,
        .status = 143, .says = "stopped", .words = CANCELLED(15), .ends_in = 1, .decided = AT_A_CANCEL},
    {.name = "CommandSighup", .event = mid_rip, .signal = SIGHUP,
        .status = 129, .says = "stopped", .words = CANCELLED(1), .ends_in = 1, .decided = AT_A_CANCEL},
    // Ctrl-C at the command's terminal reaches the command alone, which
    // ends the ripper.
    {.name = "CommandCtrlC", .launch = Launch::own_group, .event = mid_rip, .signal = SIGINT,
        .status = 130, .says = "stopped", .words = CANCELLED(2), .ends_in = 1, .decided = AT_A_CANCEL},
    // Its reader gone, the command cancels the rip: the reader closed
    // its pipe, or was killed.
    {.name = "CommandReaderGone", .event = Event::reader_gone, .status = 141, .says = "stopped",
        .words = "; cancelled: standard output's reader went away\n", .lines = 0, .ends_in = 1, .decided = AT_A_CANCEL},
    {.name = "CommandStarterKilled", .launch = pipes, .event = mid_rip, .signal = SIGKILL,
        .status = 137, .says = nullptr, .lines = 0, .left_within = 1, .decided = AT_A_CANCEL},
    // The command itself killed, during the rip and after it.
    {.name = "CommandKilled", .event = mid_rip, .signal = SIGKILL,
        .status = 137, .says = nullptr, .lines = 0},
    {.name = "CommandKilledAfterTheRip", .track = 1, .pace = full, .event = Event::after_rip,
        .signal = SIGKILL, .status = 137, .says = nullptr, .lines = 0},
    // As a desktop program, which has set the locale from the
    // environment: the lines are read all the same.
    {.name = "CommandCommaLocale", .track = 1, .pace = full, .launch = Launch::comma_locale, .decided = BY_ITSELF},
    // A ripper deaf to SIGTERM, cancelled a second into the rip: SIGKILL
    // after the three seconds, or at a second signal.
    {.name = "DeafRipperSigint", .wrap = Wrap::deaf, .event = early, .signal = SIGINT,
        .status = 130, .says = "stopped", .words = CANCELLED(2), .lines = 0, .ends_in = 6, .decided = DEAF_RIPPER},
    {.name = "DeafRipperSigterm", .wrap = Wrap::deaf, .event = early, .signal = SIGTERM,
        .status = 143, .says = "stopped", .words = CANCELLED(15), .lines = 0, .ends_in = 6, .decided = DEAF_RIPPER},
    {.name = "DeafRipperSighup", .wrap = Wrap::deaf, .event = early, .signal = SIGHUP,
        .status = 129, .says = "stopped", .words = CANCELLED(1), .lines = 0, .ends_in = 6, .decided = DEAF_RIPPER},
    {.name = "DeafRipperSecondSignal", .wrap = Wrap::deaf, .event = Event::second_signal, .signal = SIGINT,
        .status = 143, .says = "stopped", .words = CANCELLED(15), .lines = 0, .ends_in = 1, .decided = "TERM ripper, TERM program, KILL ripper"},
    {.name = "DeafRipperReaderGone", .wrap = Wrap::deaf, .event = Event::reader_gone, .status = 141,
        .says = "stopped", .words = "; cancelled: standard output's reader went away\n",
        .lines = 0, .ends_in = 6, .decided = DEAF_RIPPER},
    // Started by a program that takes its signals through signalfd or
    // sigwait, as a shell starts a command in the background, or by one
    // that never waits for its children.
    {.name = "CommandSignalsBlocked", .track = 1, .pace = full, .launch = Launch::signals_blocked, .decided = BY_ITSELF},
    {.name = "CommandSignalsBlockedSigterm", .launch = Launch::signals_blocked, .event = early,
        .signal = SIGTERM, .status = 143, .says = "stopped", .words = CANCELLED(15), .lines = 0, .ends_in = 1, .decided = AT_A_CANCEL},
    {.name = "CommandSigintIgnored", .track = 1, .pace = full, .launch = Launch::sigint_ignored, .decided = BY_ITSELF},
    {.name = "CommandSigintIgnoredSigint", .ripper = Ripper::stand_in,
        .stand_in = "sleep 2; cat '" SAMPLE_DIR "/track2.display'", .launch = Launch::sigint_ignored,
        .event = early, .signal = SIGINT, .last = 0.98, .decided = BY_ITSELF},
    {.name = "CommandSigintIgnoredSigterm", .launch = Launch::sigint_ignored, .event = early,
        .signal = SIGTERM, .status = 143, .says = "stopped", .words = CANCELLED(15), .lines = 0, .ends_in = 1, .decided = AT_A_CANCEL},
    {.name = "CommandSigchldIgnored", .track = 1, .pace = full, .launch = Launch::sigchld_ignored, .ends_in = 5, .decided = BY_ITSELF},
    {.name = "CommandSighupIgnored", .track = 1, .pace = full, .launch = Launch::sighup_ignored, .decided = BY_ITSELF},
    // The last signal too is at its default in the children.
    {.name = "CommandSigrtmaxIgnored", .track = 1, .pace = full, .launch = Launch::rtmax_ignored, .decided = BY_ITSELF},
    // Out of descriptors: it says which call failed, with a status of its
    // own, and leaves nothing running. Past 0, 1 and 2, its signalfd
    // takes 3, the terminal 4 and 5, the program's input 6 and 7, its
    // lines 8 and 9, its standard error 10 and 11, the exec-error pipe of
    // the program's start 12 and 13, and its guard's pipe 14 and 15.
    {.name = "CommandNoDescriptorForTheTerminal", .ripper = Ripper::stand_in, .stand_in = "sleep 60",
        .launch = Launch::few_descriptors, .descriptors = 4, .status = 125, .says = nullptr,
        .words = "Tambelo_plugin-cdparanoia-rip: openpty: Too many open files\n", .lines = -1, .ends_in = 1},
    {.name = "CommandNoDescriptorForTheInput", .ripper = Ripper::stand_in, .stand_in = "sleep 60",
        .launch = Launch::few_descriptors, .descriptors = 6, .status = 125, .says = nullptr,
        .words = "Tambelo_plugin-cdparanoia-rip: pipe: Too many open files\n", .lines = -1, .ends_in = 1},
    {.name = "CommandNoDescriptorForTheLines", .ripper = Ripper::stand_in, .stand_in = "sleep 60",
        .launch = Launch::few_descriptors, .descriptors = 8, .status = 125, .says = nullptr,
        .words = "Tambelo_plugin-cdparanoia-rip: pipe: Too many open files\n", .lines = -1, .ends_in = 1},
    {.name = "CommandNoDescriptorForTheProgramsStandardError", .ripper = Ripper::stand_in, .stand_in = "sleep 60",
        .launch = Launch::few_descriptors, .descriptors = 10, .status = 125, .says = nullptr,
        .words = "Tambelo_plugin-cdparanoia-rip: pipe: Too many open files\n", .lines = -1, .ends_in = 1},
    {.name = "CommandNoDescriptorToStartTheProgram", .ripper = Ripper::stand_in, .stand_in = "sleep 60",
        .launch = Launch::few_descriptors, .descriptors = 12, .status = 125, .says = nullptr,
        .words = "Tambelo_plugin-cdparanoia-rip: pipe: Too many open files\n", .lines = -1, .ends_in = 1},
    {.name = "CommandNoDescriptorForTheProgramsGuard", .ripper = Ripper::stand_in, .stand_in = "sleep 60",
        .launch = Launch::few_descriptors, .descriptors = 14, .status = 125, .says = nullptr,
        .words = "Tambelo_plugin-cdparanoia-rip: pipe: Too many open files\n", .lines = -1, .ends_in = 1},
    // With no --program, the program installed beside the command.
    {.name = "CommandFindsTheProgramBesideIt", .track = 1, .pace = full, .program = Program::beside},
    {.name = "CommandFindsTheProgramBesideTheSymlinksTarget", .track = 1, .pace = full,
        .program = Program::beside_the_symlinks_target},
    {.name = "CommandWithNoProgramBesideIt", .ripper = Ripper::stand_in, .stand_in = "sleep 60",
        .program = Program::beside_none, .status = 127, .says = nullptr,
        .words = "Tambelo_plugin-cdparanoia-rip: $DIR/alone/Tambelo_plugin-cdparanoia: No such file or directory\n",
        .lines = -1, .ends_in = 1},
    // A failed ripper's words whose first byte is no ASCII: shown all
    // the same.
    {.name = "RipperWordsInGerman", .ripper = Ripper::stand_in,
        .stand_in = "printf '\\303\\234berall kaputt\\n'; exit 2", .status = 2,
        .says = "status 2", .words = ": \xc3\x9c" "berall kaputt\n", .lines = -1, .decided = BY_ITSELF},
    // A failed ripper's words that would set the window's title, clear
    // the screen and ring the bell, and a byte that is no UTF-8: shown
    // escaped, so that standard error holds text alone.
    {.name = "RipperWordsEscaped", .ripper = Ripper::stand_in,
        .stand_in = "printf '\\033]0;owned\\007\\033[2Jread error \\377\\n'; exit 2", .status = 2,
        .says = "status 2", .words = ": \\033]0;owned\\007\\033[2Jread error \\377\n", .lines = -1,
        .decided = BY_ITSELF},
    // The ripper ended by a signal of no one's: its status as a shell's.
    {.name = "RipperKilled", .ripper = Ripper::stand_in,
        .stand_in = "cat '" SAMPLE_DIR "/track2.display'; kill -KILL $$",
        .status = 137, .says = "status 137", .last = 0.98, .decided = BY_ITSELF},
    // The program ends before the rip is over: the command ends the
    // ripper and says so, with a status of its own.
    {.name = "ProgramExitsAtOnce", .program = Program::exits_at_once, .status = 125,
        .says = "stopped", .words = "; the program ended by itself with status 1\n", .lines = -1,
        .ends_in = 2, .decided = "program ends, TERM ripper, TERM program"},
    // Stand-ins for the ripper.
    {.name = "BeforeTheStretch", .ripper = Ripper::stand_in, .stand_in = before_the_stretch,
        .last = -1, .decided = BY_ITSELF},
    {.name = "RecordingAtOnce", .ripper = Ripper::stand_in,
        .stand_in = "cat '" SAMPLE_DIR "/track2.display'; exit 3",
        .status = 3, .says = "status 3", .last = 0.98, .decided = BY_ITSELF},
    {.name = "ProgramNeverReads", .ripper = Ripper::stand_in,
        .stand_in = "cat '" SAMPLE_DIR "/track2.display'", .program = Program::never_reads,
        .says = "status 0", .lines = -1, .ends_in = 13, .decided = "ripper ends, 10 s, TERM program"},
    {.name = "ProgramNotFound", .ripper = Ripper::stand_in, .stand_in = "sleep 60",
        .program = Program::missing, .status = 127, .says = nullptr,
        .words = "Tambelo_plugin-cdparanoia-rip: $DIR/no-such-program: No such file or directory\n",
        .lines = -1, .ends_in = 1},
    {.name = "ProgramNotExecutable", .ripper = Ripper::stand_in, .stand_in = "sleep 60",
        .program = Program::not_executable, .status = 126, .says = nullptr,
        .words = "Tambelo_plugin-cdparanoia-rip: $DIR/not-executable: Permission denied\n",
        .lines = -1, .ends_in = 1},
    {.name = "RipperNotFound", .ripper = Ripper::missing, .status = 127, .says = nullptr,
        .words = "Tambelo_plugin-cdparanoia-rip: $DIR/no-such-ripper: No such file or directory\n",
        .lines = -1, .ends_in = 1, .decided = "TERM program"},
    // 100 KB of the ripper's words: over within the give-up of 10 s
    // after the ripper's exit, with the line of what it painted after
    // them.
    {.name = "TextThenUpdates", .ripper = Ripper::stand_in, .stand_in = text_then_updates,
        .last = 0.485833, .ends_in = 10, .decided = BY_ITSELF},
    // The held bytes reach the program as it reads, though the ripper
    // paints nothing more: the updates' line comes long before its exit.
    {.name = "BurstThenSilence", .ripper = Ripper::stand_in, .stand_in = burst_then_silence,
        .event = Event::line_soon, .flood_for = 5, .last = 0.485833, .decided = BY_ITSELF},
    {.name = "Flood", .ripper = Ripper::stand_in, .stand_in = flood, .event = mid_rip,
        .signal = SIGTERM, .flood_for = 3, .status = 143, .says = "stopped",
        .words = CANCELLED(15), .ends_in = 1},
    // A program that floods, and a reader that stops reading: closed,
    // it is all over within the cancel's bound; the command cancelled,
    // it ends half a second after the SIGKILL's deadline, when what
    // standard output could not take is dropped. The command sleeps
    // meanwhile.
    {.name = "FloodUnreadThenClosed", .ripper = Ripper::stand_in, .stand_in = "sleep 60",
        .program = Program::floods, .event = Event::stall_then_close, .flood_for = 2,
        .status = 141, .says = "stopped", .words = "; cancelled: standard output's reader went away\n",
        .ends_in = 2, .cpu_under = 0.5, .lines_aside = true, .decided = AT_A_CANCEL},
    {.name = "FloodUnreadThenSigterm", .ripper = Ripper::stand_in, .stand_in = "sleep 60",
        .program = Program::floods, .event = Event::stall_then_signal, .signal = SIGTERM,
        .flood_for = 2, .status = 143, .says = "stopped", .words = CANCELLED(15),
        .ends_in = 6, .cpu_under = 0.5, .lines_aside = true, .decided = "TERM ripper, TERM program, 3.5 s, command ends"},
    // A burst of lines that standard output cannot take at once, then
    // nothing: the rest follows as the reader reads.
    {.name = "BurstUnreadThenRead", .ripper = Ripper::stand_in, .stand_in = "sleep 60",
        .program = Program::bursts, .event = Event::stall_then_read, .signal = SIGTERM,
        .flood_for = 1, .status = 143, .says = "stopped", .words = CANCELLED(15), .ends_in = 1,
        .lines_aside = true, .decided = AT_A_CANCEL},
    // Every line that the program wrote reaches a reader that reads,
    // however slowly: a rip that ends by itself waits for it past every
    // deadline of its end, and counts what it passed on. A one-page
    // standard output, and a full pipe, left unread across the end.
    {.name = "BurstStalledAcrossTheEndOnePage", .ripper = Ripper::stand_in,
        .stand_in = "cat '" SAMPLE_DIR "/track2.display'", .program = Program::bursts,
        .event = Event::stall_across_end, .flood_for = 8, .lines = 1000, .last = 0.5, .ends_in = 5,
        .burst = 1000, .one_page = true, .decided = "ripper ends, program ends, TERM program"},
    {.name = "BurstStalledAcrossTheEnd", .ripper = Ripper::stand_in,
        .stand_in = "cat '" SAMPLE_DIR "/track2.display'", .program = Program::bursts,
        .event = Event::stall_across_end, .flood_for = 8, .lines = 2500, .last = 0.5, .ends_in = 5,
        .burst = 2500, .decided = "ripper ends, program ends, TERM program"},
    // A burst that fits in standard output's pipe and what the command
    // holds: the program's pipe ends while lines wait for the reader,
    // who comes back after the rip is over.
    {.name = "BurstHeldAtTheEnd", .ripper = Ripper::stand_in,
        .stand_in = "cat '" SAMPLE_DIR "/track2.display'", .program = Program::bursts,
        .event = Event::stall_across_end, .flood_for = 8, .lines = 1500, .last = 0.5, .ends_in = 5,
        .burst = 1500, .decided = "ripper ends, program ends, TERM program"},
    // Lines of 32 bytes, so that what the command holds for standard
    // output is whole lines when the end's deadlines pass: the rest, in
    // the program's pipe, still follows.
    {.name = "BurstOfWholeHoldsStalledAcrossTheEnd", .ripper = Ripper::stand_in,
        .stand_in = "cat '" SAMPLE_DIR "/track2.display'", .program = Program::bursts,
        .event = Event::stall_across_end, .flood_for = 8, .lines = 3000, .last = 0.5, .ends_in = 5,
        .burst = 3000, .bar = 16, .decided = "ripper ends, program ends, TERM program"},
    // A burst that standard output, never read, cannot take, then a
    // cancel: the program's group is over before the SIGKILL, and its
    // pipes at their end; the lines held wait for the reader only as
    // long as the cancel's bound.
    {.name = "BurstUnreadThenSigtermOverBeforeTheKill", .ripper = Ripper::stand_in, .stand_in = "sleep 60",
        .program = Program::bursts, .event = Event::stall_then_signal, .signal = SIGTERM,
        .flood_for = 2, .status = 143, .says = "stopped", .words = CANCELLED(15), .ends_in = 6,
        .lines_aside = true, .burst = 1470, .decided = "TERM ripper, TERM program, 3.5 s, command ends"},
    // One never read: the command waits for it, asleep, and a cancel
    // ends it at once.
    {.name = "BurstNeverReadThenSigterm", .ripper = Ripper::stand_in,
        .stand_in = "cat '" SAMPLE_DIR "/track2.display'", .program = Program::bursts,
        .event = Event::stall_then_signal, .signal = SIGTERM, .flood_for = 8, .status = 0,
        .says = "status 0", .words = CANCELLED(15), .ends_in = 1, .cpu_under = 0.5,
        .lines_aside = true, .burst = 2500, .decided = "ripper ends, program ends, TERM program"},
    // A standard output that refuses lines for another reason than its
    // reader's end: a failure of the command's, said, and the rip ended.
    {.name = "CommandStdoutFull", .ripper = Ripper::stand_in,
        .stand_in = "cat '" SAMPLE_DIR "/track2.display'; exec sleep 60",
        .launch = Launch::stdout_full, .status = 125, .says = "stopped",
        .words = "Tambelo_plugin-cdparanoia-rip: standard output: No space left on device\n",
        .lines = -1, .ends_in = 5, .decided = AT_A_CANCEL},
    // A flood from a program deaf to SIGTERM, a slow reader and a cancel:
    // standard output ends with a whole line.
    // A second signal while standard output is unread: SIGKILL at once,
    // and the end half a second later, not at the first signal's bound.
    {.name = "DeafFloodUnreadTwoSignals", .ripper = Ripper::stand_in, .stand_in = "sleep 60",
        .program = Program::deaf_flood, .event = Event::second_signal, .signal = SIGTERM,
        .status = 143, .says = "stopped", .words = CANCELLED(15), .ends_in = 1.5, .cpu_under = 0.5,
        .lines_aside = true},
    {.name = "DeafFloodSlowReaderSigterm", .ripper = Ripper::stand_in,
        .stand_in = "cat '" SAMPLE_DIR "/track2.display'; exec sleep 60",
        .program = Program::deaf_flood, .event = Event::slow_reader, .signal = SIGTERM,
        .flood_for = 2, .status = 143, .says = "stopped", .words = CANCELLED(15), .ends_in = 5,
        .lines_aside = true, .decided = "TERM ripper, TERM program, 3 s, KILL program"},
    // The program's own words reach standard error through the command,
    // before the status line.
    {.name = "ProgramSaysWords", .track = 1, .pace = full, .program = Program::says_words,
        .words = "words of the program\nTambelo_plugin-cdparanoia-rip: ripper status 0", .decided = BY_ITSELF},
    // A failed ripper's last words without their line feed.
    {.name = "RipperWordsWithoutALineFeed", .ripper = Ripper::stand_in,
        .stand_in = "printf 'Track #3 does not exist'; exit 1", .status = 1, .says = "status 1",
        .words = ": Track #3 does not exist\nTambelo_plugin-cdparanoia-rip: ripper status 1",
        .lines = -1, .decided = BY_ITSELF},
    // A program's wrapper that leaves a child in a session of its own,
    // holding the program's output and words: the front end's pipes end
    // with the command, as a front end that reads both to their end needs.
    {.name = "ProgramWrapperLeavesAChild", .track = 1, .pace = full, .launch = Launch::pipes,
        .program = Program::wrapped_leaving, .ends_in = 6, .decided = BY_ITSELF},
    // A program under a wrapper that runs it as its child, maybe with a
    // child of its own holding its output: the program's group ends.
    {.name = "ProgramWrapped", .track = 1, .pace = full, .program = Program::wrapped, .ends_in = 6, .decided = BY_ITSELF},
    {.name = "ProgramWrappedWithAChild", .track = 1, .pace = full,
        .program = Program::wrapped_with_child, .ends_in = 6, .decided = BY_ITSELF},
    // Cancelled mid-rip, with a stand-in that paints the recording and
    // rips on: the program's wrapper is what the rows are about. The
    // program may end a moment after its wrapper, an orphan that the
    // command reaps: its end wakes the command, which ends at once, with
    // no SIGKILL.
    {.name = "ProgramWrappedSigterm", .ripper = Ripper::stand_in,
        .stand_in = "cat '" SAMPLE_DIR "/track2.display'; exec sleep 60", .program = Program::wrapped,
        .event = mid_rip, .signal = SIGTERM, .status = 143, .says = "stopped",
        .words = CANCELLED(15), .ends_in = 1, .decided = AT_A_CANCEL},
    {.name = "ProgramWrappedWithAChildSigterm", .ripper = Ripper::stand_in,
        .stand_in = "cat '" SAMPLE_DIR "/track2.display'; exec sleep 60",
        .program = Program::wrapped_with_child, .event = mid_rip, .signal = SIGTERM, .status = 143,
        .says = "stopped", .words = CANCELLED(15), .ends_in = 1, .decided = AT_A_CANCEL},
    // A wrapper, of the program or of the ripper, whose child outlives
    // the group's SIGTERM by 0.4 s and holds no pipe: the command ends
    // as that child ends, under an init that reaps by waiting or one that
    // never reaps, long before the SIGKILL that it would send 3 s after
    // the SIGTERM. On a cancel, and on a rip that ends by itself.
    {.name = "ProgramWrapperLingersSigterm", .ripper = Ripper::stand_in,
        .stand_in = "cat '" SAMPLE_DIR "/track2.display'; exec sleep 60",
        .program = Program::wrapped_lingering, .event = mid_rip, .signal = SIGTERM, .status = 143,
        .says = "stopped", .words = CANCELLED(15), .ends_in = 2.5, .not_before = 0.35,
        .note = "linger.end", .note_within = 1.5, .decided = AT_A_CANCEL},
    {.name = "ProgramWrapperLingersSigtermNeverReaped", .ripper = Ripper::stand_in,
        .stand_in = "cat '" SAMPLE_DIR "/track2.display'; exec sleep 60",
        .program = Program::wrapped_lingering, .event = mid_rip, .signal = SIGTERM, .status = 143,
        .says = "stopped", .words = CANCELLED(15), .ends_in = 2.5, .not_before = 0.35,
        .init = Init::never_reaps, .note = "linger.end", .note_within = 1.5, .decided = AT_A_CANCEL},
    {.name = "RipperWrapperLingersSigterm", .ripper = Ripper::stand_in,
        .stand_in = LINGER "cat '" SAMPLE_DIR "/track2.display'; exec sleep 60", .event = mid_rip,
        .signal = SIGTERM, .status = 143, .says = "stopped", .words = CANCELLED(15),
        .ends_in = 2.5, .not_before = 0.35, .note = "linger.end", .note_within = 1.5, .decided = AT_A_CANCEL},
    {.name = "RipperWrapperLingersSigtermNeverReaped", .ripper = Ripper::stand_in,
        .stand_in = LINGER "cat '" SAMPLE_DIR "/track2.display'; exec sleep 60", .event = mid_rip,
        .signal = SIGTERM, .status = 143, .says = "stopped", .words = CANCELLED(15),
        .ends_in = 2.5, .not_before = 0.35, .init = Init::never_reaps, .note = "linger.end",
        .note_within = 1.5, .decided = AT_A_CANCEL},
    {.name = "ProgramWrapperLingers", .track = 1, .pace = full, .program = Program::wrapped_lingering,
        .ends_in = 10, .note = "linger.end", .note_within = 1.5, .decided = BY_ITSELF},
    {.name = "ProgramWrapperLingersNeverReaped", .track = 1, .pace = full,
        .program = Program::wrapped_lingering, .ends_in = 10, .init = Init::never_reaps,
        .note = "linger.end", .note_within = 1.5, .decided = BY_ITSELF},
    {.name = "RipperWrapperLingers", .track = 1, .pace = full, .wrap = Wrap::lingering, .ends_in = 10,
        .note = "linger.end", .note_within = 1.5, .decided = LINGERING_RIPPER},
    {.name = "RipperWrapperLingersNeverReaped", .track = 1, .pace = full, .wrap = Wrap::lingering,
        .ends_in = 10, .init = Init::never_reaps, .note = "linger.end", .note_within = 1.5, .decided = LINGERING_RIPPER},
    // Two ends in one wake-up of the command's, which was stopped: the
    // program's end is taken first, so that it is the failure it would
    // be on its own (125); a ripper that failed before a cancel keeps its
    // status and its words, and the cancel is carried out in the same
    // wake-up, not two polls (1 s) later.
    {.name = "TwoEndsInOneWakeUp", .ripper = Ripper::stand_in,
        .stand_in = "while [ ! -e \"$ROW_DIR/go-ripper\" ]; do sleep 0.02; done; exit 0",
        .program = Program::exits_on_go, .event = Event::ends_while_stopped, .status = 125,
        .says = "status 0", .words = "; the program ended by itself with status 1\n", .lines = -1,
        .ends_in = 2},
    {.name = "AFailedEndAndACancelInOneWakeUp", .ripper = Ripper::stand_in,
        .stand_in = "while [ ! -e \"$ROW_DIR/go-ripper\" ]; do sleep 0.02; done; "
                    "echo 'Track #3 does not exist.'; exit 1",
        .event = Event::ends_while_stopped, .signal = SIGTERM, .status = 143, .says = "status 1",
        .words = ": Track #3 does not exist.\nTambelo_plugin-cdparanoia-rip: ripper status 1, 0 "
                 "lines; cancelled by signal 15\n",
        .lines = -1, .ends_in = 0.8},
    // A ripper that paints the recording's last 6000 bytes and exits
    // while the command is stopped: its group's end comes in the same
    // wake-up as more display than one read takes, which is read whole all
    // the same. A terminal that nobody reads holds that much, not always
    // the whole recording: then the ripper waits in its write.
    {.name = "RecordingInOneWakeUp", .ripper = Ripper::stand_in,
        .stand_in = "while [ ! -e \"$ROW_DIR/go-ripper\" ]; do sleep 0.02; done; "
                    "tail -c 6000 '" SAMPLE_DIR "/track2.display'; exit 3",
        .event = Event::ends_while_stopped, .status = 3, .says = "status 3", .last = 0.98,
        .ends_in = 5},
    // A ripper that lets go of its terminal and works on for 3 s: no
    // hang-up; the command waits for it, and its status is its own.
    {.name = "RipperLetsGoOfItsTerminal", .ripper = Ripper::stand_in,
        .stand_in = "cat '" SAMPLE_DIR "/track2.display'; exec >\"$ROW_DIR/log\" 2>&1 </dev/null; "
                    "sleep 3; touch \"$ROW_DIR/work.done\"",
        .last = 0.98, .ends_in = 8, .not_before = 3, .note = "work.done", .note_within = 2, .decided = BY_ITSELF},
    // A program deaf to the SIGTERM at the rip's end, and a cancel before
    // its SIGKILL is due: SIGKILL then, not later.
    {.name = "DeafProgramCancelledAtTheEnd", .ripper = Ripper::stand_in,
        .stand_in = "cat '" SAMPLE_DIR "/track2.display'", .program = Program::deaf,
        .event = Event::after_stop, .signal = SIGTERM, .status = 0, .says = "status 0",
        .words = CANCELLED(15), .last = 0.98, .ends_in = 1, .cpu_under = 0.5, .decided = "ripper ends, 1 s, TERM program, KILL program"},
    // A cancel after the ripper's own exit 0, while the program reads
    // the rest of the display: the WAV is whole, and the status says so.
    {.name = "CancelledAfterTheRipperEnds", .ripper = Ripper::stand_in,
        .stand_in = "cat '" SAMPLE_DIR "/track2.display'", .event = Event::after_rip, .signal = SIGTERM,
        .status = 0, .says = "status 0", .words = CANCELLED(15), .lines = 0, .ends_in = 1},
    // A program that leaves a line cut at its end: the lines before it go
    // out, the cut one never does, and nothing spins; bars that a zero
    // byte cut short, an odd number of them last, each go out as the
    // program wrote it, counted. The empty bar and the 14-byte one after
    // it put a frame's end where a 30-byte bar would end.
    {.name = "ProgramLeavesALineCut", .ripper = Ripper::stand_in, .stand_in = "sleep 1",
        .program = Program::writes_out_and_cut, .last = -1, .ends_in = 5, .cpu_under = 0.1,
        .out = "[P 0.100000 \"==============================\"]\n",
        .decided = BY_ITSELF},
    {.name = "ProgramWritesShortBars", .ripper = Ripper::stand_in, .stand_in = "sleep 1",
        .program = Program::writes_out, .last = -1, .ends_in = 5, .cpu_under = 0.1,
        .out = "[P 0.100000 \"==============================\"]\n[P 0.200000 \"\"]\n"
               "[P 0.300000 \"==============\"]\n[P 0.400000 \"==============================\"]\n"
               "[P 0.500000 \"=>=\"]\n",
        .decided = BY_ITSELF},
    {.name = "ProgramLeavesShortBarsCut", .ripper = Ripper::stand_in, .stand_in = "sleep 1",
        .program = Program::writes_out_and_cut, .last = -1, .ends_in = 5, .cpu_under = 0.1,
        .out = "[P 0.200000 \"\"]\n[P 0.300000 \"==============\"]\n[P 0.500000 \"=>=\"]\n",
        .decided = BY_ITSELF},
    // Standard error full and never read, and a cancel: no write waits
    // for it; what it has not taken by the cancel's bound is given up.
    {.name = "StderrFullSigterm", .ripper = Ripper::stand_in, .stand_in = "sleep 60",
        .launch = Launch::stderr_unread, .program = Program::says_much, .event = early,
        .signal = SIGTERM, .status = 143, .says = nullptr, .lines = -1, .ends_in = 6,
        .decided = AT_A_CANCEL},
    // A front end that is a subreaper and waits for its own child alone:
    // nothing of the command's is left to it, alive or a zombie, however
    // the rip ends, under either init.
    {.name = "SubreaperFrontEnd", .ripper = Ripper::stand_in,
        .stand_in = "cat '" SAMPLE_DIR "/track2.display'", .launch = Launch::subreaper, .last = 0.98},
    {.name = "SubreaperFrontEndNeverReaped", .ripper = Ripper::stand_in,
        .stand_in = "cat '" SAMPLE_DIR "/track2.display'", .launch = Launch::subreaper, .last = 0.98,
        .init = Init::never_reaps},
    // A program that is not there: its failed child reaped, its guard
    // too, before the command's 127.
    {.name = "SubreaperFrontEndProgramNotFound", .ripper = Ripper::stand_in, .stand_in = "sleep 60",
        .launch = Launch::subreaper, .program = Program::missing, .status = 127, .says = nullptr,
        .words = "Tambelo_plugin-cdparanoia-rip: $DIR/no-such-program: No such file or directory\n",
        .lines = -1, .ends_in = 1, .init = Init::never_reaps},
    {.name = "SubreaperFrontEndSigterm", .ripper = Ripper::stand_in,
        .stand_in = "cat '" SAMPLE_DIR "/track2.display'; exec sleep 60", .launch = Launch::subreaper,
        .event = mid_rip, .signal = SIGTERM, .status = 143, .says = "stopped", .words = CANCELLED(15),
        .ends_in = 1},
    {.name = "SubreaperFrontEndSigtermNeverReaped", .ripper = Ripper::stand_in,
        .stand_in = "cat '" SAMPLE_DIR "/track2.display'; exec sleep 60", .launch = Launch::subreaper,
        .event = mid_rip, .signal = SIGTERM, .status = 143, .says = "stopped", .words = CANCELLED(15),
        .ends_in = 1, .init = Init::never_reaps},
    {.name = "SubreaperFrontEndReaderGone", .ripper = Ripper::stand_in,
        .stand_in = "cat '" SAMPLE_DIR "/track2.display'; exec sleep 60", .launch = Launch::subreaper,
        .event = Event::reader_gone, .status = 141, .says = "stopped",
        .words = "; cancelled: standard output's reader went away\n", .lines = 0, .ends_in = 1},
    {.name = "SubreaperFrontEndReaderGoneNeverReaped", .ripper = Ripper::stand_in,
        .stand_in = "cat '" SAMPLE_DIR "/track2.display'; exec sleep 60", .launch = Launch::subreaper,
        .event = Event::reader_gone, .status = 141, .says = "stopped",
        .words = "; cancelled: standard output's reader went away\n", .lines = 0, .ends_in = 1,
        .init = Init::never_reaps},
    // A daemon that a ripper's wrapper leaves on the terminal, outside
    // both groups: the rip ends as it would without it, the terminal read
    // to what waits once the ripper's group is over.
    {.name = "DaemonOnTheRippersTerminal", .ripper = Ripper::stand_in,
        .stand_in = "setsid -f $NOTE_LEFT sleep 20 </dev/null; "
                    "cat '" SAMPLE_DIR "/track2.display'",
        .last = 0.98, .ends_in = 5, .decided = BY_ITSELF},
    // A member of the ripper's group whose parent has left the group:
    // reaped by that parent, which sends the command no SIGCHLD, or never
    // reaped, a zombie in the group. Either way the group is over at the
    // member's end, seen within 0.2 s (the command's end comes two polls
    // after it), and no group of zombies is signalled.
    {.name = "MemberReapedOutsideTheGroup", .ripper = Ripper::stand_in,
        .stand_in = "trap '' HUP; python3 '" TESTS_DIR "/leaves_a_member.py' reaps \"$ROW_DIR\" $NOTE_LEFT & "
                    "exit 0",
        .lines = -1, .ends_in = 5, .note = "member.end", .over_within = 0.2, .decided = BY_ITSELF},
    {.name = "MemberReapedOutsideTheGroupNeverReaped", .ripper = Ripper::stand_in,
        .stand_in = "trap '' HUP; python3 '" TESTS_DIR "/leaves_a_member.py' reaps \"$ROW_DIR\" $NOTE_LEFT & "
                    "exit 0",
        .lines = -1, .ends_in = 5, .init = Init::never_reaps, .note = "member.end", .over_within = 0.2,
        .decided = BY_ITSELF},
    {.name = "ZombieMemberInTheGroup", .ripper = Ripper::stand_in,
        .stand_in = "trap '' HUP; python3 '" TESTS_DIR "/leaves_a_member.py' never \"$ROW_DIR\" $NOTE_LEFT & "
                    "exit 0",
        .lines = -1, .ends_in = 5, .note = "member.end", .over_within = 0.2, .decided = BY_ITSELF},
    // More members after their leader than the command lists at once (a
    // children list over 4 KiB): each counts as alive while kill(2)
    // finds it, and the group is over at the last one's end, not before.
    {.name = "ManyMembersAfterTheirLeader", .ripper = Ripper::stand_in,
        .stand_in = "trap '' HUP; for i in $(seq 1000); do sleep 4 & done; "
                    "(sleep 5; touch \"$ROW_DIR/member.end\") & exit 0",
        .lines = -1, .ends_in = 12, .note = "member.end", .over_within = 0.2, .decided = BY_ITSELF},
    // A member whose main thread has ended while another runs (ps shows
    // Zl) lives: the group is over at the member's end, not before.
    {.name = "ThreadsOfAMemberInTheGroup", .ripper = Ripper::stand_in,
        .stand_in = "trap '' TERM HUP; python3 '" TESTS_DIR "/leaves_a_member.py' threads \"$ROW_DIR\" $NOTE_LEFT & "
                    "exit 0",
        .lines = -1, .ends_in = 5, .note = "member.end", .over_within = 0.2,
        .decided = LINGERING_RIPPER},
    // As a user whom /proc's hidepid shows no process that is not
    // dumpable: such a member, deaf to SIGTERM, counts as alive while
    // kill(2) finds it, and the rip ends after it.
    {.name = "HiddenMemberInTheGroup", .ripper = Ripper::stand_in,
        .stand_in = "trap '' TERM HUP; python3 \"$ROW_DIR/alone/leaves_a_member.py\" undumpable \"$ROW_DIR\" "
                    "$NOTE_LEFT & exit 0",
        .launch = Launch::hidden_proc, .lines = -1, .ends_in = 6, .note = "member.end",
        .note_within = 1.5},
    // Without a /proc of its own, the program beside the command all the
    // same, not the one on PATH; and a zombie member costs what the page
    // says: SIGTERM two polls after the drain, SIGKILL 3 s later.
    {.name = "CommandFindsTheProgramBesideItWithoutProc", .ripper = Ripper::stand_in,
        .stand_in = "cat '" SAMPLE_DIR "/track2.display'", .launch = Launch::no_proc,
        .program = Program::beside, .last = 0.98, .ends_in = 5},
    {.name = "ZombieMemberInTheGroupWithoutProc", .ripper = Ripper::stand_in,
        .stand_in = "trap '' HUP; python3 '" TESTS_DIR "/leaves_a_member.py' never \"$ROW_DIR\" $NOTE_LEFT & "
                    "exit 0",
        .launch = Launch::no_proc, .lines = -1, .ends_in = 8, .not_before = 4,
        .decided = "ripper ends, 1 s, TERM ripper, TERM program, 3 s, KILL ripper"},
    // Both groups linger: the ripper's on a member deaf to SIGTERM (and to
    // the hang-up of the ripper's end, ignored before its fork), the
    // program's on one that ends half a second after it, never reaped.
    // Each group is looked at on its own schedule: the program's is over
    // within 0.2 s of its member's end, and only the ripper's gets SIGKILL.
    {.name = "BothGroupsLingerTheProgramsOverFirst", .ripper = Ripper::stand_in,
        .stand_in = "trap '' TERM HUP; (exec >/dev/null 2>&1 </dev/null; sleep 6) & "
                    "cat '" SAMPLE_DIR "/track2.display'",
        .program = Program::leaves_a_member, .last = 0.98, .ends_in = 9, .note = "member.end",
        .over_within = 0.2, .over_of_program = true,
        .decided = "ripper ends, 1 s, TERM ripper, TERM program, 3 s, KILL ripper"},
    // SIGTERM and SIGINT in one wake-up: two cancels, so SIGKILL at once
    // to a ripper deaf to the first. SIGINT is read first.
    {.name = "TwoSignalsInOneWakeUp", .ripper = Ripper::stand_in,
        .stand_in = "cat '" SAMPLE_DIR "/track2.display'; exec sleep 60", .wrap = Wrap::deaf,
        .event = Event::two_signals_while_stopped, .status = 130, .says = "stopped",
        .words = CANCELLED(2), .ends_in = 1,
        .decided = "TERM ripper, TERM program, KILL ripper, KILL program"},
    // The guards stopped: the command ends all the same, as soon as it
    // would, and leaves neither.
    {.name = "GuardsStopped", .ripper = Ripper::stand_in,
        .stand_in = "cat '" SAMPLE_DIR "/track2.display'; "
                    "while [ ! -e \"$ROW_DIR/go-ripper\" ]; do sleep 0.02; done",
        .event = Event::guards_stopped,
        .last = 0.98, .ends_in = 4, .decided = BY_ITSELF},
    // A terminal that nobody reads on standard output, or on standard
    // error: no write waits for it, and a cancel ends the rip within its
    // bound.
    {.name = "StdoutTerminalUnreadSigterm", .ripper = Ripper::stand_in, .stand_in = "sleep 60",
        .launch = Launch::stdout_terminal_unread, .program = Program::floods,
        .event = Event::stall_then_signal, .signal = SIGTERM, .flood_for = 2, .status = 143,
        .says = "stopped", .words = CANCELLED(15), .ends_in = 6, .lines_aside = true,
        .decided = "TERM ripper, TERM program, 3.5 s, command ends"},
    {.name = "StdoutNamelessTerminalUnreadSigterm", .ripper = Ripper::stand_in, .stand_in = "sleep 60",
        .launch = Launch::stdout_nameless_terminal_unread, .program = Program::floods,
        .event = Event::stall_then_signal, .signal = SIGTERM, .flood_for = 2, .status = 143,
        .says = "stopped", .words = CANCELLED(15), .ends_in = 6, .lines_aside = true,
        .decided = "TERM ripper, TERM program, 3.5 s, command ends"},
    {.name = "StdoutTerminalUnreadWithoutProcSigterm", .ripper = Ripper::stand_in, .stand_in = "sleep 60",
        .launch = Launch::stdout_terminal_unread_without_proc, .program = Program::floods,
        .event = Event::stall_then_signal, .signal = SIGTERM, .flood_for = 2, .status = 143,
        .says = "stopped", .words = CANCELLED(15), .ends_in = 6, .lines_aside = true,
        .decided = "TERM ripper, TERM program, 3.5 s, command ends"},
    {.name = "StderrTerminalUnreadSigterm", .ripper = Ripper::stand_in, .stand_in = "sleep 60",
        .launch = Launch::stderr_terminal_unread, .program = Program::says_much, .event = early,
        .signal = SIGTERM, .status = 143, .says = nullptr, .lines = -1, .ends_in = 6,
        .decided = AT_A_CANCEL},
    // close_range(2) refused, with a limit of 20,000 descriptors: each
    // child closes the few it holds, not 20,000 numbers.
    {.name = "CloseRangeRefused", .ripper = Ripper::stand_in,
        .stand_in = "cat '" SAMPLE_DIR "/track2.display'", .launch = Launch::no_close_range,
        .last = 0.98, .ends_in = 6},
    // A guard killed mid-rip: said, and the rip cancelled.
    {.name = "GuardKilled", .ripper = Ripper::stand_in,
        .stand_in = "cat '" SAMPLE_DIR "/track2.display'; exec sleep 60", .event = Event::guard_killed,
        .status = 125, .says = "stopped", .words = "; cancelled: its guard ended\n", .ends_in = 1,
        .decided = AT_A_CANCEL},
    // Too few processes for the intermediate child that starts the
    // program's guard: a failed call in the child before its exec, 125,
    // with the call named.
    {.name = "CommandFewProcesses", .ripper = Ripper::stand_in, .stand_in = "sleep 60",
        .launch = Launch::few_processes, .processes = 2, .status = 125, .says = nullptr,
        .words = "/program: fork: Resource temporarily unavailable\n", .lines = -1, .ends_in = 2},
    // No process for the program: nothing starts, and the command says so.
    {.name = "CommandFewProcessesForTheProgram", .ripper = Ripper::stand_in, .stand_in = "sleep 60",
        .launch = Launch::few_processes, .processes = 1, .status = 125, .says = nullptr,
        .words = "Tambelo_plugin-cdparanoia-rip: fork: Resource temporarily unavailable\n",
        .lines = -1, .ends_in = 2},
    // The intermediate child has started; the guard's own fork fails.
    {.name = "CommandFewProcessesForTheGuard", .ripper = Ripper::stand_in, .stand_in = "sleep 60",
        .launch = Launch::few_processes, .processes = 3, .status = 125, .says = nullptr,
        .words = "/program: fork: Resource temporarily unavailable\n", .lines = -1, .ends_in = 2},
    // A standard error full from the start, read 6 s in: a rip that ends
    // by itself waits for it, and its status line comes whole; a cancel
    // while the command waits for it gives the status line up at once,
    // with the status of a cancel, the ripper having failed.
    {.name = "StderrStalledAcrossTheEnd", .ripper = Ripper::stand_in,
        .stand_in = "cat '" SAMPLE_DIR "/track2.display'", .launch = Launch::stderr_stalled,
        .last = 0.98, .ends_in = 12},
    {.name = "StderrStalledThenSigterm", .ripper = Ripper::stand_in,
        .stand_in = "cat '" SAMPLE_DIR "/track2.display'; exit 2", .launch = Launch::stderr_stalled,
        .event = Event::program_gone, .signal = SIGTERM, .status = 143, .says = nullptr,
        .last = 0.98, .ends_in = 1},
    // Words of the program's, more than a pipe holds, before its first
    // read: passed on as they come, so that it goes on to its lines.
    {.name = "ProgramSaysMuch", .ripper = Ripper::stand_in,
        .stand_in = "cat '" SAMPLE_DIR "/track2.display'", .program = Program::says_much,
        .words = "words of the program\n", .last = 0.98, .ends_in = 5},
    // A ripper that closes its terminal a second before it exits (deaf
    // to the hangup that the master's close then gives it): the
    // program's input ends only after the ripper's end, so that a
    // program that ends there does not end before the ripper.
    {.name = "RipperClosesItsTerminalFirst", .ripper = Ripper::stand_in,
        .stand_in = "trap '' HUP; cat '" SAMPLE_DIR "/track2.display'; exec >/dev/null 2>&1; sleep 1",
        .program = Program::reads_to_the_end, .says = "status 0",
        .words = "; the program ended by itself with status 0\n", .lines = -1, .ends_in = 5,
        .not_before = 1, .decided = "ripper ends, program ends, TERM program"},
    // Standard error's reader gone before the status line: the command
    // ends with its status all the same, not by SIGPIPE.
    {.name = "CommandStderrReaderGone", .track = 1, .pace = full,
        .launch = Launch::stderr_reader_gone, .says = nullptr, .decided = BY_ITSELF},
    // A descriptor of its starter's reaches neither child.
    {.name = "CommandInheritsADescriptor", .track = 1, .pace = full,
        .launch = Launch::inherited_descriptor, .decided = BY_ITSELF},
    // The command killed while a wrapper that ignores SIGHUP runs the
    // ripper as its child: nothing of the rip is left.
    {.name = "CommandKilledWrappedRipper", .wrap = Wrap::hup_deaf, .event = mid_rip,
        .signal = SIGKILL, .status = 137, .says = nullptr, .lines = 0, .left_within = 1},
    // A sector past the stretch: the status line's percentage is clamped.
    {.name = "AfterTheStretch", .ripper = Ripper::stand_in, .stand_in = after_the_stretch,
        .last = -1, .decided = BY_ITSELF},
    // A ripper silent for 5 s: the command sleeps through it, and ends
    // the program two polls after the ripper's exit.
    {.name = "SilentFor5s", .ripper = Ripper::stand_in, .stand_in = "sleep 5",
        .launch = Launch::traced, .lines = -1, .ends_in = 9, .decided = BY_ITSELF},
    // A member that paints on the terminal 100 times in 2 s after its
    // leader has ended: the command scans /proc for it at most once a
    // recheck (and after each reap), however often it wakes up.
    {.name = "MemberPaintsAfterItsLeader", .ripper = Ripper::stand_in,
        .stand_in = "trap '' HUP; (for i in $(seq 100); do echo x; sleep 0.02; done) & exit 0",
        .launch = Launch::traced, .lines = -1, .ends_in = 9, .walks_beyond = 3},
    // Text alone, with no record: the command sees the program read it,
    // though no line comes, and ends it two polls later, long before the
    // give-up.
    {.name = "TextAlone", .ripper = Ripper::stand_in,
        .stand_in = "yes 'some words of the ripper' | head -c 1500", .lines = -1, .ends_in = 5, .decided = BY_ITSELF},
    // A ripper that leaves a child in its group, deaf to SIGTERM and to
    // the SIGHUP of its terminal's end, which keeps the terminal open:
    // the command gives up on the program 10 s after the ripper's exit,
    // waits for the group, and SIGKILLs it 3 s later, at 13.5 s.
    {.name = "DeafChildLeftBehind", .ripper = Ripper::stand_in,
        .stand_in = "(trap '' TERM HUP; exec sleep 30) & sleep 0.5", .lines = -1, .ends_in = 17,
        .left_within = 1, .decided = "ripper ends, 10 s, TERM ripper, TERM program, 3 s, KILL ripper"},
};
// clang-format on

// Whether a row waits long by design: a stand-in row that waits for a
// bound of seconds.
bool waits_long(const CommandRow &c)
{
	return c.ripper == Ripper::stand_in &&
	    (c.ends_in >= 5 || c.event == Event::line_soon);
}

bool rips_disc(const CommandRow &c)
{
	return c.ripper == Ripper::disc;
}

INSTANTIATE_TEST_SUITE_P(Disc, CommandRip,
    ::testing::ValuesIn(runs(rips, rips_disc, waits_long)),
    [](const ::testing::TestParamInfo<RipRun<CommandRow>> &info) {
	    return info.param.name;
    });

// The PID of a process of the test's namespace as the namespace of its
// children numbers it (the last of /proc's NSpid), or -1.
pid_t inner_pid(pid_t pid)
{
	const std::string status =
	    read_file("/proc/" + std::to_string(pid) + "/status");
	const size_t at = status.find("NSpid:");
	if (at == std::string::npos)
		return -1;
	const std::string line = status.substr(at, status.find('\n', at) - at);
	return static_cast<pid_t>(
	    atol(line.substr(line.rfind('\t') + 1).c_str()));
}

// Killed in its first milliseconds, as a front end may kill it at once,
// with a program under a wrapper that runs it as its child: nothing of
// the rip is left, under either init.
TEST(CommandKilled, InItsFirstMilliseconds)
{
	own_pid_namespace(Init::never_reaps);
	if (!in_own_pid_namespace())
		GTEST_SKIP()
		    << "no PID namespace of its own (root, or a user "
		       "namespace, which a chroot refuses): what "
		       "is left could not be told from others' processes";
	Disc disc(false);
	const std::string wrapper = disc.dir() + "/wrapper";
	write_script(wrapper,
	    "#!/bin/sh\n'" + filter_program() + "' \"$@\"\nexit $?\n");
	int left = 0;
	for (int us : {0, 500, 1000, 2000, 3000, 5000})
		for (int run = 0; run < 20; run++) {
			Child command(rip_command(),
			    {"--program", wrapper, "0", "100", "sleep", "60"},
			    Child::closed, Child::closed, Child::closed);
			if (us > 0)
				usleep(static_cast<useconds_t>(us));
			command.stop(SIGKILL);
			if (!namespace_empties_within(10)) {
				ADD_FAILURE()
				    << "something of the rip left after a "
				       "SIGKILL "
				    << us << " us into it";
				left++;
				// What is left would count against the next
				// run.
				return;
			}
		}
	EXPECT_EQ(0, left);
}

// The rip command, noted as dir/command, with `program` as its PROGRAM on
// the stretch from 3600 of 4800 sectors, and `ripper` after the note of
// its start as dir/ripper; standard output piped, standard input closed,
// standard error as `err` says.
std::unique_ptr<Child> start_noted_command(const std::string &dir,
    const std::string &program, const std::vector<std::string> &ripper,
    int err = Child::closed)
{
	std::vector<std::string> args = noted(dir, "command");
	args.insert(args.end(),
	    {rip_command(), "--program", program, "3600", "4800"});
	for (const std::string &a : noted(dir, "ripper"))
		args.push_back(a);
	args.insert(args.end(), ripper.begin(), ripper.end());
	return std::make_unique<Child>(args[0],
	    std::vector<std::string>(args.begin() + 1, args.end()),
	    Child::closed, Child::piped, err);
}

// A process started in the test's PID namespace with ns_last_pid at
// `last`, which forks a child in a session of its own and prints the
// child's PID; on a line of input it prints whether the child lives
// ("alive" or "ended"), and ends it.
std::unique_ptr<Child> bystander_after(pid_t last)
{
	return std::make_unique<Child>("python3",
	    std::vector<std::string>{"-c",
	        "import os, sys\n"
	        "open('/proc/sys/kernel/ns_last_pid', 'w').write(str(" +
	            std::to_string(last) +
	            "))\n"
	            "r, w = os.pipe()\n"
	            "pid = os.fork()\n"
	            "if pid == 0:\n"
	            "    os.setsid()\n"
	            "    os.write(w, b'x')\n"
	            "    os.execvp('sleep', ['sleep', '30'])\n"
	            "os.close(w)\n"
	            "os.read(r, 1)\n"
	            "print(pid, flush=True)\n"
	            "sys.stdin.readline()\n"
	            "ended = os.waitpid(pid, os.WNOHANG)\n"
	            "print('alive' if ended == (0, 0) else 'ended', "
	            "flush=True)\n"
	            "os.kill(pid, 9)\n"});
}

// A group's number is the rip's while the command lives, though the
// group be gone: a front end that kills the command after its own short
// wait, while the command waits for a program deaf to SIGTERM, leaves a
// process that asked for the gone group's number alive, whatever number
// it got.
TEST(CommandKilled, SignalsNoNumberThatIsNotTheRips)
{
	own_pid_namespace();
	if (!in_own_pid_namespace())
		GTEST_SKIP() << "no PID namespace of its own (root, or a user "
		                "namespace, which a chroot refuses), "
		                "whose next PID the test may set";
	SKIP_UNLESS_THERE(Tool::terminal, Tool::python3);
	Disc disc(false);
	const std::string &dir = disc.dir();
	setenv("ROW_DIR", dir.c_str(), 1);
	const std::string deaf = dir + "/deaf";
	write_script(deaf,
	    "#!/bin/sh\ntrap '' TERM\nexec 3<&0\n'" + filter_program() +
	        "' \"$@\" <&3 3<&- &\nwhile :; do sleep 0.1; done\n");
	// A ripper that paints nothing: the command, stopping, has nothing
	// to pass on, and waits for the program's SIGKILL.
	std::unique_ptr<Child> started = start_noted_command(dir, deaf,
	    {"sh", "-c", LINGER "exec sleep 60"});
	Child &command = *started;
	const std::string ready = dir + "/linger.ready";
	for (double end = now_seconds() + 10;
	     access(ready.c_str(), F_OK) != 0 && now_seconds() < end;
	     poll(nullptr, 0, 20))
		;
	const pid_t ripper = noted_pid(dir + "/ripper.pid");
	ASSERT_NE(-1, ripper);
	const pid_t group = inner_pid(ripper);
	kill(command.pid(), SIGTERM);
	// The ripper's group is gone 0.4 s later; the program stays.
	ASSERT_TRUE(group_ends_within(ripper, 2)) << "the ripper's group";
	ASSERT_TRUE(command.running());
	std::unique_ptr<Child> bystander = bystander_after(group - 1);
	std::string line;
	ASSERT_TRUE(bystander->read_line(&line, 10)) << "no bystander";
	printf("the gone group's number %d; the bystander got %s", group,
	    line.c_str());
	ASSERT_TRUE(command.running()) << "the command ended before its kill";
	command.stop(SIGKILL);
	// The guard kills at the command's end, then ends.
	EXPECT_TRUE(named_processes_end_within("Tambelo_plugin-", 5))
	    << "the guard is still there";
	bystander->write_input("\n");
	ASSERT_TRUE(bystander->read_line(&line, 10));
	EXPECT_EQ("alive\n", line) << "the guard killed the bystander";
	bystander->wait_or_kill(10, "the bystander");
}

// Past both groups' end, while the command waits for a reader that does
// not read, no process of the command's holds their IDs, and none
// signals them: a process that asks for one gets it, and the command's
// SIGKILL leaves it alive.
TEST(CommandKilled, TheGroupsIDsFreePastTheirEnd)
{
	own_pid_namespace();
	if (!in_own_pid_namespace())
		GTEST_SKIP() << "no PID namespace of its own (root, or a user "
		                "namespace, which a chroot refuses), "
		                "whose next PID the test may set";
	SKIP_UNLESS_THERE(Tool::terminal, Tool::python3);
	Disc disc(false);
	const std::string &dir = disc.dir();
	setenv("ROW_DIR", dir.c_str(), 1);
	const std::string burst = dir + "/burst";
	write_script(burst,
	    "#!/bin/sh\nyes '[P 0.500000 \"" + std::string(30, '=') +
	        "\"]' | head -n 2500\nexec cat >/dev/null\n");
	// Its standard output never read: the command waits on for it.
	std::unique_ptr<Child> started =
	    start_noted_command(dir, noted_program(dir, burst), {"sleep", "1"});
	Child &command = *started;
	const auto [ripper, program] = noted_children(dir);
	ASSERT_NE(-1, ripper);
	ASSERT_NE(-1, program);
	// The numbers as the rip's PID namespace gives them, while both live.
	const pid_t groups[] = {inner_pid(ripper), inner_pid(program)};
	ASSERT_NE(-1, groups[0]) << "the ripper ended too soon";
	ASSERT_NE(-1, groups[1]) << "the program ended too soon";
	ASSERT_TRUE(group_ends_within(ripper, 10)) << "the ripper's group";
	ASSERT_TRUE(group_ends_within(program, 10)) << "the program's group";
	ASSERT_TRUE(command.running()) << "the command no longer waits";
	std::vector<std::unique_ptr<Child>> bystanders;
	for (const pid_t group : groups) {
		bystanders.push_back(bystander_after(group - 1));
		std::string line;
		ASSERT_TRUE(bystanders.back()->read_line(&line, 10))
		    << "no bystander";
		printf("the ID %d, empty; the bystander got %s", group,
		    line.c_str());
		EXPECT_EQ(group, atol(line.c_str()))
		    << "an empty group's ID held while the command lives";
	}
	ASSERT_TRUE(command.running()) << "the command ended before its kill";
	command.stop(SIGKILL);
	EXPECT_TRUE(named_processes_end_within("Tambelo_plugin-", 5))
	    << "the guard is still there";
	for (const std::unique_ptr<Child> &b : bystanders) {
		b->write_input("\n");
		std::string line;
		ASSERT_TRUE(b->read_line(&line, 10));
		EXPECT_EQ("alive\n", line) << "the guard killed a bystander";
		b->wait_or_kill(10, "a bystander");
	}
}

// The guards hold nothing of the front end's or of the rip's: each holds
// one descriptor, a pipe whose other end the command holds, and none of
// the command's standard descriptors; each is in the session of the
// child whose group it guards, in a group of its own; and the command has
// no other child.
TEST(CommandGuards, HoldTheirPipesAlone)
{
	own_pid_namespace();
	SKIP_UNLESS_THERE(Tool::terminal);
	Disc disc(false);
	const std::string &dir = disc.dir();
	std::unique_ptr<Child> command = start_noted_command(dir,
	    noted_program(dir), {"sleep", "60"}, Child::piped);
	const auto [ripper, program] = noted_children(dir);
	const pid_t pid = noted_pid(dir + "/command.pid");
	ASSERT_NE(-1, ripper);
	ASSERT_NE(-1, program);
	const auto links = [](pid_t of) {
		std::map<int, std::string> held;
		const std::string at = "/proc/" + std::to_string(of) + "/fd";
		if (DIR *d = opendir(at.c_str())) {
			while (const dirent *e = readdir(d)) {
				char link[256] = "";
				if (e->d_name[0] == '.' ||
				    readlink((at + "/" + e->d_name).c_str(),
				        link, sizeof link - 1) <= 0)
					continue;
				held[atoi(e->d_name)] = link;
			}
			closedir(d);
		}
		return held;
	};
	const std::map<int, std::string> commands = links(pid);
	const std::vector<pid_t> guards = guards_of(pid, {ripper, program});
	std::vector<long> sessions;
	for (pid_t guard : guards) {
		SCOPED_TRACE("the guard " + std::to_string(guard));
		sessions.push_back(session_and_group(guard).first);
		const std::map<int, std::string> held = links(guard);
		ASSERT_EQ(1u, held.size());
		const std::string &link = held.begin()->second;
		EXPECT_EQ(0u, link.find("pipe:")) << link;
		bool of_the_command = false;
		for (const auto &[fd, its] : commands) {
			EXPECT_FALSE(fd < 3 && its == link)
			    << "the command's descriptor " << fd;
			of_the_command =
			    of_the_command || (fd >= 3 && its == link);
		}
		EXPECT_TRUE(of_the_command) << link;
	}
	std::sort(sessions.begin(), sessions.end());
	EXPECT_EQ((std::vector<long>{std::min(ripper, program),
	              std::max(ripper, program)}),
	    sessions);
	const std::vector<pid_t> children = children_of(pid);
	EXPECT_EQ(4u, children.size()) << "the command's children";
	command->stop(SIGTERM);
	for (pid_t child : children)
		EXPECT_TRUE(ends_within(child, 5)) << child << " goes on";
}

const char *const usage_line =
    "usage: Tambelo_plugin-cdparanoia-rip [--program PATH] BEGINNING LENGTH "
    "RIPPER [ARG ...]\n";

// Started alone with args, what it writes and its status.
CommandRun command_alone(const std::vector<std::string> &args,
    int out = Child::piped)
{
	Child command(rip_command(), args, Child::closed, out);
	CommandRun r;
	r.status = shell_status(command.wait_or_kill(10, "the command"));
	r.out = command.rest_of_output();
	r.err = command.all_errors();
	return r;
}

// A wrong command line gives the usage on standard error and 125, as for
// every failure of its own: a ripper's status is never mistaken for it.
// Asked, it says how it is used and what it is, or its version, on
// standard output with status 0; the version is the project's.
TEST(CommandAlone, ItsCommandLine)
{
	// --help: the usage line, then more.
	const struct {
		std::vector<std::string> args;
		int status;
		std::string out, err;
		bool more = false;
	} rows[] = {
	    {{}, 125, "", usage_line},
	    {{"--program"}, 125, "", usage_line},
	    {{"--"}, 125, "", usage_line},
	    {{"0", "100"}, 125, "", usage_line},
	    {{"--program", "p", "0", "100"}, 125, "", usage_line},
	    {{"--help", "x"}, 125, "", usage_line},
	    {{"--versions"}, 125, "", usage_line},
	    {{"x"}, 125, "", usage_line},
	    {{"--help"}, 0, usage_line, "", true},
	    {{"--version"}, 0, "Tambelo_plugin-cdparanoia-rip " VERSION "\n",
	        ""},
	};
	for (const auto &row : rows) {
		std::string line;
		for (const std::string &arg : row.args)
			line += " " + arg;
		SCOPED_TRACE(line);
		CommandRun r = command_alone(row.args);
		EXPECT_EQ(row.status, r.status);
		EXPECT_EQ(row.out, r.out.substr(0, row.out.size()));
		EXPECT_EQ(row.more, r.out.size() > row.out.size()) << r.out;
		EXPECT_EQ(row.err, r.err);
	}
}

// Written to a full disc, its help and version say they could not.
TEST(CommandAlone, AFullStandardOutputFails)
{
	if (access("/dev/full", W_OK) != 0)
		GTEST_SKIP() << "no /dev/full";
	for (const char *option : {"--help", "--version"}) {
		SCOPED_TRACE(option);
		int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
		CommandRun r = command_alone({option}, full);
		close(full);
		EXPECT_EQ(125, r.status);
	}
}

} // namespace
