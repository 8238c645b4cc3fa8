// SPDX-License-Identifier: GPL-2.0-or-later
#include "disc.hpp"

#include <cstdlib>
#include <stdexcept>

#include <unistd.h>

#include <gtest/gtest.h>

#include "child.hpp"
#include "files.hpp"

// Gives the rip tests a disc image and tells them whether a rip can run here. Disc makes a
// temporary folder, has a script fill it and removes it at the end; the same track lengths go to
// that script and into the positions that Disc hands out. rip_unavailable() passes on another
// script's words, and expect_rising() checks printed fractions.
static const long track_lengths[] = {4200, 5472};

Disc::Disc()
{
	char dir[] = "/tmp/disc.XXXXXX";
	if (mkdtemp(dir) == nullptr)
		throw std::runtime_error("mkdtemp");
	dir_ = dir;
	const std::string log = dir_ + "/image.log";
	if (!succeeded(run({SCRIPTS_DIR "/make-disc-image", dir_,
	                       std::to_string(track_lengths[0]),
	                       std::to_string(track_lengths[1])},
	        log))) {
		// The log lies in the folder, so it is read before the folder goes. The removal is done
		// here because no destructor runs when a constructor throws.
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

std::string rip_unavailable(const std::string &with, bool own_terminal)
{
	char out[] = "/tmp/rip-check.XXXXXX";
	int fd = mkstemp(out);
	if (fd == -1)
		throw std::runtime_error("mkstemp");
	close(fd);
	std::vector<std::string> argv = {SCRIPTS_DIR "/rip-slowly", "--check",
	    "--with", with, "--fake-drive", FAKE_DRIVE};
	if (own_terminal)
		argv.push_back("--no-script");
	int status = run(argv, out);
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

void expect_rising(const std::vector<ProgressLine> &lines)
{
	for (size_t i = 0; i < lines.size(); i++) {
		// A NaN fails these checks too, as each comparison with it is false.
		EXPECT_GE(lines[i].fraction, 0.0) << "line " << i;
		EXPECT_LE(lines[i].fraction, 1.0) << "line " << i;
		if (i > 0) {
			EXPECT_GE(lines[i].fraction, lines[i - 1].fraction)
			    << "line " << i;
		}
	}
}
