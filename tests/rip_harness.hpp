// SPDX-License-Identifier: GPL-2.0-or-later
// What only the rip rows use: the disc they rip, the rippers they need,
// the notes their children leave, the rip command's runs, and a PID
// namespace of their own.
#ifndef RIP_HARNESS_HPP
#define RIP_HARNESS_HPP

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <sys/types.h>

#include "harness.hpp"
#include "lines.hpp"

// Why the ripper `with` (cdparanoia or cd-paranoia) cannot rip here,
// through script(1) or on a terminal of the caller's, with the packages
// to install; "" when it can. scripts/rip-slowly --check knows what each
// needs (the fake drive for cdparanoia, strace for cd-paranoia).
std::string ripper_missing(const std::string &with, bool through_script);

// How the init of a row's PID namespace treats the orphans that it is
// handed: it reaps them by waiting, as tini and systemd do, or never, as
// a front end that is a container's first process or a subreaper that
// waits for its own child alone.
enum class Init {
	reaps,
	never_reaps,
};

// Moves the children that the test starts from now on into a PID
// namespace of their own, where one can be made (as root, or in a user
// namespace of the test's own as any other user), so that a
// fault that signals every process (kill(-1, ...)) ends the test's own
// and no others. Its init dies with the test, and every process left in
// it with it. A no-op elsewhere, or on a second call.
void own_pid_namespace(Init init = Init::reaps);

// Whether the test's children run in a PID namespace of their own.
bool in_own_pid_namespace();

// Why the children, in a PID namespace of their own, see the test's
// /proc, of another namespace, and not one of their own; "" when they see
// their own, or have no namespace of their own.
std::string own_proc_missing();

// Whether every process of the PID namespace that own_pid_namespace()
// made has ended, its init aside, within seconds: nothing that the test
// started is left, whatever it was started by. True where there is no
// such namespace.
bool namespace_empties_within(double seconds);

// Whether the process pid, a child of the test's or not, has ended (or
// was never there: pid -1) within seconds.
bool ends_within(pid_t pid, double seconds);

// Whether every process of the process group pgid has ended (zombies
// count as ended) within seconds. It looks every 20 ms.
bool group_ends_within(pid_t pgid, double seconds);

// Whether every process whose name (as /proc's stat gives it, cut to 15
// bytes) begins with name has ended within seconds: of the test's PID
// namespace, where it has one.
bool named_processes_end_within(const std::string &name, double seconds);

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
	double own_cpu = -1; // the process's own, without its children's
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

// From now on, noted() and noted_program() note through a copy at path,
// which a user of the row's own may run.
void copy_noted(const std::string &path);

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

// The rows of the rip tables, by what they start: script(1) and a pipe
// (rip_script_test.cc), the rip command (rip_command_test.cc), or an
// example front end (rip_example_test.cc).

// A row as it runs: with which ripper (nullptr for a stand-in), under
// which name.
template <class Row> struct RipRun {
	const Row *row;
	const char *with;
	std::string name;
};

template <class Row> void PrintTo(const RipRun<Row> &run, std::ostream *os)
{
	*os << run.name;
}

// Each row that rips the disc, once for each ripper, as Xiph... and
// Libcdio...; each other row once, as StandIn.... ctest starts tests in
// their order: the rows for which first() holds come first, so that none
// of those that wait long is left to start at the end.
template <class Row, size_t N>
std::vector<RipRun<Row>> runs(const Row (&rows)[N],
    bool (*rips_disc)(const Row &), bool (*first)(const Row &) = nullptr)
{
	std::vector<RipRun<Row>> all;
	for (bool early : {true, false})
		for (const Row &row : rows) {
			if ((first != nullptr && first(row)) != early)
				continue;
			if (!rips_disc(row)) {
				all.push_back({&row, nullptr,
				    std::string("StandIn") + row.name});
				continue;
			}
			all.push_back({&row, "cdparanoia",
			    std::string("Xiph") + row.name});
			all.push_back({&row, "cd-paranoia",
			    std::string("Libcdio") + row.name});
		}
	return all;
}

// Why a rip cannot run here, with what to install: the tools, and the
// ripper `with` (none for a stand-in), through script(1) or not; "" when
// it can.
std::string rip_missing(const std::vector<Tool> &tools, const char *with,
    bool through_script);

enum class Pace {
	drive, // scripts/rip-slowly
	full,  // no delay: the whole display in about 0.1 s
};

// The ripper `with` ripping track of disc into wav, at pace, on the
// terminal that it is given. At full speed, as a front end runs it, the
// fake drive has no delay, or cd-paranoia reads the image itself; its
// whole display, under 1000 bytes, comes in about 0.1 s. It starts 0.2 s
// after the program, past its first poll, so that the display waits
// whole for the second: a poll in the middle of so short a display can
// leave a tail too short to be read, and no line at all.
std::vector<std::string> ripping(const Disc &disc, const std::string &with,
    Pace pace, int track, const std::string &wav);

// The fractions stay within [0, 1] and never fall.
void expect_rising(const std::vector<ProgressLine> &lines);

// A PROGRAM for the rip command: the program under test, noted as
// dir/program, with all it writes kept in dir/program.out too.
std::string teed_program(const std::string &dir);

#endif
