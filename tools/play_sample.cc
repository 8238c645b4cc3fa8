// SPDX-License-Identifier: GPL-2.0-or-later
// play_sample: plays a recorded display into a program's standard input
// at the pace it was recorded, as a front end does with cdparanoia's
// terminal output, and ends the program when the recording is over.
//
// usage: play_sample timing display program [argument ...]
//
// display holds the bytes; timing has one line per piece of them,
// "seconds-before-it byte-count", as script(1) writes with -T.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <sys/wait.h>
#include <unistd.h>

// The program polls every half second: give it two more polls after the
// last byte before ending it.
static const double linger_seconds = 1.2;

[[noreturn]] static void usage()
{
	fputs("usage: play_sample timing display program [argument ...]\n",
	    stderr);
	exit(1);
}

[[noreturn]] static void fail(const char *what)
{
	perror(what);
	exit(1);
}

static void pause_for(double seconds)
{
	if (seconds <= 0)
		return;
	timespec ts;
	ts.tv_sec = static_cast<time_t>(seconds);
	ts.tv_nsec = static_cast<long>((seconds - ts.tv_sec) * 1e9);
	while (nanosleep(&ts, &ts) == -1 && errno == EINTR)
		;
}

static void write_all(int fd, const char *p, size_t n)
{
	while (n > 0) {
		ssize_t w = write(fd, p, n);
		if (w == -1 && errno == EINTR)
			continue;
		if (w <= 0)
			fail("play_sample: write");
		p += w;
		n -= static_cast<size_t>(w);
	}
}

static pid_t start(char **argv, int *input)
{
	int fds[2];
	if (pipe(fds) == -1)
		fail("play_sample: pipe");
	pid_t pid = fork();
	if (pid == -1)
		fail("play_sample: fork");
	if (pid == 0) {
		dup2(fds[0], 0);
		close(fds[0]);
		close(fds[1]);
		execvp(argv[0], argv);
		perror(argv[0]);
		_exit(127);
	}
	close(fds[0]);
	*input = fds[1];
	return pid;
}

int main(int argc, char *argv[])
{
	if (argc < 4)
		usage();
	FILE *timing = fopen(argv[1], "r");
	if (timing == nullptr)
		fail(argv[1]);
	FILE *display = fopen(argv[2], "rb");
	if (display == nullptr)
		fail(argv[2]);
	signal(SIGPIPE, SIG_IGN);

	int input;
	pid_t pid = start(argv + 3, &input);
	double delay;
	long count;
	char piece[65536];
	while (fscanf(timing, "%lf %ld", &delay, &count) == 2) {
		if (count < 0 || static_cast<size_t>(count) > sizeof piece) {
			fprintf(stderr, "play_sample: %s: bad piece size %ld\n",
			    argv[1], count);
			break;
		}
		size_t n = fread(piece, 1, static_cast<size_t>(count), display);
		pause_for(delay);
		write_all(input, piece, n);
		if (n < static_cast<size_t>(count))
			break;
	}
	pause_for(linger_seconds);
	kill(pid, SIGTERM);
	close(input);
	int status;
	waitpid(pid, &status, 0);
	return 0;
}
