/* SPDX-License-Identifier: GPL-2.0-or-later */
/*
 * report_line.h in C99, as a C front end includes it: its table of lines,
 * read in a locale with a decimal comma after setlocale, as a GTK program
 * reads them. Prints "N passed, N failed"; exits 1 on a failure, and 77
 * (a skip) where no such locale is installed.
 */
#include <locale.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "report_line.h"

#define BAR "               >              "

struct row {
	const char *bytes;
	long length; /* 0: a beginning only; -1: no line */
	double fraction;
};

static const struct row rows[] = {
    {"[P 0.485833 \"" BAR "\"]\n", 46, 0.485833},
    {"[P -0.005000 \"" BAR "\"]\n", 47, -0.005},
    {"[P -2147483.648000 \"" BAR "\"]\n", 53, -2147483.648},
    {"[P inf \"" BAR "\"]\n", 41, HUGE_VAL},
    {"[P -inf \"" BAR "\"]\n", 42, -HUGE_VAL},
    {"[P -nan \"" BAR "\"]\n", 42, NAN},
    {"[P 0.1 \"" BAR "\"]\n[P 0.2 \"" BAR "\"]\n", 41, 0.1},
    {"[P 0.48", 0, 0},
    {"[P zero \"" BAR "\"]\n", -1, 0},
    {"[P 0.1.2 \"" BAR "\"]\n", -1, 0},
    {"[P - \"" BAR "\"]\n", -1, 0},
    {"x[P 0.1 \"", -1, 0},
};

int main(void)
{
	const char *locales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"};
	int passed = 0, failed = 0;
	size_t i;
	for (i = 0; i < sizeof locales / sizeof *locales; i++)
		if (setlocale(LC_ALL, locales[i]) != NULL)
			break;
	if (i == sizeof locales / sizeof *locales ||
	    strcmp(localeconv()->decimal_point, ",") != 0) {
		puts("no locale with a decimal comma can be loaded: none is "
		     "installed (apt-get install locales-all), or this C "
		     "library cannot read the machine's");
		return 77;
	}
	for (i = 0; i < sizeof rows / sizeof *rows; i++) {
		const struct row *r = &rows[i];
		struct report_line line = {7, ""};
		long length =
		    take_report_line(r->bytes, strlen(r->bytes), &line);
		int ok = length == r->length &&
		    (length <= 0 ? line.fraction == 7
		            : isnan(r->fraction)
		            ? isnan(line.fraction)
		            : line.fraction == r->fraction) &&
		    (length <= 0 || strcmp(line.bar, BAR) == 0);
		if (!ok)
			printf("%s: length %ld, fraction %g\n", r->bytes,
			    length, line.fraction);
		ok ? passed++ : failed++;
	}
	printf("%d passed, %d failed\n", passed, failed);
	return failed == 0 ? 0 : 1;
}
