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

// 3. Copies each line as it comes, and 4. once the ripper has exited,
// goes on until the program has read what was painted last: until fewer
// bytes wait on the terminal than the program reads at a time, then two
// more polls. Returns false when the program ended by itself instead.
bool copy_through_the_rip(int from, int master, pid_t ripper,
    int *ripper_status, long *lines)
{
	long exited_at = -1, quiet_since = -1;
	for (;;) {
		long now = now_ms();
		if (exited_at == -1 &&
		    waitpid(ripper, ripper_status, WNOHANG) == ripper)
			exited_at = now;
		if (exited_at != -1) {
			if (waiting(master) >= program_reads_at)
				quiet_since = -1;
			else if (quiet_since == -1)
				quiet_since = now;
			if ((quiet_since != -1 &&
			        now - quiet_since >= two_polls_ms) ||
			    now - exited_at >= give_up_ms)
				return true;
		}
		pollfd p = {from, POLLIN, 0};
		if (poll(&p, 1, 50) > 0) {
			long n = copy_lines(from);
			if (n == -1)
				return false;
			*lines += n;
		}
	}
}

// What the program wrote just before it was ended is still in the pipe.
void copy_the_rest(int from, long *lines)
{
	pollfd p = {from, POLLIN, 0};
	for (long n; poll(&p, 1, 0) > 0 && (n = copy_lines(from)) != -1;)
		*lines += n;
}

} // namespace

int main(int argc, char *argv[])
{
	if (argc < 5)
		usage();
	char *program[] = {argv[1], argv[2], argv[3], nullptr};
	char **ripper = argv + 4;
	// A front end whose output is gone drops the lines, and still ends
	// both children.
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
	pid_t ripper_pid = start(ripper, null, slave, slave);
	if (ripper_pid == -1)
		fail("fork");

	// 2. The program reads the master. Once the ripper exits no one
	// holds the slave, and reads of the master fail when it is empty,
	// so the program idles. The front end keeps the master to see how
	// much still waits.
	pid_t program_pid = start(program, master, lines_pipe[1], 2);
	if (program_pid == -1) {
		int e = errno;
		kill(ripper_pid, SIGTERM);
		waitpid(ripper_pid, nullptr, 0);
		errno = e;
		fail("fork");
	}
	close(slave);
	close(null);
	close(lines_pipe[1]);

	long lines = 0;
	int ripper_status = 0, program_status = 0;
	if (!copy_through_the_rip(lines_pipe[0], master, ripper_pid,
	        &ripper_status, &lines) &&
	    waitpid(ripper_pid, &ripper_status, WNOHANG) == 0) {
		// The program ended by itself, as it does on a wrong
		// command line: the rip has no reader, so end it too.
		kill(ripper_pid, SIGTERM);
		waitpid(ripper_pid, &ripper_status, 0);
	}
	kill(program_pid, SIGTERM);
	waitpid(program_pid, &program_status, 0);
	copy_the_rest(lines_pipe[0], &lines);

	// 5. The ripper's status is the rip's.
	int status = shell_status(ripper_status);
	if (WIFSIGNALED(program_status) && WTERMSIG(program_status) == SIGTERM)
		fprintf(stderr, "front_end: ripper status %d, %ld lines\n",
		    status, lines);
	else
		fprintf(stderr,
		    "front_end: ripper status %d, %ld lines; the program "
		    "ended by itself with status %d\n",
		    status, lines, shell_status(program_status));
	return status;
}
