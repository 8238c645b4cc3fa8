// SPDX-License-Identifier: GPL-2.0-or-later
#include "rip_harness.hpp"

#include "lines.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// The test's own PID namespace, for its children again at its exit: a
// sanitizer's leak check then starts a process that must see the test.
static int first_namespace = -1;

static void children_in_the_first_namespace()
{
	setns(first_namespace, CLONE_NEWPID);
}

// The init of the children's namespace, as the test numbers it, or -1.
static pid_t namespace_init = -1;

// Where the children see the test's /proc, under its own PIDs.
static std::vector<char> tests_proc;

static void remove_tests_proc()
{
	rmdir(tests_proc.data());
}

// Why the children cannot have a /proc of their namespace's own, or "".
static std::string no_own_proc;

// In a child, a mount namespace of its own, and in it a /proc of the PID
// namespace's own: a process there looks itself up in /proc under the
// PID that getpid() gives, as a sanitizer's leak check does, and the rip
// command trusts what it lists. The test's /proc stays at tests_proc, for
// noted to note PIDs as the test sees them. Returns 0, or the step that
// failed. Its mounts reach no other namespace: the root is made private
// first, which a chroot whose root is no mount point refuses.
static int mount_own_proc()
{
	if (unshare(CLONE_NEWNS) == -1)
		return 1;
	if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == -1)
		return 2;
	if (mount("/proc", tests_proc.data(), nullptr, MS_BIND | MS_REC,
	        nullptr) == -1 ||
	    mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC,
	        nullptr) == -1)
		return 3;
	setenv("NOTED_TESTS_PROC", tests_proc.data(), 1);
	return 0;
}

static void own_proc()
{
	mount_own_proc();
}

// Whether a child can have its own /proc, tried in a child of the test's;
// the reason why not in no_own_proc.
static void try_own_proc()
{
	const pid_t child = fork();
	if (child == 0)
		_exit(mount_own_proc());
	int status = -1;
	waitpid(child, &status, 0);
	const int step = WIFEXITED(status) ? WEXITSTATUS(status) : 4;
	if (step == 0)
		return;
	no_own_proc = step == 2
	    ? "the root is no mount point (a chroot): a /proc of the PID "
	      "namespace's own would be mounted where the host sees it "
	      "(bind-mount the chroot onto itself); the testbed's shape"
	    : "no /proc of the PID namespace's own can be mounted here; the "
	      "testbed's shape";
	before_exec = nullptr;
}

std::string own_proc_missing()
{
	return no_own_proc;
}

// Writes text to the file at path; whether it could.
static bool put(const char *path, const std::string &text)
{
	int fd = open(path, O_WRONLY | O_CLOEXEC);
	bool done = fd != -1 &&
	    write(fd, text.data(), text.size()) ==
	        static_cast<ssize_t>(text.size());
	if (fd != -1)
		close(fd);
	return done;
}

// As a user who is not root, as build daemons build: a user namespace in
// which the test is root, and so may make the PID namespace, its /proc
// and its next PID.
static bool own_user_namespace()
{
	const std::string uid = std::to_string(getuid()),
	                  gid = std::to_string(getgid());
	return unshare(CLONE_NEWUSER) == 0 &&
	    put("/proc/self/setgroups", "deny") &&
	    put("/proc/self/uid_map", "0 " + uid + " 1") &&
	    put("/proc/self/gid_map", "0 " + gid + " 1");
}

