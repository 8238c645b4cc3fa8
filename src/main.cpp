// SPDX-License-Identifier: GPL-2.0-or-later
// Tambelo_plugin-cdparanoia: turns cdparanoia's progress display on
// standard input into one progress line per half second on standard
// output, for the front end that started it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "decimal.hpp"
#include "progress_reader.hpp"
#include "progress_report.hpp"

static const useconds_t poll_interval = 500000;

static char output_buffer[BUFSIZ];

[[noreturn]] static void usage()
{
	static const char text[] =
	    "This is Tambelo plugin for cdparanoia. Syntax is\n"
	    "Tambelo_plugin-cdparanoia beginning_sector length_in_sector\n";
	fwrite(text, 1, sizeof text - 1, stderr);
	exit(1);
}

// An argument that does not begin with a number is 0.
static int32_t sector_argument(const char *arg)
{
	uint32_t value = 0;
	scan_decimal(arg, &value);
	return static_cast<int32_t>(value);
}

int main(int argc, char *argv[])
{
	if (argc != 3)
		usage();
	int32_t beginning = sector_argument(argv[1]);
	int32_t length = sector_argument(argv[2]);
	uint32_t current = static_cast<uint32_t>(beginning);
	const char *text = nullptr;

	// Every line is flushed whole, so a buffer of our own spares stdio
	// its allocation on the first line.
	setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
	for (;;) {
		if (read_progress_record(&current, &text) == 0)
			print_progress(beginning, length, current, text);
		usleep(poll_interval);
	}
}
