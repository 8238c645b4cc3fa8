// SPDX-License-Identifier: GPL-2.0-or-later
// The rip's two children, the ripper and the program: how they start,
// how they are signalled, and how their ends are told.
#ifndef CHILDREN_HPP
#define CHILDREN_HPP

#include <sys/types.h>

extern const char *const self; // the command's name, before its words

struct Child {
	pid_t pid = -1; // -1 once reaped, or never started
	int status = 0;
	bool stopped = false; // signalled by the command before its end
};

// Says "self: what: the error of errno" and exits with 125.
[[noreturn]] void fail(const char *what);

// Closes every descriptor from fd on.
void close_from(int fd);

// Starts argv[0] as a shell starts a command, every signal at its default
// and none blocked; in a session of its own; on in, out (with terminal,
// its controlling terminal) and err, with no other descriptor; killed
// when the command dies.
// Returns 0, or says why it could not and returns 127 (not found) or
// 126.
int start(Child *child, char *const argv[], int in, int out, int err,
    bool terminal);

// kill(2) of a process, or with group of its process group; the signal 0
// asks whether it is there. Returns kill's result.
int send(pid_t pid, bool group, int signal);

// Reaps the child if it has ended, setting its pid to -1; returns
// whether it did so now.
bool reap(Child *child);

// The status a shell would give: the exit status, or 128 + the signal.
int shell_status(int status);

#endif
