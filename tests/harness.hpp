// SPDX-License-Identifier: GPL-2.0-or-later
// What the end-to-end and rip tests share: the processes they start, the
// tools they need, the disc they rip, and the files they read.
#ifndef HARNESS_HPP
#define HARNESS_HPP

#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

#include <gtest/gtest.h>

#include "lines.hpp"

double now_seconds();

// The bytes of the file at path; empty when it cannot be read.
std::string read_file(const std::string &path);

// A process that a test starts: the only way a test starts one. Each of
// its standard descriptors is a pipe to the test (piped), closed, or a
// descriptor of the test's, which the test may close once the child has
// started. Every wait sleeps in poll or waitpid until its deadline.
class Child {
public:
	enum {
		piped = -2,
		closed = -1
	};

	// Starts path with args, all three descriptors piped; input is
	// already waiting in the input pipe when it starts.
	Child(const std::string &path, const std::vector<std::string> &args,
	    const std::string &input = "");
	Child(const std::string &path, const std::vector<std::string> &args,
	    int in, int out = piped, int err = piped);
	~Child();
	Child(const Child &) = delete;
	Child &operator=(const Child &) = delete;

	pid_t pid() const
	{
		return pid_;
	}

	void write_input(const std::string &bytes);
	// Writes what of bytes fits in the input pipe now; returns how much.
	size_t offer_input(const std::string &bytes);
	void close_input();
	// Bytes in the input pipe that the child has not read yet.
	int input_waiting() const;
	// Waits up to seconds for the child to take all its input.
	bool wait_input_taken(double seconds) const;

	// Waits up to seconds for one whole line on standard output.
	bool read_line(std::string *line, double seconds);
	// Whether any output arrives within seconds.
	bool output_within(double seconds);

	bool running();
	// The child's peak resident memory in kB, from /proc; -1 if gone.
	long peak_memory_kb() const;
	// Sends signal, reaps the child and returns its wait status.
	int stop(int signal);
	// Waits up to seconds for the child to end by itself; returns its
	// wait status, or -1 when it still runs.
	int wait_exit(double seconds);
	// All that the child wrote to standard output, or to standard
	// error, up to its end (call after it ended).
	std::string rest_of_output();
	std::string all_errors();

private:
	void start(const std::string &path,
	    const std::vector<std::string> &args, int in, int out, int err);
	bool fill_output(double seconds);
	static std::string drain(int fd);

	pid_t pid_ = -1;
	int status_ = -1;
	int in_ = -1, out_ = -1, err_ = -1;
	bool output_ended_ = false;
	std::string pending_;
};

// Runs argv (argv[0] found on PATH) to its end with no input, its output
// and errors into the file out; its wait status. A run over 120 s is
// killed and fails the test.
int run(const std::vector<std::string> &argv, const std::string &out);

bool succeeded(int status);

// The program that the end-to-end tests start: $FILTER_PROGRAM when it is
// set, else the one built beside them. Throws, naming it, when it is no
// executable file.
std::string filter_program();

// Ends the program with SIGTERM, as a front end does, and checks that it
// was still running and that the signal ended it: it installs no handler.
void expect_ended_by_sigterm(Child &program);

// What a test needs besides the program, each asked when the test runs.
// A ripper is asked of scripts/rip-slowly --check, which knows what each
// needs (the fake drive for cdparanoia, strace for cd-paranoia).
enum class Tool {
	cdparanoia,
	cd_paranoia,
	script,       // script(1), for the rips through a pipe
	strace,       // with ptrace allowed
	python3,      // for the disc image
	terminal,     // a pseudo-terminal
	comma_locale, // a locale whose decimal point is a comma
};

// Why the tools cannot all be used here, with the packages to install,
// or "" when they can.
std::string missing(const std::vector<Tool> &tools);

// The ripper's Tool.
Tool ripper_tool(const std::string &with);

// The name of an installed locale whose decimal point is a comma, as in
// German, or "" when there is none.
std::string comma_locale();

// Skips the test, with the reason, unless every tool is there.
#define SKIP_UNLESS_THERE(...)                                                 \
	do {                                                                   \
		const std::string why_ = missing({__VA_ARGS__});               \
		if (!why_.empty())                                             \
			GTEST_SKIP() << why_;                                  \
	} while (0)

// Whether the process pid, a child of the test's or not, has ended (or
// was never there: pid -1) within seconds.
bool ends_within(pid_t pid, double seconds);

// What a run of the example front end left: its exit status (a shell's,
// -1 when it ran for over 120 s), what it wrote to standard output and to
// standard error, and its last line there.
struct FrontEndRun {
	int status = -1;
	std::string out, err, last;
};

// How the example front end is run: with one of its standard
// descriptors closed (0, 1 or 2), through a launcher (a command that
// runs the front end's command line, as env(1) or setsid(1) does), and
// with during, when given, called once it has started.
struct FrontEndOptions {
	int closed = -1;
	std::vector<std::string> launcher;
	std::function<void(Child &)> during;
};

// Runs examples/front_end PROGRAM BEGINNING LENGTH RIPPER... with
// standard input /dev/null, standard output a pipe and standard error
// the file dir/err, less the descriptor closed.
FrontEndRun run_front_end(const std::string &dir, const std::string &program,
    long beginning, long length, const std::vector<std::string> &ripper,
    const FrontEndOptions &options = {});

// Whether every process of the process group pgid has ended (zombies
// count as ended) within seconds. It looks every 20 ms.
bool group_ends_within(pid_t pgid, double seconds);

// The start of a command line that notes, under dir/name, how the
// command after it was started (tests/noted.cc): its PID in name.pid,
// its descriptors 0, 1 and 2, a line each, in name.fds, and its blocked
// and ignored signals in name.signals.
std::vector<std::string> noted(const std::string &dir, const std::string &name);

// A PROGRAM for the front end that notes its start as dir/program and
// runs command (the program under test by default) with the arguments
// it is given; its path.
std::string noted_program(const std::string &dir,
    const std::string &command = "");

// The PID noted in the file at path, or -1.
pid_t noted_pid(const std::string &path);

// The synthetic disc that the rips read: two tracks, of 4200 and 5472
// sectors, written by scripts/make-disc-image into a temporary folder of
// its own, which goes with it. Their lengths leave the last stretch of
// reading after the last counter update long (700 and 800 sectors,
// about two seconds at a drive's pace), so that a poll falls inside it.
class Disc {
public:
	// Without the image: the folder alone.
	explicit Disc(bool image = true);
	~Disc();
	Disc(const Disc &) = delete;
	Disc &operator=(const Disc &) = delete;

	// The folder, holding disc.cue and disc.bin.
	const std::string &dir() const
	{
		return dir_;
	}
	std::string cue() const
	{
		return dir_ + "/disc.cue";
	}

	// The first sector and the length of track 1 or 2.
	static long beginning(int track);
	static long length(int track);

private:
	std::string dir_;
};

#endif
