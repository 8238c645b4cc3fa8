// SPDX-License-Identifier: GPL-2.0-or-later
// What every end-to-end and rip test shares: the processes it starts,
// the tools it needs, and the files it reads. What only the rips use is
// in rip_harness.hpp.
#ifndef HARNESS_HPP
#define HARNESS_HPP

#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include "lines.hpp"

double now_seconds();

// A template for mkstemp(3) or mkdtemp(3) in $TMPDIR (as an
// autopkgtest gives AUTOPKGTEST_TMP), or in /tmp: name.XXXXXX, with its
// zero byte.
std::vector<char> temporary(const std::string &name);

// The bytes of the file at path; empty when it cannot be read.
std::string read_file(const std::string &path);

// Writes text to path as an executable script of the test's.
void write_script(const std::string &path, const std::string &text);

// A poll timeout that waits at least seconds.
int milliseconds(double seconds);

// Called in every child that a test starts, between fork and exec, when
// set.
extern void (*before_exec)();

// The processor time that the process pid has used itself, not its
// reaped children, from its stat (a process that has ended must wait to
// be reaped); -1 where it cannot be read.
double own_cpu_of(pid_t pid);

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
	// Reads standard output to its end, at most `most` bytes a read and a
	// read every `every` seconds, as a slow reader does, and keeps it for
	// rest_of_output(); false when it has not ended within seconds.
	bool read_slowly(size_t most, double every, double seconds);
	// Makes the pipe of its standard output hold only bytes; whether it
	// could.
	bool shrink_output_pipe(int bytes);

	bool running();
	// Sends signal, reaps the child and returns its wait status.
	int stop(int signal);
	// Waits up to seconds for the child to end by itself; returns its
	// wait status, or -1 when it still runs.
	int wait_exit(double seconds);
	// Waits up to seconds; a child that still runs then fails the test,
	// named what, and is killed. Its wait status.
	int wait_or_kill(double seconds, const std::string &what);
	// Closes the test's end of the child's standard output, as a reader
	// that goes away does.
	void close_output();
	// All that the child wrote to standard output, or to standard
	// error, up to its end (call after it ended).
	std::string rest_of_output();
	std::string all_errors();
	// The processor time, user and system, that it used, once reaped;
	// -1 before.
	double cpu_seconds() const
	{
		return cpu_;
	}
	// Its own, without the children that it reaped; -1 before its end.
	double own_cpu_seconds() const
	{
		return own_cpu_;
	}

private:
	void note_cpu(const rusage &used);
	void note_own_cpu(bool wait);
	void start(const std::string &path,
	    const std::vector<std::string> &args, int in, int out, int err);
	bool fill_output(double seconds);
	static std::string drain(int fd);

	pid_t pid_ = -1;
	int status_ = -1;
	double cpu_ = -1, own_cpu_ = -1;
	int in_ = -1, out_ = -1, err_ = -1;
	bool output_ended_ = false;
	std::string pending_;
};

// The peak resident memory of the process pid in kB, from /proc; -1 if
// gone.
long peak_memory_kb(pid_t pid);

// Runs argv (argv[0] found on PATH) to its end with no input, its output
// and errors into the file out; its wait status. A run over 120 s is
// killed and fails the test.
int run(const std::vector<std::string> &argv, const std::string &out);

bool succeeded(int status);

// The status a shell gives for a wait status: the exit status, or 128 +
// the signal that ended the process.
int shell_status(int status);

// The program that the end-to-end tests start: $FILTER_PROGRAM when it is
// set, else the one built beside them. Throws, naming it, when it is no
// executable file.
std::string filter_program();

// Ends the program with SIGTERM, as a front end does, and checks that it
// was still running and that the signal ended it: it installs no handler.
void expect_ended_by_sigterm(Child &program);

// What a test needs besides the program, each asked when the test runs.
enum class Tool {
	strace,       // with ptrace allowed
	python3,      // for the disc image and the starters written in it
	terminal,     // a pseudo-terminal
	comma_locale, // a locale whose decimal point is a comma
};

// Why the tools cannot all be used here, with the packages to install,
// or "" when they can.
std::string missing(const std::vector<Tool> &tools);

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

#endif
