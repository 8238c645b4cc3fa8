// SPDX-License-Identifier: GPL-2.0-or-later
// front_end: the smallest front end for Tambelo_plugin-cdparanoia, to be
// read and copied. It runs a ripper on a pseudo-terminal, gives the
// terminal's output to the program, copies the program's lines to its
// own standard output, and ends the program once the rip is over.
//
//   front_end PROGRAM BEGINNING LENGTH RIPPER [ARG ...]
//
// It exits with the ripper's status (128 + the signal that ended it),
// and its last line on standard error gives that status and the number
// of lines. Only POSIX calls, and openpty from libutil.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The program reads once this many bytes wait, and polls twice a
// second.
const int program_reads_at = 296;
const long two_polls_ms = 1000;
// A program that no longer reads is ended this long after the rip.
const long give_up_ms = 10000;

[[noreturn]] void usage()
{
	fputs("usage: front_end PROGRAM BEGINNING LENGTH RIPPER [ARG ...]\n",
	    stderr);
	exit(1);
}

[[noreturn]] void fail(const char *call)
{
	fprintf(stderr, "front_end: %s: %s\n", call, strerror(errno));
	exit(1);
}

// Starts argv[0] with the given descriptors as its standard input,
// output and error. An exec that fails says so on the front end's own
// standard error and exits 127, as a shell does.
pid_t start(char *const argv[], int in, int out, int err)
{
	pid_t pid = fork();
	if (pid != 0)
		return pid;
	int own_err = fcntl(2, F_DUPFD_CLOEXEC, 3);
	signal(SIGPIPE, SIG_DFL);
	dup2(in, 0);
	dup2(out, 1);
	dup2(err, 2);
	execvp(argv[0], argv);
	dprintf(own_err, "front_end: %s: %s\n", argv[0], strerror(errno));
	_exit(127);
}

// The status a shell would give: the exit status, or 128 + the signal.
int shell_status(int status)
{
	return WIFSIGNALED(status) ? 128 + WTERMSIG(status)
	                           : WEXITSTATUS(status);
}

int waiting(int fd)
{
	int n = 0;
	return ioctl(fd, FIONREAD, &n) == -1 ? 0 : n;
}

long now_ms()
{
	timespec t{};
	clock_gettime(CLOCK_MONOTONIC, &t);
	return t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// Copies what the program wrote to standard output as it is; returns
// the number of line feeds in it, or -1 at the end of its output.
long copy_lines(int from)
{
	char buf[4096];
	ssize_t n = read(from, buf, sizeof buf);
	if (n <= 0)
		return -1;
	for (ssize_t done = 0, w; done < n; done += w)
		if ((w = write(1, buf + done, n - done)) <= 0)
			break;
	long lines = 0;
	for (ssize_t i = 0; i < n; i++)
		lines += buf[i] == '\n';
	return lines;
}

} // namespace

int main(int argc, char *argv[])
{
	if (argc < 5)
		usage();
	char *program[] = {argv[1], argv[2], argv[3], nullptr};
	char **ripper = argv + 4;
	// A front end that is gone takes no lines: its writes fail, and
	// the children still get ended.
	signal(SIGPIPE, SIG_IGN);

	// 1. cdparanoia paints its display only on a terminal: the ripper
	// gets the slave as its standard output and error.
	int master, slave;
	if (openpty(&master, &slave, nullptr, nullptr, nullptr) == -1)
		fail("openpty");
	fcntl(master, F_SETFD, FD_CLOEXEC);
	fcntl(slave, F_SETFD, FD_CLOEXEC);
	int lines_pipe[2];
	if (pipe2(lines_pipe, O_CLOEXEC) == -1)
		fail("pipe");
	int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
	pid_t rip = start(ripper, null, slave, slave);
	if (rip == -1)
		fail("fork");

	// 2. The program reads the master. Once the ripper exits no one
	// holds the slave, and reads of the master fail when it is empty,
	// so the program idles. The front end keeps the master to see how
	// much still waits.
	pid_t filter = start(program, master, lines_pipe[1], 2);
	if (filter == -1) {
		int e = errno;
		kill(rip, SIGTERM);
		waitpid(rip, nullptr, 0);
		errno = e;
		fail("fork");
	}
	close(slave);
	close(null);
	close(lines_pipe[1]);

	// 3. Each line as it comes. 4. Once the ripper has exited, the
	// program still has to read what was painted last: wait until
	// fewer bytes wait than it reads at a time, then two more polls,
	// then end it.
	long lines = 0, exited_at = -1, quiet_since = -1;
	int rip_status = 0;
	bool program_gone = false;
	while (!program_gone) {
		long now = now_ms();
		if (exited_at == -1 &&
		    waitpid(rip, &rip_status, WNOHANG) == rip)
			exited_at = now;
		if (exited_at != -1) {
			if (waiting(master) >= program_reads_at)
				quiet_since = -1;
			else if (quiet_since == -1)
				quiet_since = now;
			if ((quiet_since != -1 &&
			        now - quiet_since >= two_polls_ms) ||
			    now - exited_at >= give_up_ms)
				break;
		}
		pollfd p = {lines_pipe[0], POLLIN, 0};
		if (poll(&p, 1, 50) > 0) {
			long n = copy_lines(lines_pipe[0]);
			program_gone = n == -1;
			lines += program_gone ? 0 : n;
		}
	}
	if (program_gone && exited_at == -1) {
		// The program ended by itself, as it does on a wrong
		// command line: the rip has no reader, so end it too.
		kill(rip, SIGTERM);
		waitpid(rip, &rip_status, 0);
	}
	int filter_status;
	kill(filter, SIGTERM);
	waitpid(filter, &filter_status, 0);
	close(master);
	// A line written just before the end is still in the pipe.
	for (pollfd p = {lines_pipe[0], POLLIN, 0}; poll(&p, 1, 0) > 0;) {
		long n = copy_lines(lines_pipe[0]);
		if (n == -1)
			break;
		lines += n;
	}

	// 5. The ripper's status is the rip's.
	int status = shell_status(rip_status);
	if (WIFSIGNALED(filter_status) && WTERMSIG(filter_status) == SIGTERM)
		fprintf(stderr, "front_end: ripper status %d, %ld lines\n",
		    status, lines);
	else
		fprintf(stderr,
		    "front_end: ripper status %d, %ld lines; the program "
		    "ended by itself with status %d\n",
		    status, lines, shell_status(filter_status));
	return status;
}
