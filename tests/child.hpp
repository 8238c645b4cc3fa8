// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef CHILD_HPP
#define CHILD_HPP

#include <string>
#include <vector>

#include <sys/types.h>

// The program under test, started as the front end starts it: a pipe on
// standard input, a pipe on standard output, one on standard error.
class Child {
public:
	// Starts path with args; when input is given, it is already waiting
	// in the input pipe when the program starts.
	Child(const std::string &path, const std::vector<std::string> &args,
	    const std::string &input = "");
	// Starts path with args and input_fd as its standard input, or with
	// standard input closed when input_fd is -1.
	Child(const std::string &path, const std::vector<std::string> &args,
	    int input_fd);
	~Child();
	Child(const Child &) = delete;
	Child &operator=(const Child &) = delete;

	void write_input(const std::string &bytes);
	// Writes what of bytes fits in the input pipe now; returns how much.
	size_t offer_input(const std::string &bytes);
	void close_input();
	// Bytes in the input pipe that the program has not read yet.
	int input_waiting() const;
	// Waits up to seconds for the program to take all its input.
	bool wait_input_taken(double seconds) const;

	// Waits up to seconds for one whole line on standard output.
	bool read_line(std::string *line, double seconds);
	// Whether any output arrives within seconds.
	bool output_within(double seconds);

	bool running();
	// The program's peak resident memory in kB, from /proc; -1 if gone.
	long peak_memory_kb() const;
	// Ends the program with signal and returns its wait status.
	int stop(int signal);
	// Waits for the program to end by itself, up to seconds; returns its
	// wait status or -1.
	int wait_exit(double seconds);
	// All that the program wrote to standard output, or to standard
	// error, up to its end (call after it ended).
	std::string rest_of_output();
	std::string all_errors();

private:
	void start(const std::string &path,
	    const std::vector<std::string> &args, int input_fd);
	bool fill_output(double seconds);
	static std::string drain(int fd);

	pid_t pid_ = -1;
	int status_ = -1;
	int in_ = -1, out_ = -1, err_ = -1;
	std::string pending_;
};

// Starts argv[0], found on PATH, with the given standard descriptors;
// an in of -1 leaves standard input closed.
pid_t spawn(const std::vector<std::string> &argv, int in, int out, int err);

// Runs argv to its end with no input, its output and errors into the
// file out; its wait status.
int run(const std::vector<std::string> &argv, const std::string &out);

bool succeeded(int status);

// Why strace cannot trace the program here, or "" when it can.
std::string strace_unavailable();

double now_seconds();

// Ends the program with SIGTERM, as a front end does, and checks that it
// was still running and that the signal ended it: it installs no handler.
void expect_ended_by_sigterm(Child &program);

// The program that the end-to-end tests start: $FILTER_PROGRAM when it is
// set, else the one built beside them. Throws, naming it, when it is no
// executable file.
std::string filter_program();

#endif
