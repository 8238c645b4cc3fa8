// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef DISC_HPP
#define DISC_HPP

#include <string>
#include <vector>

#include "lines.hpp"

// The synthetic disc that the rips read: two tracks, of 4200 and 5472
// sectors, written by scripts/make-disc-image into a temporary folder of
// its own, which goes with it. Their lengths leave the last stretch of
// reading after the last counter update long (700 and 800 sectors,
// about two seconds at a drive's pace), so that a poll falls inside it.
class Disc {
public:
	Disc();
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

// Why the ripper (cdparanoia or cd-paranoia) cannot rip here, in the
// words of scripts/rip-slowly --check, or "" when it can. With
// own_terminal, the caller gives the ripper a terminal and script(1) is
// not needed.
std::string rip_unavailable(const std::string &with, bool own_terminal);

// The fractions stay within [0, 1] and never fall.
void expect_rising(const std::vector<ProgressLine> &lines);

#endif
