// The REC label's text: the time since a recording started, from the
// wrapping millisecond tick count.
#pragma once

#include <cstdint>
#include <string>

// The timer that refreshes the label, and its period.
inline constexpr int REC_TIMER_ID = 100;
inline constexpr int REC_TIMER_MS = 300;

// Whole seconds from `start_tick` to `now_tick`, in unsigned 32-bit
// arithmetic, so that a tick count that wrapped in between still counts right.
uint32_t rec_elapsed_seconds(uint32_t start_tick, uint32_t now_tick);

// "mm:ss" below an hour, "hh:mm:ss" from an hour on.
std::string rec_time_text(uint32_t seconds);

// "REC: mm:ss" below an hour, "REC: hh:mm:ss" from an hour on (the hours
// simply grow past 99).
std::string rec_text(uint32_t seconds);
