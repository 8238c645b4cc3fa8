// SPDX-License-Identifier: GPL-2.0-or-later
#include "harness.hpp"

#include "lines.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs a program as a child process with pipes or given descriptors as its standard streams, feeds
// and reads it against deadlines, and collects its wait status and processor time; helpers for
// files, the clock and required tools stand around that. Both constructors go through start, which
// forks and keeps the test's ends of the pipes. Output passes through fill_output or read_slowly
// into pending_, from which read_line and rest_of_output take it. Once the child is reaped, pid_
// is -1 and status_ holds the result. rest_of_output and all_errors read up to end of file, so
// they belong after the child's end.
std::vector<char> temporary(const std::string &name)
{
	const char *dir = getenv("TMPDIR");
	const std::string path =
	    std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/" +
	    name + ".XXXXXX";
	return std::vector<char>(path.c_str(), path.c_str() + path.size() + 1);
}

double now_seconds()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec + ts.tv_nsec / 1e9;
}

std::string read_file(const std::string &path)
{
	std::string s;
	FILE *f = fopen(path.c_str(), "rb");
	if (f == nullptr)
		return s;
	char buf[65536];
	size_t n;
	while ((n = fread(buf, 1, sizeof buf, f)) > 0)
		s.append(buf, n);
	fclose(f);
	return s;
}

void write_script(const std::string &path, const std::string &text)
{
	FILE *f = fopen(path.c_str(), "w");
	// fputs may only fill stdio's buffer, so a full disk can show first at fclose; that is why its
	// result counts too.
	if (f == nullptr || fputs(text.c_str(), f) == EOF || fclose(f) != 0 ||
	    chmod(path.c_str(), 0700) == -1)
		throw std::runtime_error("cannot write " + path);
}

// Adds 1 to the truncated value so that a short rest of time does not become a zero timeout and a
// busy loop: 0.0004 s gives 1, 0.25 s gives 251. A time that has run out gives 0, never a negative
// number, which poll takes as no limit.
int milliseconds(double seconds)
{
	return seconds > 0 ? static_cast<int>(seconds * 1000) + 1 : 0;
}

// A pipe whose ends are closed in every child; the child gets its end
// by dup2, which clears the flag.
static void make_pipe(int fds[2])
{
	if (pipe2(fds, O_CLOEXEC) == -1)
		throw std::runtime_error("pipe");
}

Child::Child(const std::string &path, const std::vector<std::string> &args,
    const std::string &input)
{
	int in[2];
	make_pipe(in);
	in_ = in[1];
	// Written before the fork, so the program finds it waiting. Nothing reads yet, so input larger
	// than the pipe's capacity would block here.
	write_input(input);
	start(path, args, in[0], piped, piped);
	close(in[0]);
}

Child::Child(const std::string &path, const std::vector<std::string> &args,
    int in, int out, int err)
{
	int fds[2];
	if (in == piped) {
		make_pipe(fds);
		in_ = fds[1];
		start(path, args, fds[0], out, err);
		close(fds[0]);
	} else {
		start(path, args, in, out, err);
	}
}

// Each descriptor given is first moved above 2, so that dup2 onto 0, 1
// and 2 never overwrites one that is still to be placed; the child gets
// those three alone.
void (*before_exec)() = nullptr;

