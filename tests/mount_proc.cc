// SPDX-License-Identifier: GPL-2.0-or-later
// mount_proc tmpfs|foreign|hidepid|pts COMMAND [ARG ...]: in a mount
// namespace of its own, mounts over /proc a tmpfs (no /proc at all), the
// test's /proc of another PID namespace ($NOTED_TESTS_PROC, where the test
// has made one; else a tmpfs), or a proc file system with
// hidepid=invisible; or, with pts, a devpts of its own over /dev/pts, as
// a sandbox mounts one, in which no terminal opened before has a name;
// and execs COMMAND. It never forks, so that
// a trace of the process holds COMMAND's forks alone.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// Mounts what `how` names over /proc; mount(2)'s result.
int mount_over_proc(const char *how)
{
	const char *foreign = getenv("NOTED_TESTS_PROC");
	if (strcmp(how, "pts") == 0)
		return mount("devpts", "/dev/pts", "devpts", 0,
		    "newinstance,ptmxmode=0666");
	if (strcmp(how, "hidepid") == 0)
		return mount("proc", "/proc", "proc",
		    MS_NOSUID | MS_NODEV | MS_NOEXEC, "hidepid=invisible");
	if (strcmp(how, "foreign") == 0 && foreign != nullptr)
		return mount(foreign, "/proc", nullptr, MS_BIND | MS_REC,
		    nullptr);
	return mount("none", "/proc", "tmpfs", 0, nullptr);
}

} // namespace

int main(int argc, char *argv[])
{
	if (argc < 3 ||
	    (strcmp(argv[1], "tmpfs") != 0 && strcmp(argv[1], "foreign") != 0 &&
	        strcmp(argv[1], "hidepid") != 0 &&
	        strcmp(argv[1], "pts") != 0)) {
		fputs("usage: mount_proc tmpfs|foreign|hidepid|pts COMMAND "
		      "[ARG ...]\n",
		    stderr);
		return 2;
	}
	if (unshare(CLONE_NEWNS) == -1 ||
	    mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == -1 ||
	    mount_over_proc(argv[1]) == -1) {
		perror("mount_proc: /proc");
		return 125;
	}
	execvp(argv[2], argv + 2);
	perror(argv[2]);
	return 127;
}
