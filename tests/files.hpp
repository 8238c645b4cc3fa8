// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILES_HPP
#define FILES_HPP

#include <string>

// The bytes of the file at path; empty when it cannot be read.
std::string read_file(const std::string &path);

#endif
