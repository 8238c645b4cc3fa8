#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# examples_standalone_test.sh CMAKE EXAMPLES: the Qt and GLib examples
# build on their own from a copy of examples/, as a front end's author
# copies them from the package's documentation, with warnings as errors.
# Skips (77), saying why, where neither Qt 6 nor GLib (with pkg-config)
# is installed.
set -eu
cmake=$1
examples=$2
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
cp -R "$examples" "$copy/examples"
built=0
for example in qt glib; do
	if ! "$cmake" -S "$copy/examples/$example" -B "$copy/build-$example" \
		-DCMAKE_COMPILE_WARNING_AS_ERROR=ON >"$copy/$example.log" 2>&1; then
		if grep -q -E 'Could NOT find PkgConfig' "$copy/$example.log"; then
			echo "$example: pkg-config not found, not built (apt-get install pkgconf)"
			continue
		fi
		if grep -q -E 'Qt6|gio-2.0' "$copy/$example.log"; then
			echo "$example: not found, not built"
			continue
		fi
		cat "$copy/$example.log"
		exit 1
	fi
	"$cmake" --build "$copy/build-$example"
	test -x "$copy/build-$example/rip-$example"
	echo "$example: built on its own"
	built=$((built + 1))
done
test "$built" -gt 0 || exit 77
