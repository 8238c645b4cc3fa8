// SPDX-License-Identifier: GPL-2.0-or-later
#include "system.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "proc_stat.hpp"

const char *const self = "Tambelo_plugin-cdparanoia-rip";

void fail(const char *what)
{
	fprintf(stderr, "%s: %s: %s\n", self, what, strerror(errno));
	exit(125);
}

namespace {

// Closes the descriptors from first to last, ~0U the highest.
void close_between(unsigned first, unsigned last)
{
	if (first > last || close_range(first, last, 0) == 0)
		return;
	long most = sysconf(_SC_OPEN_MAX);
	for (long fd = first; fd < most && fd <= static_cast<long>(last); fd++)
		close(static_cast<int>(fd));
}

} // namespace

void close_from(int fd)
{
	close_between(static_cast<unsigned>(fd), ~0U);
}

void close_all_but(int a, int b)
{
	unsigned lo = static_cast<unsigned>(a < b ? a : b),
	         hi = static_cast<unsigned>(a < b ? b : a);
	if (lo > 0)
		close_between(0, lo - 1);
	if (hi > lo + 1)
		close_between(lo + 1, hi - 1);
	close_between(hi + 1, ~0U);
}

int signal_group(pid_t group, int signal)
{
	// kill(2) reads 0 as the caller's own group, -1 as every process it
	// may signal and 1 as init: a number that is not a child's, by a
	// fault or a failed start, must never turn into one of them.
	if (group < 2) {
		errno = ESRCH;
		return -1;
	}
	return kill(-group, signal);
}

bool members_left(pid_t group)
{
	return signal_group(group, 0) == 0 || errno != ESRCH;
}

bool live_members(pid_t group)
{
	if (group < 2)
		return false;
	// A /proc of another PID namespace numbers the groups otherwise. Asked
	// once, without a guarded static, which would need the C++ runtime.
	static int own = -1;
	if (own == -1) {
		char link[32];
		ssize_t n = readlink("/proc/self", link, sizeof link - 1);
		link[n > 0 ? n : 0] = '\0';
		own = n > 0 && strtol(link, nullptr, 10) == getpid();
	}
	DIR *proc = own == 1 ? opendir("/proc") : nullptr;
	if (proc == nullptr)
		return members_left(group);
	bool live = false;
	static char line[1024];
	char path[sizeof "/proc//stat" + sizeof(dirent::d_name)];
	while (const dirent *e = readdir(proc)) {
		if (e->d_name[0] < '1' || e->d_name[0] > '9')
			continue;
		snprintf(path, sizeof path, "/proc/%s/stat", e->d_name);
		int fd = open(path, O_RDONLY | O_CLOEXEC);
		if (fd == -1)
			continue;
		ssize_t n = read(fd, line, sizeof line);
		close(fd);
		if (n > 0 && lives_in(line, static_cast<size_t>(n), group)) {
			live = true;
			break;
		}
	}
	closedir(proc);
	return live;
}

long now_ms()
{
	timespec t{};
	clock_gettime(CLOCK_MONOTONIC, &t);
	return t.tv_sec * 1000 + t.tv_nsec / 1000000;
}
