// SPDX-License-Identifier: GPL-2.0-or-later
// The example front ends on the real thing, in a locale with a decimal
// comma: each starts the rip command, which rips a synthetic disc image
// with each ripper in turn, and shows its percentages. Each row runs
// once for each ripper.

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "harness.hpp"
#include "lines.hpp"
#include "rip_harness.hpp"

namespace {

// The example front ends: how each is started, or "" where it was not
// built.
enum class Example {
	python,
	qt,
	glib,
	shell,
};

std::vector<std::string> example_command(Example e)
{
	switch (e) {
	case Example::python:
		return {"python3", EXAMPLES_DIR "/python/rip.py"};
	case Example::shell:
		return {"bash", EXAMPLES_DIR "/shell/rip.sh"};
	case Example::qt:
#ifdef RIP_qt
		return {RIP_qt};
#else
		return {};
#endif
	case Example::glib:
#ifdef RIP_glib
		return {RIP_glib};
#else
		return {};
#endif
	}
	return {};
}

// Why the example cannot run here, or "".
std::string example_missing(Example e)
{
	if (e == Example::python)
		return missing({Tool::python3});
	if (e == Example::shell)
		return ""; // bash, setsid and awk are on every Debian system
	if (!example_command(e).empty())
		return "";
	return e == Example::qt
	    ? "Qt 6 was not found when the build was configured "
	      "(apt-get install qt6-base-dev)"
	    : "GLib was not found when the build was configured "
	      "(apt-get install libglib2.0-dev pkg-config)";
}

// A rip through an example: to its end, or with a signal (SIGINT or
// SIGTERM) to the example after its first percentage; what it gives (the
// example's exit status, -1 for any but 0, the least number of lines, a
// bound on its time after the signal). Track 3 is not on the disc: the
// example fails, with the ripper's words.
struct ExampleRow {
	const char *name;
	Example example;
	int track;
	Pace pace;
	int signal;
	int status;
	double ends_in = 0;
	int lines = 1;
	// The program: the one under test, or one that writes lines whose
	// numbers are no fraction (odd_lines), then reads what it is given.
	bool odd = false;
};

// inf and -inf, which a length of 0 gives, and -nan, which 0 / 0 gives;
// a line whose bar is followed by a stray byte, and one that a stray
// byte comes before; bars that a zero byte cut short, the empty one
// among them.
std::string odd_lines()
{
	const std::string bar = " \"" + std::string(29, '=') + ">\"]\n";
	return "[P inf" + bar + "[P -nan" + bar + "[P -inf" + bar +
	    "x[P 0.250000" + bar + "[P 0.500000" + bar.substr(0, 33) + "X\n" +
	    "[P 0.600000 \"=>\"]\n[P 0.700000 \"\"]\n" + "[P 0.750000" + bar;
}

// What an example shows of them: inf clamped to 100 %, -inf to 0, -nan
// and the line with a stray byte for its end as none; then the end.
const char *const odd_shown =
    "100,0%\n0,0%\n25,0%\n60,0%\n70,0%\n75,0%\n100,0%\ndone\n";

// A program that writes odd_lines(), then reads on, so that the rip ends
// as ever.
std::string odd_program(const std::string &dir)
{
	std::string text;
	for (char ch : odd_lines())
		text += ch == '\n' ? std::string("\\n") : std::string(1, ch);
	write_script(dir + "/odd",
	    "#!/bin/sh\nprintf '" + text + "'\nexec cat >/dev/null\n");
	return noted_program(dir, dir + "/odd");
}

bool rips_disc(const ExampleRow &)
{
	return true;
}

class ExampleRip : public ::testing::TestWithParam<RipRun<ExampleRow>> {
protected:
	void SetUp() override
	{
		own_pid_namespace();
		std::string why = rip_missing({Tool::terminal, Tool::python3,
		                                  Tool::comma_locale},
		    GetParam().with, false);
		std::string example = example_missing(GetParam().row->example);
		why += (why.empty() || example.empty() ? "" : "; ") + example;
		if (!why.empty())
			GTEST_SKIP() << why;
		disc_ = std::make_unique<Disc>();
	}

