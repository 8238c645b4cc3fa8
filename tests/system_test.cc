// SPDX-License-Identifier: GPL-2.0-or-later
// The command's system helpers that decide something: which numbers
// kill(2) may be given as a group, and what /proc/PID/stat says of a
// process's group and life.
#include "proc_stat.hpp"
#include "system.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// kill(2) reads 0 as the caller's group, -1 as every process, 1 as init:
// none of them is ever a child's group. Signal 0 only asks.
TEST(System, NoGroupBelowTwo)
{
	for (pid_t group : {1, 0, -1, -2}) {
		SCOPED_TRACE(group);
		errno = 0;
		EXPECT_EQ(-1, signal_group(group, 0));
		EXPECT_EQ(ESRCH, errno);
		EXPECT_FALSE(members_left(group));
		EXPECT_FALSE(live_members(group));
	}
}

// A group of one: there and alive, then a zombie, there but not alive
// (where /proc is this PID namespace's), then reaped, not there.
TEST(System, AGroupAliveThenAZombieThenGone)
{
	int ready[2];
	ASSERT_EQ(0, pipe(ready));
	const pid_t child = fork();
	ASSERT_NE(-1, child);
	if (child == 0) {
		setpgid(0, 0);
		close(ready[0]);
		close(ready[1]);
		pause();
		_exit(0);
	}
	setpgid(child, child);
	close(ready[1]);
	char c;
	EXPECT_EQ(0, read(ready[0], &c, 1)); // its setpgid done
	close(ready[0]);
	EXPECT_EQ(0, signal_group(child, 0));
	EXPECT_TRUE(members_left(child));
	EXPECT_TRUE(live_members(child));
	kill(child, SIGKILL);
	siginfo_t info{};
	ASSERT_EQ(0,
	    waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT));
	EXPECT_TRUE(members_left(child));
	const bool zombie_alive = live_members(child);
	waitpid(child, nullptr, 0);
	EXPECT_FALSE(members_left(child));
	EXPECT_FALSE(live_members(child));
	char self_link[32] = {};
	if (readlink("/proc/self", self_link, sizeof self_link - 1) <= 0 ||
	    atol(self_link) != getpid())
		GTEST_SKIP()
		    << "no /proc of this PID namespace's own, in which "
		       "a zombie shows as one";
	EXPECT_FALSE(zombie_alive) << "a zombie counted alive";
}

TEST(System, ALineOfProcStat)
{
	const struct {
		std::string stat;
		pid_t group;
		bool lives;
	} rows[] = {
	    {"42 (sleep) S 1 42 42 0 -1", 42, true},
	    {"42 (sleep) S 1 42 42 0 -1", 43, false},
	    {"42 (sleep) Z 1 42 42 0 -1", 42, false},
	    {"42 (sleep) X 1 42 42 0 -1", 42, false},
	    {"42 (sleep) R 1 4200 42 0 -1", 42, false},
	    {"42 (sleep) D 7 4200 42 0 -1", 4200, true},
	    // A name holds any bytes, ") Z 1 42" among them.
	    {"42 (a) Z 1 42 b) S 1 42 42 0", 42, true},
	    {"42 (a) S 1 7 b) Z 1 42 42 0", 42, false},
	    // As long as the kernel writes it.
	    {"42 (sleep) S 1 42 42 0 -1 4194560 101 0 0 0 0 0 0 0 20 0 1 0 "
	     "4321 5713920 224 18446744073709551615 94066 94093 140723 0 0 0 "
	     "0 0 0 0 0 0 17 3 0 0 0 0 0 94095 94096 94098 140723 140723 "
	     "140723 140723 0",
	        42, true},
	    // A leader that has ended while its other threads run (Zl): its
	    // process lives; once they have ended too, it is a zombie.
	    {"42 (python3) Z 1 42 42 0 -1 4194564 1 0 0 0 0 0 0 0 20 -5 2 0 "
	     "4321",
	        42, true},
	    {"42 (python3) Z 1 42 42 0 -1 4194564 1 0 0 0 0 0 0 0 20 -5 1 0 "
	     "4321",
	        42, false},
	    {"42 (python3) Z 1 42 42 0 -1 4194564 1 0 0 0 0 0 0 0 20 -5 2 0 "
	     "4321",
	        43, false},
	    {"42 (sleep", 42, false},
	    {"42 (sleep) S", 42, false},
	    {"", 42, false},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.stat);
		EXPECT_EQ(row.lives,
		    lives_in(row.stat.data(), row.stat.size(), row.group));
	}
}

// Whether the /proc in sight lists every process, from the lines of
// /proc/self/mountinfo that mount it.
TEST(System, AMountOfProc)
{
	const std::string proc = "22 1 0:21 / /proc rw,nosuid,nodev,noexec "
	                         "shared:12 - proc proc ";
	const struct {
		std::string line;
		ProcMount verdict;
	} rows[] = {
	    {proc + "rw", ProcMount::lists_all},
	    {proc + "rw,subset=pid", ProcMount::lists_all},
	    {proc + "rw,hidepid=0", ProcMount::lists_all},
	    {proc + "rw,hidepid=off,subset=pid", ProcMount::lists_all},
	    {proc + "rw,hidepid=2", ProcMount::hides},
	    {proc + "rw,hidepid=invisible", ProcMount::hides},
	    {proc + "rw,hidepid=1", ProcMount::hides},
	    {proc + "rw,hidepid=ptraceable,gid=4", ProcMount::hides},
	    {proc + "rw,hidepid=00", ProcMount::hides},
	    {proc + "rw,hidepid=", ProcMount::hides},
	    {proc + "rw,nohidepid=2", ProcMount::lists_all},
	    // A SOURCE that reads as an option is none.
	    {"22 1 0:21 / /proc rw - proc hidepid=2 rw", ProcMount::lists_all},
	    {"22 1 0:21 / /proc rw - proc x,hidepid=2 rw",
	        ProcMount::lists_all},
	    {"22 1 0:21 / /proc rw - proc proc", ProcMount::lists_all},
	    {"22 1 0:21 / /proc rw - proc  rw,hidepid=2", ProcMount::hides},
	    // No proc file system over /proc, as a tmpfs that hides it.
	    {"30 22 0:40 / /proc rw,relatime - tmpfs none rw",
	        ProcMount::hides},
	    {"23 22 0:22 / /proc/sys rw - proc proc rw", ProcMount::elsewhere},
	    {"24 1 0:23 / /procs rw - proc proc rw", ProcMount::elsewhere},
	    {"1 0 8:1 / / rw - ext4 /dev/sda1 rw", ProcMount::elsewhere},
	    {"25 1 0:24 /proc /mnt rw - proc proc rw", ProcMount::elsewhere},
	    {"22 1 0:21 / /proc", ProcMount::hides},
	    {"", ProcMount::elsewhere},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.line);
		// In a buffer of its own size, which a sanitized build guards.
		const std::vector<char> line(row.line.begin(), row.line.end());
		EXPECT_EQ(row.verdict, proc_mount(line.data(), line.size()));
	}
}

} // namespace
