// SPDX-License-Identifier: GPL-2.0-or-later
#include "files.hpp"

#include <cstdio>

// Reads a whole file into a string in 64 KiB pieces, keeping zero bytes as they are.
std::string read_file(const std::string &path)
{
	std::string s;
	FILE *f = fopen(path.c_str(), "rb");
	if (f == nullptr)
		return s;
	char buf[65536];
	size_t n;
	while ((n = fread(buf, 1, sizeof buf, f)) > 0)
		s.append(buf, n);
	fclose(f);
	return s;
}