	std::unique_ptr<Disc> disc_;
};

// A folder for PATH where the command under test stands, noted, with
// program as its PROGRAM.
std::string command_on_path(const std::string &dir, const std::string &program)
{
	const std::string bin = dir + "/bin";
	mkdir(bin.c_str(), 0700);
	std::string note;
	for (const std::string &word : noted(dir, "command"))
		note += "'" + word + "' ";
	write_script(bin + "/Tambelo_plugin-cdparanoia-rip",
	    "#!/bin/sh\nexec " + note + "'" + rip_command() + "' --program '" +
	        program + "' \"$@\"\n");
	return bin;
}

// The example finds the command on PATH: there it is the command under
// test, noted, with the program teed, so that what the example shows can
// be checked against what the program wrote. It shows each line's
// percentage in its locale, 100 % at the ripper's exit 0, and then how
// the rip ended; a SIGINT cancels the rip.
TEST_P(ExampleRip, ShowsThePercentages)
{
	const ExampleRow &c = *GetParam().row;
	const std::string &dir = disc_->dir();
	const std::string bin =
	    command_on_path(dir, c.odd ? odd_program(dir) : teed_program(dir));

	std::vector<std::string> args = {"LC_ALL=" + comma_locale(),
	    "PATH=" + bin + ":" + getenv("PATH")};
	for (const std::string &word : example_command(c.example))
		args.push_back(word);
	// A track not on the disc is asked for on track 1's sectors.
	const int sectors_of = c.track == 3 ? 1 : c.track;
	args.push_back(std::to_string(Disc::beginning(sectors_of)));
	args.push_back(std::to_string(Disc::length(sectors_of)));
	for (const std::string &word : noted(dir, "ripper"))
		args.push_back(word);
	for (const std::string &word : ripping(*disc_, GetParam().with, c.pace,
	         c.track, dir + "/track.wav"))
		args.push_back(word);
	int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
	int err = open((dir + "/err").c_str(),
	    O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	Child example("env", args, null, Child::piped, err);
	close(null);
	close(err);
	double signalled = now_seconds();
	if (c.signal != 0) {
		EXPECT_TRUE(example.output_within(30)) << "no percentage";
		signalled = now_seconds();
		kill(example.pid(), c.signal);
	}
	int status = shell_status(example.wait_or_kill(60, "the example"));
	const double took = now_seconds() - signalled;
	EXPECT_TRUE(ends_within(noted_pid(dir + "/command.pid"), 1));
	EXPECT_TRUE(ends_within(noted_pid(dir + "/program.pid"), 1));
	EXPECT_TRUE(group_ends_within(noted_pid(dir + "/ripper.pid"), 1));
	EXPECT_TRUE(namespace_empties_within(1));
	std::string shown = example.rest_of_output();
	printf("%s: status %d, %.2f s after %s\n%s", GetParam().name.c_str(),
	    status, took, c.signal != 0 ? "the signal" : "the start",
	    shown.c_str());

	if (c.status == -1)
		EXPECT_NE(0, status) << read_file(dir + "/err");
	else
		EXPECT_EQ(c.status, status) << read_file(dir + "/err");
	if (c.track == 3) {
		// The command's words, shown whole as they came, the ripper's
		// and the status line; "failed" with the other outcomes.
		const std::string err = read_file(dir + "/err");
		const std::string words =
		    ": Track #3 does not exist.\n"
		    "Tambelo_plugin-cdparanoia-rip: ripper "
		    "status 1, 0 lines\n";
		EXPECT_TRUE(err.size() > words.size() &&
		    err.compare(err.size() - words.size(), words.size(),
		        words) == 0)
		    << err;
		EXPECT_EQ("failed\n", shown);
		return;
	}
	if (c.ends_in > 0) {
		EXPECT_LE(took, c.ends_in);
	}
	if (c.odd) {
		EXPECT_EQ(odd_shown, shown);
		return;
	}
	std::string expected;
	std::vector<ProgressLine> lines =
	    expect_whole_lines(read_file(dir + "/program.out"), 30);
	EXPECT_GE(lines.size(), static_cast<size_t>(c.lines));
	auto percentage = [](double fraction) {
		char number[32];
		snprintf(number, sizeof number, "%.1f", 100 * fraction);
		std::string s = number;
		std::replace(s.begin(), s.end(), '.', ',');
		return s + "%\n";
	};
	// A number clamped, inf among them; no number shown as none.
	for (const ProgressLine &l : lines)
		if (l.fraction == l.fraction)
			expected += percentage(
			    std::min(std::max(l.fraction, 0.0), 1.0));
	expected += status == 0 ? percentage(1) + "done\n" : "cancelled\n";
	EXPECT_EQ(expected, shown);
}

const Pace drive = Pace::drive, full = Pace::full;

// clang-format off
const ExampleRow example_rows[] = {
    {"Python", Example::python, 1, full, 0, 0},
    {"PythonSigint", Example::python, 2, drive, SIGINT, 143, 1},
    {"Qt", Example::qt, 1, full, 0, 0},
    {"QtSigint", Example::qt, 2, drive, SIGINT, 143, 1},
    {"Glib", Example::glib, 1, full, 0, 0},
    {"GlibSigint", Example::glib, 2, drive, SIGINT, 143, 1},
    // The shell's, cancelled by either signal: a job in a script's
    // background starts with SIGINT ignored, which the command keeps.
    {"Shell", Example::shell, 1, full, 0, 0},
    {"ShellSigint", Example::shell, 2, drive, SIGINT, 143, 1},
    {"ShellSigterm", Example::shell, 2, drive, SIGTERM, 143, 1},
    // A rip that fails.
    {"PythonFails", Example::python, 3, full, 0, -1, 0, 0},
    {"QtFails", Example::qt, 3, full, 0, -1, 0, 0},
    {"GlibFails", Example::glib, 3, full, 0, -1, 0, 0},
    {"ShellFails", Example::shell, 3, full, 0, -1, 0, 0},
    // Numbers that are no fraction, and stray bytes (the shell's reads
    // lines whole, and passes over such bytes with their line).
    {"PythonOddLines", Example::python, 1, full, 0, 0, 0, 1, true},
    {"QtOddLines", Example::qt, 1, full, 0, 0, 0, 1, true},
    {"GlibOddLines", Example::glib, 1, full, 0, 0, 0, 1, true},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Disc, ExampleRip,
    ::testing::ValuesIn(runs(example_rows, rips_disc)),
    [](const ::testing::TestParamInfo<RipRun<ExampleRow>> &info) {
	    return info.param.name;
    });

// An example run from a terminal, as a user runs it, and Ctrl-C there:
// it reaches the example alone, whose one SIGTERM cancels the rip, and
// the ripper's own SIGTERM handler runs, once. In one process group with
// the example, the command would hear the Ctrl-C too, and take the
// example's SIGTERM as a second signal: a SIGKILL at once.
void ctrl_c_at_a_terminal(Example e)
{
	own_pid_namespace();
	SKIP_UNLESS_THERE(Tool::terminal);
	if (std::string why = example_missing(e); !why.empty())
		GTEST_SKIP() << why;
	Disc disc(false);
	const std::string &dir = disc.dir();
	setenv("ROW_DIR", dir.c_str(), 1);
	const std::string bin = command_on_path(dir, noted_program(dir));
	std::vector<std::string> args = {"env", "LC_ALL=C",
	    "PATH=" + bin + ":" + getenv("PATH")};
	for (const std::string &word : example_command(e))
		args.push_back(word);
	args.insert(args.end(), {"3600", "4800"});
	for (const std::string &word : noted(dir, "ripper"))
		args.push_back(word);
	args.insert(args.end(),
	    {"sh", "-c",
	        "trap 'echo TERM >>\"$ROW_DIR/termed\"; exit 0' TERM; "
	        "cat '" SAMPLE_DIR "/track2.display'; "
	        "touch \"$ROW_DIR/ripper.ready\"; "
	        "while :; do sleep 0.05; done"});
	std::vector<char *> argv;
	for (std::string &a : args)
		argv.push_back(&a[0]);
	argv.push_back(nullptr);
	const int out = open((dir + "/out").c_str(),
	    O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	const int err = open((dir + "/err").c_str(),
	    O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	ASSERT_NE(-1, out);
	ASSERT_NE(-1, err);
	// The example leads the terminal's session, in its foreground group.
	int master = -1;
	const pid_t example = forkpty(&master, nullptr, nullptr, nullptr);
	ASSERT_NE(-1, example);
	if (example == 0) {
		dup2(out, 1);
		dup2(err, 2);
		execvp(argv[0], argv.data());
		_exit(127);
	}
	close(out);
	close(err);
	const std::string ready = dir + "/ripper.ready";
	for (double end = now_seconds() + 30;
	     access(ready.c_str(), F_OK) != 0 && now_seconds() < end;
	     poll(nullptr, 0, 20))
		;
	ASSERT_EQ(0, access(ready.c_str(), F_OK)) << "no ripper";
	fcntl(master, F_SETFL, O_NONBLOCK);
	// Ctrl-C, as the terminal's line discipline takes it.
	ASSERT_EQ(1, write(master, "\003", 1));
	int status = -1;
	for (double end = now_seconds() + 10; now_seconds() < end;
	     poll(nullptr, 0, 20)) {
		char drain[512];
		while (read(master, drain, sizeof drain) > 0)
			;
		if (waitpid(example, &status, WNOHANG) == example)
			break;
		status = -1;
	}
	if (status == -1) {
		kill(example, SIGKILL);
		waitpid(example, nullptr, 0);
		ADD_FAILURE() << "the example is still there";
	}
	close(master);
	EXPECT_TRUE(namespace_empties_within(2));
	EXPECT_EQ(143, shell_status(status));
	EXPECT_EQ("TERM\n", read_file(dir + "/termed"))
	    << "the ripper's SIGTERM handler did not run once";
	const std::string words = read_file(dir + "/err");
	EXPECT_NE(std::string::npos, words.find("ripper stopped, ")) << words;
	EXPECT_NE(std::string::npos, words.find("; cancelled by signal 15\n"))
	    << words;
	const std::string shown = read_file(dir + "/out");
	EXPECT_EQ("cancelled\n",
	    shown.substr(shown.rfind('\n', shown.size() - 2) + 1))
	    << shown;
}

TEST(ExampleAtATerminal, CtrlCReachesThePythonExampleAlone)
{
	ctrl_c_at_a_terminal(Example::python);
}

TEST(ExampleAtATerminal, CtrlCReachesTheShellExampleAlone)
{
	ctrl_c_at_a_terminal(Example::shell);
}

} // namespace
