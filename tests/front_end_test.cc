// SPDX-License-Identifier: GPL-2.0-or-later
// The example front end (examples/front_end.cc) on a wrong command line.
// Its rips, with both rippers and with stand-ins, are rows of the rip
// tests (rip_test.cc).

#include <string>

#include <gtest/gtest.h>

#include "rip_harness.hpp"

namespace {

// 125, as for every failure of its own: a ripper's status is never
// mistaken for it.
TEST(FrontEndAlone, TooFewArgumentsGiveUsage)
{
	Disc folder(false);
	CommandRun r = run_command(folder.dir(), "program", 0, 100, {});
	EXPECT_EQ(125, r.status);
	EXPECT_EQ("usage: Tambelo_plugin-cdparanoia-rip [--program PATH] "
	          "BEGINNING LENGTH RIPPER [ARG ...]\n",
	    r.err);
}

} // namespace
