// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef SKIP_HPP
#define SKIP_HPP

#include <string>

#include <gtest/gtest.h>

// Adds "test: reason" to the build's list of skipped tests, which
// scripts/test prints after the run, as ctest shows no reason.
void note_skip(const std::string &reason);

// Skips the test unless reason, worked out when the test runs, is empty.
#define SKIP_UNLESS_EMPTY(reason)                                              \
	do {                                                                   \
		const std::string why_ = (reason);                             \
		if (!why_.empty()) {                                           \
			note_skip(why_);                                       \
			GTEST_SKIP() << why_;                                  \
		}                                                              \
	} while (0)

#endif
