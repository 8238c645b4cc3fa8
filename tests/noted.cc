// SPDX-License-Identifier: GPL-2.0-or-later
// noted NOTE COMMAND [ARG ...]: notes how it was started, then runs
// COMMAND in its place, under the same PID. NOTE.pid holds the PID;
// NOTE.fds what descriptors 0, 1 and 2 are, a line each, then how many
// others are open; NOTE.signals the blocked and ignored signals, the
// SigBlk and SigIgn lines of /proc; NOTE.session whether it leads its
// session and its controlling terminal's device number (0 for none), a
// line each; NOTE.proc whether /proc is its PID namespace's own ("own")
// or another's. Run by another name, through a link DIR/NAME to it, it notes
// in DIR/NAME.* and runs $NOTED_PROGRAM with the arguments it was given:
// that is how the rip command starts it as its PROGRAM. It is no shell,
// as a shell would change the mask before noting it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

static void note(const std::string &path, const std::string &text)
{
	FILE *f = fopen(path.c_str(), "w");
	if (f == nullptr) {
		perror(path.c_str());
		exit(125);
	}
	fputs(text.c_str(), f);
	fclose(f);
}

static std::string signal_lines()
{
	std::string lines;
	FILE *f = fopen("/proc/self/status", "r");
	char line[256];
	while (f != nullptr && fgets(line, sizeof line, f) != nullptr)
		if (strncmp(line, "SigBlk:", 7) == 0 ||
		    strncmp(line, "SigIgn:", 7) == 0)
			lines += line;
	if (f != nullptr)
		fclose(f);
	return lines;
}

// From /proc/self/stat: after the name in parentheses come the state,
// the parent, the process group, the session and the terminal.
static std::string session_lines()
{
	char stat[1024] = "";
	FILE *f = fopen("/proc/self/stat", "r");
	if (f != nullptr) {
		if (fgets(stat, sizeof stat, f) == nullptr)
			stat[0] = '\0';
		fclose(f);
	}
	const char *after = strrchr(stat, ')');
	char state;
	int parent, group, session, tty;
	if (after == nullptr ||
	    sscanf(after + 1, " %c %d %d %d %d", &state, &parent, &group,
	        &session, &tty) != 5)
		return "";
	(void)session; // as /proc numbers it, which a PID namespace changes
	return std::string(getsid(0) == getpid() ? "leader\n" : "member\n") +
	    std::to_string(tty) + "\n";
}

int main(int argc, char *argv[])
{
	const char *self = strrchr(argv[0], '/');
	bool linked =
	    strcmp(self != nullptr ? self + 1 : argv[0], "noted") != 0;
	if (!linked && argc < 3) {
		fputs("usage: noted NOTE COMMAND [ARG ...]\n", stderr);
		return 125;
	}
	const std::string at = linked ? argv[0] : argv[1];
	char **command = linked ? argv : argv + 2;
	if (linked)
		command[0] = getenv("NOTED_PROGRAM");
	if (command[0] == nullptr) {
		fputs("noted: NOTED_PROGRAM is not set\n", stderr);
		return 125;
	}

	// The PID as the test sees it, through the test's /proc, also when
	// this runs in a PID namespace of the test's own, where getpid()
	// differs; and whether /proc, as this process sees it, is its
	// namespace's own, where getpid() is itself.
	const char *tests_proc = getenv("NOTED_TESTS_PROC");
	char pid[32];
	ssize_t n =
	    readlink((std::string(tests_proc ? tests_proc : "/proc") + "/self")
	                 .c_str(),
	        pid, sizeof pid - 1);
	pid[n > 0 ? n : 0] = '\0';
	note(at + ".pid", (n > 0 ? pid : std::to_string(getpid())) + "\n");
	char seen[32];
	n = readlink("/proc/self", seen, sizeof seen - 1);
	seen[n > 0 ? n : 0] = '\0';
	note(at + ".proc",
	    std::string(std::to_string(getpid()) == seen ? "own" : "another") +
	        "\n");
	std::string fds;
	for (int fd = 0; fd < 3; fd++) {
		char target[4096];
		std::string link = "/proc/self/fd/" + std::to_string(fd);
		n = readlink(link.c_str(), target, sizeof target - 1);
		fds += (n > 0 ? std::string(target, n) : "closed") + "\n";
	}
	// Then how many more it was started with: none, for a clean start.
	int others = 0;
	for (int fd = 3; fd < 1024; fd++)
		others += fcntl(fd, F_GETFD) != -1 ? 1 : 0;
	fds += "others: " + std::to_string(others) + "\n";
	note(at + ".fds", fds);
	note(at + ".signals", signal_lines());
	note(at + ".session", session_lines());
	execvp(command[0], command);
	perror(command[0]);
	return 127;
}
