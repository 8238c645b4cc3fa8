#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the build under a scratch DESTDIR, as a package build does, and
# checks what lands where the configure said: both commands, each
# refusing an empty command line with its own status and needing the C
# library alone, and their manual
# pages, which groff reads without a warning; without groff, the rest is
# checked and the test skips (77), saying so.
# usage: install_test.sh cmake build-dir bindir mandir   (full paths)
set -eu
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR=$root "$1" --install "$2" >/dev/null
for pair in Tambelo_plugin-cdparanoia:1 Tambelo_plugin-cdparanoia-rip:125; do
	name=${pair%:*} usage_status=${pair#*:}
	program=$root$3/$name
	page=$root$4/man1/$name.1
	test -x "$program" || { echo "not installed: $program"; exit 1; }
	test -f "$page" || { echo "not installed: $page"; exit 1; }
	status=0
	"$program" >/dev/null 2>&1 || status=$?
	test "$status" -eq "$usage_status" ||
		{ echo "installed $name: status $status without arguments"; exit 1; }
	# The C library alone at run time, as README says (a sanitizer's
	# build needs its runtime too, and is not judged).
	if command -v readelf >/dev/null 2>&1; then
		needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
		case $needed in
		*san.so*) ;;
		*)
			test "$needed" = libc.so.6 ||
				{ echo "installed $name needs more than the C library: $needed"; exit 1; }
			;;
		esac
	fi
	if command -v groff >/dev/null 2>&1; then
		complaints=$(groff -man -ww -z "$page" 2>&1)
		test -z "$complaints" || { echo "groff: $page: $complaints"; exit 1; }
	fi
	echo "installed $program and $page"
done
# The rest holds; the pages were not read.
if ! command -v groff >/dev/null 2>&1; then
	echo "groff not found: the manual pages were not read (apt-get install groff-base)"
	exit 77
fi
