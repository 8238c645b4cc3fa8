# SPDX-License-Identifier: GPL-2.0-or-later
# Sourced by the scripts that need the release's version or time; $root
# is the top of the tree.

# The version, from project() in CMakeLists.txt.
release_version()
{
	sed -n 's/^project([^ ]* VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt"
}

# Exports SOURCE_DATE_EPOCH, the packages' time stamps: the release's
# time, from packaging/debian/changelog's latest entry as Debian's tools take
# it, unless the environment sets it.
export_source_date_epoch()
{
	if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
		SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$root/packaging/debian/changelog" -STimestamp)
	fi
	export SOURCE_DATE_EPOCH
}
