// SPDX-License-Identifier: GPL-2.0-or-later
#include "child.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

// Starts a program with pipes on its standard streams and lets a test feed it, read its lines,
// wait for it and end it. Both constructors go through start(), which spawns the program and keeps
// the test's ends of the output pipes. Output collects in pending_, from which read_line() takes
// whole lines and rest_of_output() the remainder. running() and stop() share pid_, which is -1
// once the child is reaped, and status_, which then holds its wait status.
double now_seconds()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec + ts.tv_nsec / 1e9;
}

std::string filter_program()
{
	const char *set = getenv("FILTER_PROGRAM");
	std::string path = set != nullptr && *set != '\0' ? set : BUILT_PROGRAM;
	if (access(path.c_str(), X_OK) != 0)
		throw std::runtime_error(
		    "the program to test, " + path + ", is no executable file");
	return path;
}

static void make_pipe(int fds[2])
{
	// Without O_CLOEXEC the program would inherit the test's write end of its own input pipe and
	// never see end of file. dup2 in spawn() leaves the flag off the copies.
	if (pipe2(fds, O_CLOEXEC) == -1)
		throw std::runtime_error("pipe");
}

pid_t spawn(const std::vector<std::string> &argv, int in, int out, int err)
{
	std::vector<char *> args;
	for (const std::string &a : argv)
		args.push_back(const_cast<char *>(a.c_str()));
	args.push_back(nullptr);
	pid_t pid = fork();
	if (pid == -1)
		throw std::runtime_error("fork");
	if (pid == 0) {
		if (in == -1)
			close(0);
		else
			dup2(in, 0);
		dup2(out, 1);
		dup2(err, 2);
		execvp(args[0], args.data());
		// _exit skips the exit handlers and stdio buffers that fork copied from the test. 127 is
		// the shell's status for a command not found, which strace_unavailable() looks for.
		_exit(127);
	}
	return pid;
}

int run(const std::vector<std::string> &argv, const std::string &out)
{
	int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
	int to =
	    open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	pid_t pid = spawn(argv, null, to, to);
	close(null);
	close(to);
	int status = -1;
	waitpid(pid, &status, 0);
	return status;
}

