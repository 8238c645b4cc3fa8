// SPDX-License-Identifier: GPL-2.0-or-later
// What only the rip rows use: the disc they rip, the rippers they need,
// the notes their children leave, the rip command's runs, and a PID
// namespace of their own.
#ifndef RIP_HARNESS_HPP
#define RIP_HARNESS_HPP

#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "harness.hpp"

// Why the ripper `with` (cdparanoia or cd-paranoia) cannot rip here,
// through script(1) or on a terminal of the caller's, with the packages
// to install; "" when it can. scripts/rip-slowly --check knows what each
// needs (the fake drive for cdparanoia, strace for cd-paranoia).
std::string ripper_missing(const std::string &with, bool through_script);

// Moves the children that the test starts from now on into a PID
// namespace of their own, where one can be made (as root), so that a
// fault that signals every process (kill(-1, ...)) ends the test's own
// and no others. Its init, a process that only waits, dies with the
// test, and every process left in it with it. A no-op elsewhere, or on
// a second call.
void own_pid_namespace();

// Whether the process pid, a child of the test's or not, has ended (or
// was never there: pid -1) within seconds.
bool ends_within(pid_t pid, double seconds);

// Whether every process of the process group pgid has ended (zombies
// count as ended) within seconds. It looks every 20 ms.
bool group_ends_within(pid_t pgid, double seconds);

// The rip command that the rows start: $RIP_COMMAND when it is set, else
// the one built beside them. Throws, naming it, when it is no executable
// file.
std::string rip_command();

// What a run of the rip command left: its exit status (a shell's, -1
// when it ran for too long), what it wrote to standard output and to
// standard error, its last line there, and the processor time of the
// process the test started and of the children it reaped (the command
// and its children, where the launcher execs it).
struct CommandRun {
	int status = -1;
	std::string out, err, last;
	double cpu = -1;
};

// How the rip command is run: with one of its standard descriptors
// closed (0, 1 or 2), through a launcher (a command that runs the
// command line after it, as env(1) or setsid(1) does), with during,
// when given, called once it has started, and for how long at most
// before it fails the test and is killed.
struct CommandOptions {
	std::string command; // rip_command() when empty
	int closed = -1;
	double seconds = 120;
	std::vector<std::string> launcher;
	std::function<void(Child &)> during;
};

// Runs Tambelo_plugin-cdparanoia-rip --program PROGRAM BEGINNING LENGTH
// RIPPER... (without --program when PROGRAM is empty) with standard
// input /dev/null, standard output a pipe and
// standard error the file dir/err, less the descriptor closed. Its start
// is noted as dir/command (noted() below).
CommandRun run_command(const std::string &dir, const std::string &program,
    long beginning, long length, const std::vector<std::string> &ripper,
    const CommandOptions &options = {});

// The start of a command line that notes, under dir/name, how the
// command after it was started (tests/noted.cc): its PID in name.pid,
// its descriptors 0, 1 and 2, a line each, in name.fds, and its blocked
// and ignored signals in name.signals.
std::vector<std::string> noted(const std::string &dir, const std::string &name);

// A PROGRAM for the rip command that notes its start as dir/program and
// runs command (the program under test by default) with the arguments
// it is given; its path.
std::string noted_program(const std::string &dir,
    const std::string &command = "");

// The PID noted in the file at path, or -1.
pid_t noted_pid(const std::string &path);

// The synthetic disc that the rips read: two tracks, of 4200 and 5472
// sectors, written by scripts/make-disc-image into a temporary folder of
// its own, which goes with it. Their lengths leave the last stretch of
// reading after the last counter update long (700 and 800 sectors,
// about two seconds at a drive's pace), so that a poll falls inside it.
class Disc {
public:
	// Without the image: the folder alone.
	explicit Disc(bool image = true);
	~Disc();
	Disc(const Disc &) = delete;
	Disc &operator=(const Disc &) = delete;

	// The folder, holding disc.cue and disc.bin.
	const std::string &dir() const
	{
		return dir_;
	}
	std::string cue() const
	{
		return dir_ + "/disc.cue";
	}

	// The first sector and the length of track 1 or 2.
	static long beginning(int track);
	static long length(int track);

private:
	std::string dir_;
};

#endif
