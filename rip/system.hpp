// SPDX-License-Identifier: GPL-2.0-or-later
// The system-call helpers of the command and its children: its name and
// failures, descriptors, process groups and the clock.
#ifndef SYSTEM_HPP
#define SYSTEM_HPP

#include <sys/types.h>

#include "clock.hpp"

extern const char *const self; // the command's name, before its messages

// Writes "self: what: strerror(errno)" and exits with 125.
[[noreturn]] void fail(const char *what);

// Closes every descriptor from fd on.
void close_from(int fd);

// kill(2) of the process group; signal 0 asks whether it exists. Never
// of 0, -1 or 1, which kill(2) reads as more than a group.
int signal_group(pid_t group, int signal);

// Whether kill(2) finds any process in the group: a zombie, or one that
// the command may not signal, among them.
bool members_left(pid_t group);

// Whether a live process is in the group (a zombie is not, unless other
// threads of its process run on), from the command's descendants in
// /proc. Where /proc does not list every process of this PID namespace,
// or has no children lists, every member that kill(2) finds counts, as
// does a process whose stat cannot be read. Ask members_left() first.
bool live_members(pid_t group);

#endif