void Child::start(const std::string &path, const std::vector<std::string> &args,
    int in, int out, int err)
{
	// theirs holds what the child gets as 0, 1 and 2, ours the ends that the test keeps. An entry
	// of ours stays -1 where the caller supplied the stream. The input pipe is made by the
	// constructors, so the loop starts at 1.
	int theirs[3] = {in, out, err};
	int ours[3] = {-1, -1, -1};
	for (int i = 1; i < 3; i++) {
		if (theirs[i] != piped)
			continue;
		int fds[2];
		make_pipe(fds);
		theirs[i] = fds[1];
		ours[i] = fds[0];
	}
	out_ = ours[1];
	err_ = ours[2];
	std::vector<std::string> argv = {path};
	argv.insert(argv.end(), args.begin(), args.end());
	std::vector<char *> c_argv;
	for (const std::string &a : argv)
		c_argv.push_back(const_cast<char *>(a.c_str()));
	c_argv.push_back(nullptr);

	pid_ = fork();
	if (pid_ == -1)
		throw std::runtime_error("fork");
	if (pid_ == 0) {
		// With in = 2 and err = 0, say, a direct dup2(2, 0) would destroy the descriptor meant for
		// 2 before its turn came.
		int moved[3];
		for (int i = 0; i < 3; i++)
			moved[i] = theirs[i] == closed
			    ? -1
			    : fcntl(theirs[i], F_DUPFD_CLOEXEC, 3);
		for (int i = 0; i < 3; i++) {
			if (moved[i] == -1)
				close(i);
			else
				dup2(moved[i], i);
		}
		// Nothing else of the test's, or of whatever started the
		// test (make, ctest), as a toolkit starts a child.
		if (syscall(SYS_close_range, 3U, ~0U, 0U) == -1)
			for (int fd = 3; fd < 1024; fd++)
				close(fd);
		// An ignored signal stays ignored across exec, and the test ignores SIGPIPE from its first
		// start on.
		signal(SIGPIPE, SIG_DFL);
		if (before_exec != nullptr)
			before_exec();
		execvp(c_argv[0], c_argv.data());
		// Reached only when exec failed; 127 is a shell's status for a command not found. _exit
		// leaves alone the stdio buffers copied from the test, which exit would write a second
		// time.
		_exit(127);
	}
	// While the test held a write end, the output would never come to its end. Descriptors that
	// the caller gave stay open, for the caller to close.
	for (int i = 1; i < 3; i++)
		if (ours[i] != -1)
			close(theirs[i]);
	// Never block the test on a full pipe or a missing reader.
	if (out_ != -1)
		fcntl(out_, F_SETFL, O_NONBLOCK);
	// From here on a write to a program that is gone fails, and write_input throws, where the
	// signal would have ended the whole test.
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
			throw std::runtime_error("write to the child's input");
		done += static_cast<size_t>(n);
	}
}

size_t Child::offer_input(const std::string &bytes)
{
	// Nonblocking for this one write only, since write_input relies on waiting for room. A full
	// pipe makes write fail, which is returned as 0.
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
	// Stays -1 when the query fails, which wait_input_taken treats as not yet empty.
	int n = -1;
	ioctl(in_, FIONREAD, &n);
	return n;
}

// Nothing signals that a pipe has been read empty: it looks every 5 ms.
bool Child::wait_input_taken(double seconds) const
{
	double end = now_seconds() + seconds;
	while (input_waiting() != 0) {
		if (now_seconds() > end)
			return false;
		poll(nullptr, 0, 5);
	}
	return true;
}

// Adds what standard output holds to pending_, waiting up to seconds for
// something; false when nothing came, or the output has ended.
bool Child::fill_output(double seconds)
{
	if (output_ended_)
		return false;
	pollfd p = {out_, POLLIN, 0};
	if (poll(&p, 1, milliseconds(seconds)) <= 0)
		return false;
	char buf[4096];
	ssize_t n = read(out_, buf, sizeof buf);
	if (n <= 0) {
		// Only 0 or a real error ends the output; after EAGAIN a later call may still find some.
		output_ended_ = n == 0 || errno != EAGAIN;
		return false;
	}
	pending_.append(buf, static_cast<size_t>(n));
	return true;
}

bool Child::read_line(std::string *line, double seconds)
{
	double end = now_seconds() + seconds;
	for (;;) {
		size_t nl = pending_.find('\n');
		if (nl != std::string::npos) {
			*line = pending_.substr(0, nl + 1);
			pending_.erase(0, nl + 1);
			return true;
		}
		double left = end - now_seconds();
		// Tested after the search, so that lines already in pending_ are still handed out once the
		// output has ended. A partial line stays there for a later call or for rest_of_output.
		if (left <= 0 || output_ended_)
			return false;
		fill_output(left);
	}
}

bool Child::output_within(double seconds)
{
	// What arrives is kept in pending_, so a read_line after this still sees it.
	return !pending_.empty() || fill_output(seconds);
}

// Plays a slow reader: takes at most most bytes at a time and pauses for every seconds in between.
// Returns true when a read brings nothing more, false when the time runs out first.
bool Child::read_slowly(size_t most, double every, double seconds)
{
	const double end = now_seconds() + seconds;
	std::vector<char> buffer(most);
	while (out_ != -1 && now_seconds() < end) {
		pollfd p = {out_, POLLIN, 0};
		if (poll(&p, 1, milliseconds(end - now_seconds())) != 1)
			continue;
		ssize_t n = read(out_, buffer.data(), most);
		if (n <= 0)
			return true;
		pending_.append(buffer.data(), static_cast<size_t>(n));
		if (every > 0)
			poll(nullptr, 0, milliseconds(every));
	}
	return false;
}

