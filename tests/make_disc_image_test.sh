#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# A bad command line gives one line on standard error, status 2 and no
# files; --help writes its usage to standard output, nothing to standard
# error, and no files; the default image has its two tracks.
# usage: make_disc_image_test.sh path-of-make-disc-image
# Without python3 it says why, as GoogleTest says it, and exits 77, which
# ctest counts as a skip.
set -u
tool=$1
if ! command -v python3 >/dev/null 2>&1; then
	printf '%s: Skipped\nnot found: python3 (apt-get install python3)\n' "$0"
	exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail()
{
	echo "FAIL: $*"
	failed=1
}

# expect STATUS ERROR-LINES ARGUMENT...: run in an empty folder, which
# must stay empty.
expect()
{
	want_status=$1 want_lines=$2
	shift 2
	dir=$work/run
	rm -rf "$dir" && mkdir "$dir"
	status=0
	(cd "$dir" && "$tool" "$@" >../out 2>../err) || status=$?
	lines=$(wc -l <"$work/err")
	made=$(ls -A "$dir")
	[ "$status" -eq "$want_status" ] || fail "$*: status $status, not $want_status"
	[ "$lines" -eq "$want_lines" ] || fail "$*: $lines lines on standard error, not $want_lines"
	[ -z "$made" ] || fail "$*: wrote $made"
}

expect 2 1
expect 2 1 d abc
expect 2 1 d 0
expect 2 1 d -5
expect 2 1 d 4500 abc
expect 2 1 d 1.5
expect 2 1 d 74
expect 2 1 --bogus d
expect 0 0 --help
expect 0 0 -h
grep -q '^usage: make-disc-image' "$work/out" || fail "-h: no usage on standard output"

"$tool" "$work/disc" || fail "default image: status $?"
size=$(wc -c <"$work/disc/disc.bin")
[ "$size" -eq $(((4200 + 5472) * 2352)) ] || fail "default image: disc.bin has $size bytes"
tracks=$(grep -c '^  TRACK .. AUDIO$' "$work/disc/disc.cue")
[ "$tracks" -eq 2 ] || fail "default image: $tracks tracks"
grep -q 'INDEX 01 00:56:00' "$work/disc/disc.cue" || fail "default image: track 2 does not begin at 4200"

[ "$failed" -eq 0 ] && echo "make-disc-image: arguments and default image as expected"
exit "$failed"
