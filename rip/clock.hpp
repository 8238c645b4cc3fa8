// SPDX-License-Identifier: GPL-2.0-or-later
// CLOCK_MONOTONIC in milliseconds, 64 bits on every architecture, so
// that none wraps; `never` is a time that none reaches.
#ifndef CLOCK_HPP
#define CLOCK_HPP

#include <climits>
#include <cstdint>

using ms_t = int64_t;

const ms_t never = INT64_MAX; // no deadline: later than every time

// The monotonic clock.
ms_t now_ms();

// The time span after t: never after never, not a wrap.
inline ms_t later(ms_t t, ms_t span)
{
	return t > never - span ? never : t + span;
}

// poll(2)'s timeout until `next`: -1 for never, 0 once it has passed.
inline int poll_timeout(ms_t next, ms_t now)
{
	if (next == never)
		return -1;
	if (next <= now)
		return 0;
	return next - now > INT_MAX ? INT_MAX : static_cast<int>(next - now);
}

#endif
