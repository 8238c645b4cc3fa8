// SPDX-License-Identifier: GPL-2.0-or-later
// Tambelo_plugin-cdparanoia-rip: a ripper on a pseudo-terminal, its
// display to Tambelo_plugin-cdparanoia, the lines to standard output.

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <pty.h>
#include <sys/auxv.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "rip.hpp"
#include "system.hpp"

namespace {

// To stderr with 125 for a wrong command line, to stdout with 0 for --help.
[[noreturn]] void usage(FILE *to, int status)
{
	fprintf(to,
	    "usage: %s [--program PATH] BEGINNING LENGTH RIPPER [ARG ...]\n",
	    self);
	if (to == stdout)
		fputs("Runs RIPPER on a pseudo-terminal, feeds its display to "
		      "Tambelo_plugin-cdparanoia\nBEGINNING LENGTH, and copies "
		      "the program's lines to standard output.\nSIGTERM, "
		      "SIGINT or SIGHUP cancels the rip.\n",
		    to);
	exit(fflush(to) == 0 ? status : 125);
}

// The program in the folder of /proc/self/exe, or else of AT_EXECFN (or
// ./), the path that the kernel ran: never one from PATH.
const char *program_beside()
{
	static char path[PATH_MAX];
	static const char name[] = "Tambelo_plugin-cdparanoia";
	ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
	const char *run = reinterpret_cast<const char *>(getauxval(AT_EXECFN));
	if (n <= 0 && run != nullptr && strlen(run) < sizeof path) {
		n = static_cast<ssize_t>(strlen(run));
		memcpy(path, run, static_cast<size_t>(n));
	}
	while (n > 0 && path[n - 1] != '/')
		n--;
	if (n <= 0) {
		memcpy(path, "./", 2);
		n = 2;
	}
	if (static_cast<size_t>(n) + sizeof name > sizeof path) {
		errno = ENAMETOOLONG;
		fail("the program beside the command");
	}
	memcpy(path + n, name, sizeof name);
	return path;
}

// A descriptor that writes to fd without blocking: POLLOUT promises a
// pipe, a FIFO or a socket room for a page, but a terminal only some. So
// a terminal is written through an open file description of the
// command's own with O_NONBLOCK, which leaves the front end's as it is.
int writes_without_waiting(int fd)
{
	if (!isatty(fd))
		return fd;
	char path[sizeof "/proc/self/fd/" + 12];
	snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
	int own = open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
	const char *name = own == -1 ? ttyname(fd) : nullptr;
	if (name != nullptr)
		own = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
	return own == -1 ? fd : own;
}

// /dev/null on 0, 1 or 2 if closed, so that nothing opened goes there.
void open_standard_descriptors()
{
	for (int fd = 0; fd < 3; fd++)
		if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", O_RDWR) != fd)
			fail("/dev/null");
}

} // namespace

int main(int argc, char *argv[])
{
	if (argc == 2 && strcmp(argv[1], "--help") == 0)
		usage(stdout, 0);
	if (argc == 2 && strcmp(argv[1], "--version") == 0) {
		printf("%s %s\n", self, VERSION);
		return fflush(stdout) == 0 ? 0 : 125;
	}
	const char *program_path = nullptr;
	int first = 1;
	if (argc > 2 && strcmp(argv[1], "--program") == 0) {
		program_path = argv[2];
		first = 3;
	}
	if (argc - first < 3)
		usage(stderr, 125);
	// As a desktop program does; the lines are read without the locale.
	setlocale(LC_ALL, "");
	open_standard_descriptors();
	char *program[] = {const_cast<char *>(
	                       program_path ? program_path : program_beside()),
	    argv[first], argv[first + 1], nullptr};
	char **ripper = argv + first + 2;
	Rip r;
	r.signals = take_signals();
	// The command is the subreaper of the rip: every orphan of its
	// children is handed to it. Each child's guard ends before it exits.
	if (prctl(PR_SET_CHILD_SUBREAPER, 1) == -1)
		fail("PR_SET_CHILD_SUBREAPER");
	atexit(end_guards);

	// The program starts first, so that no rip starts if it cannot. The
	// command keeps its input's reading end for FIONREAD (no
	// child keeps another's: each closes all but its own three).
	int master, slave, to_program[2], lines[2], errors[2];
	if (openpty(&master, &slave, nullptr, nullptr, nullptr) == -1)
		fail("openpty");
	if (pipe2(to_program, O_CLOEXEC) == -1 ||
	    pipe2(lines, O_CLOEXEC) == -1 || pipe2(errors, O_CLOEXEC) == -1)
		fail("pipe");
	fcntl(to_program[1], F_SETFL, O_NONBLOCK);
	const int status = start_child(&r.program, program, to_program[0],
	    lines[1], errors[1], false);
	if (status != 0)
		return status;
	close(lines[1]);
	close(errors[1]);
	r.program_input = to_program[0];
	fcntl(lines[0], F_SETFL, O_NONBLOCK);
	fcntl(errors[0], F_SETFL, O_NONBLOCK);
	r.lines_out = {lines[0], writes_without_waiting(1)};
	r.lines_out.whole_lines = true;
	r.standard_error = writes_without_waiting(2);
	r.errors_out = {errors[0], r.standard_error};

	// cdparanoia paints its display only on a terminal: the ripper gets
	// the slave as its controlling terminal, standard output and error,
	// and /dev/null as its input.
	const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
	if (null == -1)
		fail("/dev/null");
	r.start_status =
	    start_child(&r.ripper, ripper, null, slave, slave, true);
	close(slave);
	close(null);
	fcntl(master, F_SETFL, O_NONBLOCK);
	r.display = {master, to_program[1]};
	r.display.drops_old = true;
	r.display.keeps_open = true;
	follow(&r);
	return finish(r, ripper[0]);
}
