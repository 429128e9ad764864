// The camera's clock: makes a frame every 1/fps seconds, gives it the next
// frame index (from 1) and its format code, and keeps the last 64 frames for
// the transports and for camsim_frame. During a silence period it makes none.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "camsim.h"
#include "camsim_content.h"
#include "camsim_counters.h"

inline constexpr uint32_t CAMSIM_FEED_KEPT = 64;

struct CamsimFrame {
  uint32_t index = 0;  // 0: no frame
  uint8_t format = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  bool jpeg = false;
  std::shared_ptr<const std::vector<uint8_t>> data;
};

struct CamsimFeed;

// The feed takes pictures from `source` and counts into `counters`; both must
// outlive it.
CamsimFeed* camsim_feed_create(const CamsimOptions& options, CamsimSource* source, CamsimCounters* counters);
bool camsim_feed_start(CamsimFeed* feed);
// Asks the thread to end and wakes every waiter.
void camsim_feed_stop(CamsimFeed* feed);
void camsim_feed_join(CamsimFeed* feed);
void camsim_feed_destroy(CamsimFeed* feed);

// The newest frame unless its index is `after` (the last one the caller
// took) or there is none yet; false then.
bool camsim_feed_latest(CamsimFeed* feed, uint32_t after, CamsimFrame* out);

// Waits up to `timeout_ms` for a frame newer than frame `after` and gives the
// newest; false on time-out or when the feed stops.
bool camsim_feed_wait(CamsimFeed* feed, uint32_t after, uint32_t timeout_ms, CamsimFrame* out);

// Frame `index` if it is still kept.
bool camsim_feed_find(CamsimFeed* feed, uint32_t index, CamsimFrame* out);

// Whether the transport (`tcp`, else UDP) sends frame `index` under
// `numbering`, and the number it sends it under.
bool camsim_feed_number(CamsimNumbering numbering, bool tcp, uint32_t index, uint32_t* number);

// Milliseconds since the feed was created, on the camera's own clock.
uint32_t camsim_feed_clock_ms(const CamsimFeed* feed);
