#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# A front end in bash: rips a track through Tambelo_plugin-cdparanoia-rip
# and shows how far it is.
#
#   rip.sh BEGINNING LENGTH RIPPER [ARG ...]
#
# Prints each percentage as it comes, then "done", "cancelled" or
# "failed", on standard output; the command's words reach standard error
# as they come, for the user to read. SIGINT or SIGTERM cancels the rip.
# Exits with the command's status.
#
# The command runs in a session of its own (setsid execs it: a job in
# the background of a script leads no group), so that a Ctrl-C at the
# terminal reaches this script alone, which cancels the rip with one
# SIGTERM: a shell starts a job in the background with SIGINT ignored,
# and the command keeps a signal ignored that it was started ignoring.
# Its standard error is the script's, so nothing here has to read it;
# a front end that reads it through a pipe reads both pipes at once.
# The bars of cdparanoia hold no line feed, which read would split: a
# front end in C takes the lines apart with examples/report_line.h.
set -u
if [ $# -lt 3 ]; then
	echo "usage: rip.sh BEGINNING LENGTH RIPPER [ARG ...]" >&2
	exit 2
fi
folder=$(mktemp -d) || exit 125
trap 'rm -rf "$folder"' EXIT
mkfifo "$folder/lines" || exit 125

# A percentage as the user's locale writes a number: awk writes a point.
point=$(locale decimal_point 2>/dev/null) || point=.
show()
{
	case $1 in
	inf) percent=100.0 ;;
	-inf) percent=0.0 ;;
	*nan) return ;; # no number: none shown
	*) percent=$(LC_ALL=C awk -v f="$1" 'BEGIN { p = 100 * f
		printf "%.1f", (p < 0 ? 0 : (p > 100 ? 100 : p)) }') ;;
	esac
	echo "${percent/./$point}%"
}

cancels=0
cancel()
{
	cancels=$((cancels + 1))
	kill -TERM "$rip" 2>/dev/null
}
# Before the command starts, so that no cancel is lost; until then
# there is nothing to end.
rip=
trap cancel INT TERM
setsid Tambelo_plugin-cdparanoia-rip "$@" </dev/null >"$folder/lines" &
rip=$!
[ "$cancels" -eq 0 ] || kill -TERM "$rip" 2>/dev/null

# A trapped signal ends a read early (status over 128): read on.
while :; do
	IFS= read -r line
	got=$?
	if [ "$got" -gt 128 ]; then
		continue
	fi
	[ "$got" -eq 0 ] || break
	# "[P <fraction> "<bar>"]", the fraction as %f writes it.
	number=${line#\[P }
	number=${number%% *}
	if [[ $line == "[P $number \""*'"]' &&
		$number =~ ^-?([0-9]+\.[0-9]+|inf|nan)$ ]]; then
		show "$number"
	fi
done <"$folder/lines"

# And a wait: wait again for the command's own status.
while :; do
	before=$cancels
	wait "$rip"
	status=$?
	[ "$cancels" -ne "$before" ] || break
done
if [ "$status" -eq 0 ]; then
	show 1 # the ripper's exit 0: the whole track, cancelled or not
	echo done
elif [ "$cancels" -gt 0 ]; then
	echo cancelled
else
	echo failed
fi
exit "$status"
