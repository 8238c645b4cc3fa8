// SPDX-License-Identifier: GPL-2.0-or-later
// The system-call helpers that the command and its children share: its
// name and failures, descriptors, process groups and the clock.
#ifndef SYSTEM_HPP
#define SYSTEM_HPP

#include <sys/types.h>

#include "clock.hpp"

extern const char *const self; // the command's name, before its words

// Says "self: what: the error of errno" and exits with 125.
[[noreturn]] void fail(const char *what);

// Closes every descriptor from fd on.
void close_from(int fd);

// Closes every descriptor but a and b.
void close_all_but(int a, int b);

// kill(2) of the process group `group`; the signal 0 asks whether it is
// there. Returns kill's result.
int signal_group(pid_t group, int signal);

// Whether any process of the group is there, a zombie or a member that
// the command may not signal among them.
bool members_left(pid_t group);

// Whether a process of the group is alive: a zombie is not, whoever its
// parent, unless other threads of its process run on. It reads the
// command's descendants in /proc (every process there where the kernel
// lists no children), twice where the first finds none, and asks no
// kill(2) of its own (the caller has asked members_left first); where
// /proc cannot list every process of this PID namespace (none, another
// namespace's, hidepid), every member counts, and so does a process whose
// stat cannot be read.
bool live_members(pid_t group);

#endif
