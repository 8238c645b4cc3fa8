#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the build into a fresh prefix and checks what lands there.
# usage: install_test.sh cmake build-dir
set -eu
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$1" --install "$2" --prefix "$prefix" >/dev/null
program=$prefix/bin/Tambelo_plugin-cdparanoia
page=$prefix/share/man/man1/Tambelo_plugin-cdparanoia.1
test -x "$program" || { echo "not installed: $program"; exit 1; }
test -f "$page" || { echo "not installed: $page"; exit 1; }
status=0
"$program" >/dev/null 2>&1 || status=$?
test "$status" -eq 1 || { echo "installed program: status $status without arguments"; exit 1; }
if command -v groff >/dev/null 2>&1; then
	complaints=$(groff -man -ww -z "$page" 2>&1)
	test -z "$complaints" || { echo "groff: $complaints"; exit 1; }
fi
echo "installed $program and $page"