void own_pid_namespace(Init init)
{
	static bool done = false;
	if (done)
		return;
	done = true;
	first_namespace = open("/proc/self/ns/pid", O_RDONLY | O_CLOEXEC);
	if (first_namespace == -1 ||
	    (unshare(CLONE_NEWPID) == -1 &&
	        (!own_user_namespace() || unshare(CLONE_NEWPID) == -1)))
		return;
	atexit(children_in_the_first_namespace);
	tests_proc = temporary("tests-proc");
	if (mkdtemp(tests_proc.data()) != nullptr) {
		atexit(remove_tests_proc);
		before_exec = own_proc;
	}
	// The namespace's first child is its init: when it ends, so does
	// every process in the namespace, and no more can start there.
	// It reaps what is left to it by waiting, on each SIGCHLD, as tini
	// and systemd do, or never, as an init that waits for its own child
	// alone.
	sigset_t chld, old;
	sigemptyset(&chld);
	sigaddset(&chld, SIGCHLD);
	sigprocmask(SIG_BLOCK, &chld, &old);
	pid_t pid = fork();
	if (pid == -1)
		throw std::runtime_error("fork");
	if (pid == 0) {
		prctl(PR_SET_PDEATHSIG, SIGKILL);
		for (int s; sigwait(&chld, &s) == 0;)
			while (init == Init::reaps &&
			    waitpid(-1, nullptr, WNOHANG) > 0)
				;
		_exit(0);
	}
	sigprocmask(SIG_SETMASK, &old, nullptr);
	namespace_init = pid;
	if (before_exec != nullptr)
		try_own_proc();
}

bool in_own_pid_namespace()
{
	return namespace_init > 0;
}

std::string ripper_missing(const std::string &with, bool through_script)
{
	std::vector<char> name = temporary("rip-check");
	char *out = name.data();
	int fd = mkstemp(out);
	if (fd == -1)
		throw std::runtime_error("mkstemp");
	close(fd);
	std::vector<std::string> check = {SCRIPTS_DIR "/rip-slowly", "--check",
	    "--with", with, "--fake-drive", FAKE_DRIVE};
	if (!through_script)
		check.push_back("--no-script");
	int status = run(check, out);
	std::string words = read_file(out);
	unlink(out);
	if (succeeded(status))
		return "";
	while (!words.empty() && words.back() == '\n')
		words.pop_back();
	return words.empty()
	    ? "rip-slowly --check: status " + std::to_string(status)
	    : words;
}

bool ends_within(pid_t pid, double seconds)
{
	if (pid == -1)
		return true;
	int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
	if (process == -1)
		return errno == ESRCH;
	pollfd p = {process, POLLIN, 0};
	bool ended = poll(&p, 1, milliseconds(seconds)) == 1;
	close(process);
	return ended;
}

std::string rip_command()
{
	const char *set = getenv("RIP_COMMAND");
	std::string path = set != nullptr && *set != '\0' ? set : BUILT_COMMAND;
	if (access(path.c_str(), X_OK) != 0)
		throw std::runtime_error("the rip command to test, " + path +
		    ", is no executable file");
	return path;
}

