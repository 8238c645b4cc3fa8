// SPDX-License-Identifier: GPL-2.0-or-later
// The guard of a child's process group: a process of the child's session
// that holds the session ID, and so the group's, against reuse while it
// lives, and sends the group SIGKILL at EOF on its pipe from the command,
// as at the command's death, SIGKILL included, unless the command first
// wrote that the group is empty.
#ifndef GUARD_HPP
#define GUARD_HPP

// In the child, after setsid(2): forks the guard as an orphan of the
// command's (a grandchild would be waited for by a leader that waits for
// all its children, as strace does), moved into a group of its own by
// the intermediate child before the child goes on; its PID goes to
// `report`. Returns 0, or the errno of the failed fork.
int start_guard(int from, int report);

#endif
