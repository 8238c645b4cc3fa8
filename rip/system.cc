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

// Closes those of the descriptors from first to last that /proc/self/fd
// lists, again until a pass closes none; false without /proc.
bool close_listed(unsigned first, unsigned last)
{
	DIR *fds = opendir("/proc/self/fd");
	if (fds == nullptr)
		return false;
	for (bool closed = true; closed;) {
		closed = false;
		rewinddir(fds);
		while (const dirent *e = readdir(fds)) {
			char *end;
			const unsigned long fd = strtoul(e->d_name, &end, 10);
			if (e->d_name[0] >= '0' && e->d_name[0] <= '9' &&
			    *end == '\0' && fd >= first && fd <= last &&
			    fd != static_cast<unsigned>(dirfd(fds))) {
				close(static_cast<int>(fd));
				closed = true;
			}
		}
	}
	closedir(fds);
	return true;
}

// With close_range(2), or where it is refused (before Linux 5.9, older
// seccomp profiles) as /proc lists them, or one by one up to the limit.
void close_between(unsigned first, unsigned last)
{
	if (first > last || close_range(first, last, 0) == 0 ||
	    close_listed(first, last))
		return;
	const long most = sysconf(_SC_OPEN_MAX);
	for (long fd = first; fd < most && fd <= static_cast<long>(last); fd++)
		close(static_cast<int>(fd));
}

// Whether /proc is this PID namespace's and lists every process (no
// hidepid), read once; a mountinfo line longer than `line` is passed
// over.
bool proc_lists_all()
{
	static int lists = -1;
	if (lists != -1)
		return lists == 1;
	char link[32];
	const ssize_t n = readlink("/proc/self", link, sizeof link - 1);
	link[n > 0 ? n : 0] = '\0';
	FILE *mounts = n > 0 && strtol(link, nullptr, 10) == getpid()
	    ? fopen("/proc/self/mountinfo", "re")
	    : nullptr;
	ProcMount seen = ProcMount::hides;
	static char line[4096];
	for (bool begins = true; mounts != nullptr &&
	     fgets(line, sizeof line, mounts) != nullptr;) {
		const size_t length = strlen(line);
		const bool ends = length > 0 && line[length - 1] == '\n';
		const ProcMount m = begins && ends
		    ? proc_mount(line, length - 1)
		    : ProcMount::elsewhere;
		seen = m == ProcMount::elsewhere ? seen : m;
		begins = ends;
	}
	if (mounts != nullptr)
		fclose(mounts);
	lists = seen == ProcMount::lists_all ? 1 : 0;
	return lists == 1;
}

} // namespace

void close_from(int fd)
{
	close_between(static_cast<unsigned>(fd), ~0U);
}

int signal_group(pid_t group, int signal)
{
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

namespace {

// The file's first bytes, at most size; -1 where it cannot be opened.
ssize_t read_start(const char *path, char *text, size_t size)
{
	const int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd == -1)
		return -1;
	const ssize_t n = read(fd, text, size);
	close(fd);
	return n;
}

// Whether a live process of the group is among the command's
// descendants, down each thread's children list: all of its children's
// sessions are, entered by fork alone, their orphans handed to the
// subreaper. Children are read after their parent's stat, so a fork
// before it leaves the group is met. -1 without children lists, or with
// more than `pending` holds.
int descendants_alive(pid_t group)
{
	static pid_t pending[1024];
	static char text[4096];
	const pid_t command = getpid();
	size_t n = 0;
	pending[n++] = command;
	while (n > 0) {
		const pid_t pid = pending[--n];
		char path[64];
		snprintf(path, sizeof path, "/proc/%d/stat", pid);
		const ssize_t got =
		    pid == command ? 0 : read_start(path, text, sizeof text);
		// One whose stat cannot be read counts.
		if ((got == -1 && errno != ENOENT && errno != ESRCH) ||
		    (got > 0 &&
		        lives_in(text, static_cast<size_t>(got), group)))
			return 1;
		snprintf(path, sizeof path, "/proc/%d/task", pid);
		DIR *tasks = opendir(path);
		if (tasks == nullptr)
			continue; // it ended: its children went to the command
		bool listed = true;
		while (const dirent *t = listed ? readdir(tasks) : nullptr) {
			if (t->d_name[0] < '1' || t->d_name[0] > '9')
				continue;
			snprintf(path, sizeof path,
			    "/proc/%d/task/%.16s/children", pid, t->d_name);
			const ssize_t got =
			    read_start(path, text, sizeof text - 1);
			// A thread that ended; or, for the command's own, no
			// children lists.
			listed = got != -1 || pid != command;
			text[got > 0 ? got : 0] = '\0';
			listed = listed &&
			    got < static_cast<ssize_t>(sizeof text) - 1;
			char *end;
			for (char *at = text; listed; at = end) {
				const long child = strtol(at, &end, 10);
				if (end == at)
					break;
				listed = n < sizeof pending / sizeof *pending;
				if (listed)
					pending[n++] =
					    static_cast<pid_t>(child);
			}
		}
		closedir(tasks);
		if (!listed)
			return -1;
	}
	return 0;
}

} // namespace

bool live_members(pid_t group)
{
	if (group < 2)
		return false;
	if (!proc_lists_all())
		return members_left(group);
	// A member that ends while the walk passes hands its children to the
	// command, whose list the walk has read: a second walk meets them.
	return descendants_alive(group) != 0 || descendants_alive(group) != 0;
}

ms_t now_ms()
{
	timespec t{};
	clock_gettime(CLOCK_MONOTONIC, &t);
	return static_cast<ms_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}
