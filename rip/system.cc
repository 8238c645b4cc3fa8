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
#include <sys/syscall.h>
#include <unistd.h>

#include "proc_stat.hpp"

const char *const self = "Tambelo_plugin-cdparanoia-rip";

void fail(const char *what)
{
	fprintf(stderr, "%s: %s: %s\n", self, what, strerror(errno));
	exit(125);
}

namespace {

// Closes the descriptors from first to last that /proc/self/fd lists,
// at a cost that follows the descriptors open, not their limit; false
// where it cannot be listed. A listing that a close changes is read
// again until it lists none of them.
bool close_listed(unsigned first, unsigned last)
{
	int dir = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (dir == -1)
		return false;
	alignas(8) char entries[4096];
	for (bool closed = true; closed;) {
		closed = false;
		lseek(dir, 0, SEEK_SET);
		long n;
		while ((n = syscall(SYS_getdents64, dir, entries,
		            sizeof entries)) > 0)
			for (long at = 0; at < n;) {
				dirent64 e;
				memcpy(&e, entries + at,
				    offsetof(dirent64, d_name));
				const char *name =
				    entries + at + offsetof(dirent64, d_name);
				at += e.d_reclen;
				char *end;
				const unsigned long fd =
				    strtoul(name, &end, 10);
				if (*name < '0' || *name > '9' ||
				    *end != '\0' || fd < first || fd > last ||
				    fd == static_cast<unsigned>(dir))
					continue;
				close(static_cast<int>(fd));
				closed = true;
			}
	}
	close(dir);
	return true;
}

// Closes the descriptors from first to last, ~0U the highest: with
// close_range(2), or where it is refused (kernels before 5.9, seccomp
// profiles older than it) by /proc's list, or else one by one up to the
// limit.
void close_between(unsigned first, unsigned last)
{
	if (first > last || close_range(first, last, 0) == 0 ||
	    close_listed(first, last))
		return;
	long most = sysconf(_SC_OPEN_MAX);
	for (long fd = first; fd < most && fd <= static_cast<long>(last); fd++)
		close(static_cast<int>(fd));
}

// Whether /proc lists every process of this PID namespace, and so shows
// whether a member that kill(2) finds lives: a /proc of another
// namespace numbers them otherwise, none hides them all, and one
// mounted with hidepid hides those of other users and those that are
// not dumpable. Read once, with a buffer of its own: a guarded static
// would need the C++ runtime.
bool proc_lists_all()
{
	static int lists = -1;
	if (lists != -1)
		return lists == 1;
	char link[32];
	ssize_t n = readlink("/proc/self", link, sizeof link - 1);
	link[n > 0 ? n : 0] = '\0';
	int fd = n > 0 && strtol(link, nullptr, 10) == getpid()
	    ? open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)
	    : -1;
	ProcMount seen = ProcMount::hides;
	static char text[4096];
	size_t held = 0;
	bool skipping = false; // a line longer than text
	while (
	    fd != -1 && (n = read(fd, text + held, sizeof text - held)) > 0) {
		held += static_cast<size_t>(n);
		size_t from = 0;
		for (size_t i = 0; i < held; i++) {
			if (text[i] != '\n')
				continue;
			const ProcMount m = skipping
			    ? ProcMount::elsewhere
			    : proc_mount(text + from, i - from);
			if (m != ProcMount::elsewhere)
				seen = m;
			skipping = false;
			from = i + 1;
		}
		if (from == 0 && held == sizeof text) {
			skipping = true;
			from = held;
		}
		memmove(text, text + from, held - from);
		held -= from;
	}
	if (fd != -1)
		close(fd);
	lists = seen == ProcMount::lists_all ? 1 : 0;
	return lists == 1;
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

namespace {

// Whether a listing of /proc holds a live process of the group, or one
// whose stat cannot be read, among the processes numbered above `above`;
// the highest number listed in *highest.
bool listed_alive(pid_t group, long above, long *highest)
{
	DIR *proc = opendir("/proc");
	if (proc == nullptr)
		return members_left(group);
	bool live = false;
	static char line[1024];
	char path[sizeof "/proc//stat" + sizeof(dirent::d_name)];
	while (const dirent *e = readdir(proc)) {
		const long pid = strtol(e->d_name, nullptr, 10);
		if (e->d_name[0] < '1' || e->d_name[0] > '9' || pid <= above)
			continue;
		*highest = pid > *highest ? pid : *highest;
		snprintf(path, sizeof path, "/proc/%s/stat", e->d_name);
		int fd = open(path, O_RDONLY | O_CLOEXEC);
		// One that cannot be read may be a member, and counts as one.
		if (fd == -1 && errno != ENOENT && errno != ESRCH) {
			live = true;
			break;
		}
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

// Whether a live member of the group is among the command's
// descendants, walked down their /proc/PID/task/TID/children lists:
// every process of its children's sessions is one, since a session is
// entered by fork alone and the command, a subreaper, is handed the
// orphans. A child is listed before its parent is known to have left
// the group, so a member's fork before it leaves is met; -1 where the
// kernel keeps no such lists, or they are more than it holds. Far
// cheaper than every process's stat where the system runs many.
int descendants_alive(pid_t group)
{
	static pid_t pending[1024];
	static char text[4096];
	const pid_t self_pid = getpid();
	size_t n = 0;
	pending[n++] = self_pid;
	while (n > 0) {
		const pid_t pid = pending[--n];
		char path[64];
		if (pid != self_pid) {
			snprintf(path, sizeof path, "/proc/%d/stat", pid);
			const int fd = open(path, O_RDONLY | O_CLOEXEC);
			if (fd == -1 && errno != ENOENT && errno != ESRCH)
				return 1; // one that cannot be read counts
			const ssize_t got =
			    fd == -1 ? 0 : read(fd, text, sizeof text);
			if (fd != -1)
				close(fd);
			if (got > 0 &&
			    lives_in(text, static_cast<size_t>(got), group))
				return 1;
		}
		snprintf(path, sizeof path, "/proc/%d/task", pid);
		DIR *tasks = opendir(path);
		if (tasks == nullptr)
			continue; // it ended: its children came to the command
		bool listed = true;
		while (const dirent *t = readdir(tasks)) {
			if (t->d_name[0] < '1' || t->d_name[0] > '9')
				continue;
			snprintf(path, sizeof path,
			    "/proc/%d/task/%.16s/children", pid, t->d_name);
			const int fd = open(path, O_RDONLY | O_CLOEXEC);
			// A thread that ended; none for the command's own: the
			// kernel keeps no such lists.
			if (fd == -1 && pid == self_pid) {
				listed = false;
				break;
			}
			if (fd == -1)
				continue;
			const ssize_t got = read(fd, text, sizeof text - 1);
			close(fd);
			text[got > 0 ? got : 0] = '\0';
			listed = got < static_cast<ssize_t>(sizeof text) - 1;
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
			if (!listed)
				break;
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
	// A member that ends while the walk passes leaves its children to the
	// command's list, which the walk has read: a second walk meets them.
	const int walked = descendants_alive(group);
	if (walked != -1)
		return walked == 1 || descendants_alive(group) == 1;
	// A member that forks and then leaves the group between a listing
	// and the read of its stat hides its child from that listing: the
	// next one holds the child, numbered above all that the first
	// listed, as the kernel numbers processes until its numbers wrap.
	long highest = 0;
	return listed_alive(group, 0, &highest) ||
	    listed_alive(group, highest, &highest);
}

ms_t now_ms()
{
	timespec t{};
	clock_gettime(CLOCK_MONOTONIC, &t);
	return static_cast<ms_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}