bool Child::shrink_output_pipe(int bytes)
{
	// The kernel rounds the size up and fcntl returns what it set, so this is true only for a size
	// it can use exactly: with 4096-byte pages, 5000 becomes 8192 and gives false.
	return fcntl(out_, F_SETPIPE_SZ, bytes) == bytes;
}

double own_cpu_of(pid_t pid)
{
	const std::string stat =
	    read_file("/proc/" + std::to_string(pid) + "/stat");
	// The command name before it may itself hold spaces and parentheses, so fields are counted
	// from the last one. Eleven are skipped, then come user and system time in clock ticks: 250
	// ticks at 100 a second are 2.5 s.
	const size_t paren = stat.rfind(") ");
	unsigned long long user = 0, system = 0;
	if (paren == std::string::npos ||
	    sscanf(stat.c_str() + paren + 2,
	        "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user,
	        &system) != 2)
		return -1;
	return static_cast<double>(user + system) /
	    static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Notes the child's own processor time once it has ended, before it is
// reaped.
void Child::note_own_cpu(bool wait)
{
	siginfo_t info{};
	// WNOWAIT leaves the ended child unreaped, so its /proc entry can still be read. With WNOHANG,
	// waitid also returns 0 when nothing has ended; si_pid is then 0.
	if (waitid(P_PID, static_cast<id_t>(pid_), &info,
	        WEXITED | WNOWAIT | (wait ? 0 : WNOHANG)) == 0 &&
	    info.si_pid == pid_)
		own_cpu_ = own_cpu_of(pid_);
}

bool Child::running()
{
	if (pid_ == -1)
		return false;
	// Its end seen without reaping it, its own time read, then reaped:
	// a child that ends between a look and a reap has its time all the
	// same.
	siginfo_t info{};
	if (waitid(P_PID, static_cast<id_t>(pid_), &info,
	        WEXITED | WNOHANG | WNOWAIT) == 0 &&
	    info.si_pid == 0)
		return true;
	note_own_cpu(false);
	rusage used{};
	pid_t r = wait4(pid_, &status_, 0, &used);
	if (r == pid_)
		note_cpu(used);
	// No later call may signal or wait for this number, which the system can now give to another
	// process.
	pid_ = -1;
	return false;
}

// Unlike own_cpu_, this includes the descendants that the child has waited for.
void Child::note_cpu(const rusage &used)
{
	cpu_ =
	    static_cast<double>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
	    static_cast<double>(used.ru_utime.tv_usec + used.ru_stime.tv_usec) /
	        1e6;
}

long peak_memory_kb(pid_t pid)
{
	std::string path = "/proc/" + std::to_string(pid) + "/status";
	FILE *f = fopen(path.c_str(), "r");
	if (f == nullptr)
		return -1;
	long kb = -1;
	char line[256];
	while (fgets(line, sizeof line, f) != nullptr)
		if (sscanf(line, "VmHWM: %ld", &kb) == 1)
			break;
	fclose(f);
	return kb;
}

// Blocks until the child has ended, so a signal that the program ignores would hold the test here.
// After an earlier end it sends nothing and returns the status already noted.
int Child::stop(int signal)
{
	if (pid_ != -1) {
		kill(pid_, signal);
		note_own_cpu(true);
		rusage used{};
		if (wait4(pid_, &status_, 0, &used) == pid_)
			note_cpu(used);
		pid_ = -1;
	}
	return status_;
}

// Sleeps in poll on a descriptor of the process, which becomes readable
// when it ends.
int Child::wait_exit(double seconds)
{
	if (!running())
		return status_;
	int process = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
	if (process == -1)
		throw std::runtime_error("pidfd_open");
	// A traced child's end reaches its parent once its tracer has seen
	// it: a moment after its pidfd says so.
	const double end = now_seconds() + seconds;
	pollfd p = {process, POLLIN, 0};
	// A timeout makes poll return 0 and ends the loop. Otherwise running reaps the child, and the
	// loop goes round only while the end is announced but cannot be collected yet.
	while (poll(&p, 1, milliseconds(std::max(0.0, end - now_seconds()))) ==
	        1 &&
	    running() && now_seconds() < end)
		poll(nullptr, 0, 5);
	close(process);
	return running() ? -1 : status_;
}

std::string Child::drain(int fd)
{
	if (fd == -1)
		return "";
	// Clears the O_NONBLOCK that start set, so that the reads wait until the last writer has
	// closed its end.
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

int Child::wait_or_kill(double seconds, const std::string &what)
{
	int status = wait_exit(seconds);
	if (status == -1) {
		ADD_FAILURE() << what << " ran for over " << seconds << " s";
		status = stop(SIGKILL);
	}
	return status;
}

void Child::close_output()
{
	if (out_ != -1)
		close(out_);
	out_ = -1;
	// Keeps fill_output from polling a closed descriptor and lets read_line give up at once.
	output_ended_ = true;
}

int run(const std::vector<std::string> &argv, const std::string &out)
{
	int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
	int to =
	    open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	// Both streams share one open file and its offset, so output and errors follow each other
	// without overwriting. argv must hold at least the program.
	Child c(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()),
	    null, to, to);
	close(null);
	close(to);
	return c.wait_or_kill(120, argv[0]);
}

// The status as a shell gives it: exit 3 stays 3, an end by SIGTERM (15) becomes 143.
int shell_status(int status)
{
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool succeeded(int status)
{
	return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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

void expect_ended_by_sigterm(Child &program)
{
	EXPECT_TRUE(program.running()) << "the program ended by itself";
	int status = program.stop(SIGTERM);
	EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
	    << "wait status " << status;
}

static bool on_path(const std::string &name)
{
	const char *path = getenv("PATH");
	std::string dirs = path != nullptr ? path : "";
	// The <= lets an empty last entry count, which means the current directory: for "/bin:", of
	// length 5, the second round starts at 5 and looks in ".".
	for (size_t at = 0; at <= dirs.size();) {
		size_t end = dirs.find(':', at);
		if (end == std::string::npos)
			end = dirs.size();
		std::string dir = end > at ? dirs.substr(at, end - at) : ".";
		if (access((dir + "/" + name).c_str(), X_OK) == 0)
			return true;
		at = end + 1;
	}
	return false;
}

static std::string not_found(const char *tool, const char *package)
{
	return on_path(tool) ? ""
	                     : std::string("not found: ") + tool +
	        " (apt-get install " + package + ")";
}

// Being installed is not enough, so a trial trace of true shows whether tracing works here.
static std::string strace_missing()
{
	std::string why = not_found("strace", "strace");
	if (why.empty() &&
	    !succeeded(run({"strace", "-o", "/dev/null", "true"}, "/dev/null")))
		why = "strace may not trace here (ptrace is not allowed)";
	return why;
}

static std::string terminal_missing()
{
	int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
	if (master == -1)
		return "no pseudo-terminal can be opened here";
	close(master);
	return "";
}

static std::string missing(Tool tool)
{
	switch (tool) {
	case Tool::strace:
		return strace_missing();
	case Tool::python3:
		return not_found("python3", "python3");
	case Tool::terminal:
		return terminal_missing();
	case Tool::comma_locale:
		return comma_locale().empty()
		    ? "no locale with a decimal comma can be loaded: none is "
		      "installed (apt-get install locales-all), or this C "
		      "library cannot read the machine's (an emulated cross "
		      "build's, a static build's)"
		    : "";
	}
	return "";
}

// Names every tool that is missing, joined by "; ", and is empty when all are there.
std::string missing(const std::vector<Tool> &tools)
{
	std::string why;
	for (Tool tool : tools) {
		std::string one = missing(tool);
		if (!one.empty())
			why += (why.empty() ? "" : "; ") + one;
	}
	return why;
}

std::string comma_locale()
{
	for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8",
	         "fr_FR.utf8", "nl_NL.UTF-8", "es_ES.UTF-8", "it_IT.UTF-8",
	         "ru_RU.UTF-8", "de_DE", "fr_FR"}) {
		// Loads the locale as an object of its own, leaving the one the test runs in unchanged.
		locale_t l = newlocale(LC_NUMERIC_MASK, name, nullptr);
		if (l == nullptr)
			continue;
		// Compared before freelocale, since the string belongs to the locale.
		bool comma = strcmp(nl_langinfo_l(RADIXCHAR, l), ",") == 0;
		freelocale(l);
		if (comma)
			return name;
	}
	return "";
}
