#pragma once
// Settings reach the effects raw from files and host states: limits that
// also catch not-a-number.

#include <cmath>

/** value limited to lo..hi; not-a-number becomes fallback. */
inline float limitedOr (float value, float lo, float hi, float fallback) noexcept
{
    if (std::isnan (value))
        return fallback;
    return value < lo ? lo : (value > hi ? hi : value);
}

/** value limited to lo..hi; not-a-number becomes lo. */
inline float limited (float value, float lo, float hi) noexcept
{
    return limitedOr (value, lo, hi, lo);
}