bool succeeded(int status)
{
	return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string strace_unavailable()
{
	int status = run({"strace", "-o", "/dev/null", "true"}, "/dev/null");
	if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
		return "not found: strace (apt-get install strace)";
	if (!succeeded(status))
		return "strace may not trace here (ptrace is not allowed)";
	return "";
}

Child::Child(const std::string &path, const std::vector<std::string> &args,
    const std::string &input)
{
	int in[2];
	make_pipe(in);
	in_ = in[1];
	// Nothing reads the pipe yet, so input larger than the pipe holds would block here for good.
	write_input(input);
	start(path, args, in[0]);
	close(in[0]);
}

Child::Child(const std::string &path, const std::vector<std::string> &args,
    int input_fd)
{
	start(path, args, input_fd);
}

void Child::start(const std::string &path, const std::vector<std::string> &args,
    int input_fd)
{
	int out[2], err[2];
	make_pipe(out);
	make_pipe(err);
	out_ = out[0];
	err_ = err[0];
	std::vector<std::string> argv = {path};
	argv.insert(argv.end(), args.begin(), args.end());
	pid_ = spawn(argv, input_fd, out[1], err[1]);
	// The test's copies of the write ends must go, or drain() would wait for an end of file that
	// never comes.
	close(out[1]);
	close(err[1]);
	// Never block the test on a full pipe or a missing reader.
	fcntl(out_, F_SETFL, O_NONBLOCK);
	signal(SIGPIPE, SIG_IGN);
}

Child::~Child()
{
	if (running())
		stop(SIGKILL);
	for (int fd : {in_, out_, err_})
		if (fd != -1)
			close(fd);
}

void Child::write_input(const std::string &bytes)
{
	size_t done = 0;
	while (done < bytes.size()) {
		ssize_t n =
		    write(in_, bytes.data() + done, bytes.size() - done);
		if (n <= 0)
			throw std::runtime_error(
			    "write to the program's input");
		done += static_cast<size_t>(n);
	}
}

size_t Child::offer_input(const std::string &bytes)
{
	// Non-blocking for this one write only; the old flags come back so that write_input() can
	// still wait for room.
	int flags = fcntl(in_, F_GETFL);
	fcntl(in_, F_SETFL, flags | O_NONBLOCK);
	ssize_t n = write(in_, bytes.data(), bytes.size());
	fcntl(in_, F_SETFL, flags);
	return n > 0 ? static_cast<size_t>(n) : 0;
}

void Child::close_input()
{
	if (in_ != -1)
		close(in_);
	in_ = -1;
}

int Child::input_waiting() const
{
	int n = -1;
	ioctl(in_, FIONREAD, &n);
	return n;
}

bool Child::wait_input_taken(double seconds) const
{
	double end = now_seconds() + seconds;
	while (input_waiting() != 0) {
		if (now_seconds() > end)
			return false;
		usleep(5000);
	}
	return true;
}

// Adds what standard output holds to pending_, waiting up to seconds for
// something; false when nothing came.
bool Child::fill_output(double seconds)
{
	pollfd p = {out_, POLLIN, 0};
	int ms = seconds > 0 ? static_cast<int>(seconds * 1000) : 0;
	if (poll(&p, 1, ms) <= 0)
		return false;
	char buf[4096];
	ssize_t n = read(out_, buf, sizeof buf);
	if (n <= 0)
		return false;
	pending_.append(buf, static_cast<size_t>(n));
	return true;
}

bool Child::read_line(std::string *line, double seconds)
{
	double end = now_seconds() + seconds;
	for (;;) {
		// One read may bring several lines or part of one. What follows the first line feed stays
		// in pending_ for the next call; the feed itself goes out with the line.
		size_t nl = pending_.find('\n');
		if (nl != std::string::npos) {
			*line = pending_.substr(0, nl + 1);
			pending_.erase(0, nl + 1);
			return true;
		}
		double left = end - now_seconds();
		// A false from fill_output() does not end the wait by itself, as its timeout is cut to
		// whole milliseconds: 0.0004 s left polls for 0 ms. The clock decides.
		if (left <= 0 || (!fill_output(left) && now_seconds() >= end))
			return false;
	}
}

bool Child::output_within(double seconds)
{
	return !pending_.empty() || fill_output(seconds);
}

bool Child::running()
{
	if (pid_ == -1)
		return false;
	pid_t r = waitpid(pid_, &status_, WNOHANG);
	// 0 means that the child still runs. Any other result, an error included, clears pid_, so that
	// a number the system may give to another process is not signalled later.
	if (r == 0)
		return true;
	pid_ = -1;
	return false;
}

long Child::peak_memory_kb() const
{
	std::string path = "/proc/" + std::to_string(pid_) + "/status";
	FILE *f = fopen(path.c_str(), "r");
	if (f == nullptr)
		return -1;
	// A process that has ended but is not yet reaped still has this file, without a VmHWM line, so
	// -1 stays.
	long kb = -1;
	char line[256];
	while (fgets(line, sizeof line, f) != nullptr)
		if (sscanf(line, "VmHWM: %ld", &kb) == 1)
			break;
	fclose(f);
	return kb;
}

int Child::stop(int signal)
{
	if (pid_ != -1) {
		kill(pid_, signal);
		waitpid(pid_, &status_, 0);
		pid_ = -1;
	}
	return status_;
}

int Child::wait_exit(double seconds)
{
	double end = now_seconds() + seconds;
	while (running()) {
		if (now_seconds() > end)
			return -1;
		usleep(5000);
	}
	return status_;
}

std::string Child::drain(int fd)
{
	// Back to blocking, undoing start()'s O_NONBLOCK, so that the loop reads to end of file and
	// does not stop at a pipe that is empty for a moment.
	fcntl(fd, F_SETFL, 0);
	std::string s;
	char buf[4096];
	ssize_t n;
	while ((n = read(fd, buf, sizeof buf)) > 0)
		s.append(buf, static_cast<size_t>(n));
	return s;
}

std::string Child::rest_of_output()
{
	std::string s = pending_ + drain(out_);
	pending_.clear();
	return s;
}

std::string Child::all_errors()
{
	return drain(err_);
}

void expect_ended_by_sigterm(Child &program)
{
	// If the program has already ended, running() reaps it here, and stop() then sends nothing and
	// returns the status of that earlier end.
	EXPECT_TRUE(program.running()) << "the program ended by itself";
	int status = program.stop(SIGTERM);
	EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
	    << "wait status " << status;
}