CommandRun run_command(const std::string &dir, const std::string &program,
    long beginning, long length, const std::vector<std::string> &ripper,
    const CommandOptions &options)
{
	std::vector<std::string> args = options.launcher;
	std::vector<std::string> note = noted(dir, "command");
	args.insert(args.end(), note.begin(), note.end());
	args.push_back(
	    options.command.empty() ? rip_command() : options.command);
	if (!program.empty())
		args.insert(args.end(), {"--program", program});
	args.insert(args.end(),
	    {std::to_string(beginning), std::to_string(length)});
	args.insert(args.end(), ripper.begin(), ripper.end());
	int fds[3] = {open("/dev/null", O_RDONLY | O_CLOEXEC), Child::piped,
	    open((dir + "/err").c_str(),
	        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
	if (options.closed != -1) {
		if (fds[options.closed] >= 0)
			close(fds[options.closed]);
		fds[options.closed] = Child::closed;
	}
	CommandRun r;
	{
		Child command(args[0],
		    std::vector<std::string>(args.begin() + 1, args.end()),
		    fds[0], fds[1], fds[2]);
		for (int fd : {fds[0], fds[2]})
			if (fd >= 0)
				close(fd);
		if (options.during)
			options.during(command);
		int status = command.wait_exit(options.seconds);
		if (status == -1) {
			ADD_FAILURE() << "the rip command ran for over "
			              << options.seconds << " s";
			command.stop(SIGKILL);
		} else {
			r.status = shell_status(status);
		}
		r.out = command.rest_of_output();
		r.cpu = command.cpu_seconds();
		r.own_cpu = command.own_cpu_seconds();
	}
	r.err = read_file(dir + "/err");
	std::vector<std::string> lines = split_lines(r.err);
	if (!lines.empty())
		r.last = lines.back();
	return r;
}

// Whether the process of the /proc folder `at` is in the PID namespace
// of the test's children.
static bool in_the_namespace(const std::string &at)
{
	char ours[64], theirs[64];
	ssize_t n =
	    readlink("/proc/self/ns/pid_for_children", ours, sizeof ours - 1);
	ssize_t got =
	    readlink((at + "/ns/pid").c_str(), theirs, sizeof theirs - 1);
	return n > 0 && got > 0 &&
	    std::string(ours, static_cast<size_t>(n)) ==
	    std::string(theirs, static_cast<size_t>(got));
}

// Whether, within seconds, no process that /proc lists and that is not a
// zombie is one of those `counts` picks (by its /proc folder and its
// process group). It looks every 20 ms.
static bool none_left_within(double seconds,
    const std::function<bool(const std::string &, int)> &counts)
{
	const double end = now_seconds() + seconds;
	for (;;) {
		bool left = false;
		DIR *proc = opendir("/proc");
		if (proc == nullptr)
			throw std::runtime_error("/proc");
		while (dirent *e = readdir(proc)) {
			if (atol(e->d_name) <= 0)
				continue;
			const std::string at =
			    std::string("/proc/") + e->d_name;
			const std::string stat = read_file(at + "/stat");
			const size_t paren = stat.rfind(')');
			char state;
			int ppid, group;
			if (paren != std::string::npos &&
			    sscanf(stat.c_str() + paren + 1, " %c %d %d",
			        &state, &ppid, &group) == 3 &&
			    state != 'Z' && counts(at, group))
				left = true;
		}
		closedir(proc);
		if (!left)
			return true;
		if (now_seconds() > end)
			return false;
		poll(nullptr, 0, 20);
	}
}

bool group_ends_within(pid_t pgid, double seconds)
{
	return none_left_within(seconds,
	    [pgid](const std::string &, int group) { return group == pgid; });
}

bool named_processes_end_within(const std::string &name, double seconds)
{
	return none_left_within(seconds, [&](const std::string &at, int) {
		const std::string stat = read_file(at + "/stat");
		const size_t open = stat.find('(');
		return open != std::string::npos &&
		    stat.compare(open + 1, name.size(), name) == 0 &&
		    (namespace_init <= 0 || in_the_namespace(at));
	});
}

// The noted that the rows start: the one built beside them, or a copy.
static std::string noted_binary = NOTED;

void copy_noted(const std::string &path)
{
	run({"cp", NOTED, path}, "/dev/null");
	chmod(path.c_str(), 0755);
	noted_binary = path;
}

std::vector<std::string> noted(const std::string &dir, const std::string &name)
{
	return {noted_binary, dir + "/" + name};
}

std::string noted_program(const std::string &dir, const std::string &command)
{
	const std::string path = dir + "/program";
	if (symlink(noted_binary.c_str(), path.c_str()) == -1)
		throw std::runtime_error("cannot link " + path);
	setenv("NOTED_PROGRAM",
	    command.empty() ? filter_program().c_str() : command.c_str(), 1);
	return path;
}

pid_t noted_pid(const std::string &path)
{
	long pid = atol(read_file(path).c_str());
	return pid > 0 ? static_cast<pid_t>(pid) : -1;
}

static const long track_lengths[] = {4200, 5472};

Disc::Disc(bool image)
{
	// In memory where it can be: a rip writes its WAV as it goes, and a
	// disk's writeback, under the load of many rips at once, can hold a
	// writer in a sleep that only SIGKILL ends, its SIGTERM unseen.
	// Elsewhere in $TMPDIR, or /tmp.
	char in_memory[] = "/dev/shm/disc.XXXXXX";
	std::vector<char> on_disk = temporary("disc");
	char *dir = mkdtemp(in_memory);
	if (dir == nullptr)
		dir = mkdtemp(on_disk.data());
	if (dir == nullptr)
		throw std::runtime_error("mkdtemp");
	dir_ = dir;
	if (!image)
		return;
	const std::string log = dir_ + "/image.log";
	if (!succeeded(run({SCRIPTS_DIR "/make-disc-image", dir_,
	                       std::to_string(track_lengths[0]),
	                       std::to_string(track_lengths[1])},
	        log))) {
		std::string why = read_file(log);
		run({"rm", "-rf", dir_}, "/dev/null");
		throw std::runtime_error("make-disc-image: " + why);
	}
}

Disc::~Disc()
{
	run({"rm", "-rf", dir_}, "/dev/null");
}

long Disc::beginning(int track)
{
	return track == 1 ? 0 : track_lengths[0];
}

long Disc::length(int track)
{
	return track_lengths[track - 1];
}

std::string rip_missing(const std::vector<Tool> &tools, const char *with,
    bool through_script)
{
	std::string why = missing(tools);
	if (with == nullptr)
		return why;
	std::string ripper = ripper_missing(with, through_script);
	return why + (why.empty() || ripper.empty() ? "" : "; ") + ripper;
}

std::vector<std::string> ripping(const Disc &disc, const std::string &with,
    Pace pace, int track, const std::string &wav)
{
	const std::string number = std::to_string(track);
	if (pace == Pace::drive)
		return {SCRIPTS_DIR "/rip-slowly", "--no-script", "--with",
		    with, "--fake-drive", FAKE_DRIVE, disc.cue(), number, wav};
	std::vector<std::string> after_a_poll = {"sh", "-c",
	    "sleep 0.2; exec \"$@\"", "sh"};
	std::vector<std::string> rip = {"cd-paranoia", "-d", disc.cue(), "--",
	    number, wav};
	if (with == "cdparanoia")
		rip = {"env", "FAKE_DRIVE_CUE=" + disc.cue(),
		    "FAKE_DRIVE_DELAY_MS=0",
		    std::string("LD_PRELOAD=") + FAKE_DRIVE, "cdparanoia", "--",
		    number, wav};
	after_a_poll.insert(after_a_poll.end(), rip.begin(), rip.end());
	return after_a_poll;
}

void expect_rising(const std::vector<ProgressLine> &lines)
{
	for (size_t i = 0; i < lines.size(); i++) {
		EXPECT_GE(lines[i].fraction, 0.0) << "line " << i;
		EXPECT_LE(lines[i].fraction, 1.0) << "line " << i;
		if (i > 0) {
			EXPECT_GE(lines[i].fraction, lines[i - 1].fraction)
			    << "line " << i;
		}
	}
}

std::string teed_program(const std::string &dir)
{
	// bash, for its process substitution: the program keeps its PID,
	// and tee ends when it does. The command ends the program's whole
	// group: tee leaves it for a session of its own, so that it keeps
	// every line that the program wrote and ends at their end.
	const std::string teed = dir + "/teed";
	write_script(teed,
	    "#!/bin/bash\nexec '" + filter_program() +
	        "' \"$@\" > >(exec setsid tee '" + dir + "/program.out')\n");
	return noted_program(dir, teed);
}

bool namespace_empties_within(double seconds)
{
	if (namespace_init <= 0)
		return true;
	const std::string init = "/proc/" + std::to_string(namespace_init);
	return none_left_within(seconds, [&](const std::string &at, int) {
		return at != init && in_the_namespace(at);
	});
}
