/*
 * Runs a frame clock thread that asks the source for a picture once per interval and publishes it
 * into a ring of CAMSIM_FEED_KEPT frames, which transport threads read under one mutex.
 * feed_publish stores each frame at index % CAMSIM_FEED_KEPT, records it as newest and notifies
 * the condition variable that camsim_feed_wait blocks on. Readers copy CamsimFrame, whose data is
 * a shared_ptr, so a frame overwritten in the ring stays alive for any reader holding a copy.
 * Stopping sets stopping under the lock and notifies, so blocked waiters return false.
 */
#include "camsim_feed.h"


#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "camsim_loop.h"

using Clock = std::chrono::steady_clock;

struct CamsimFeed {
  CamsimSource* source;
  CamsimCounters* counters;
  uint32_t fps;
  uint8_t format;
  uint32_t iframe_every;
  uint32_t silence_every_ms;
  uint32_t silence_ms;
  // The zero point of camsim_feed_clock_ms, which drives both silence periods and frame stamps.
  Clock::time_point born;

  CamsimLoop loop;

  std::mutex lock;  // guards everything below
  std::condition_variable changed;
  std::array<CamsimFrame, CAMSIM_FEED_KEPT> kept;  // frame i at i % CAMSIM_FEED_KEPT
  // Stays 0 until the first frame is published; readers treat 0 as no frame yet.
  uint32_t newest = 0;
  bool stopping = false;
};

namespace {

// Silent during the last `silence_ms` of every period.
bool feed_silent(const CamsimFeed* feed, uint32_t now_ms) {
  if (feed->silence_every_ms == 0 || feed->silence_ms == 0) return false;
  // Example: silence_every_ms 10000 and silence_ms 2000 give silence when now % 10000 >= 8000. A
  // silence longer than its period is clamped to the period, making the feed silent all the time.
  return now_ms % feed->silence_every_ms >= feed->silence_every_ms - std::min(feed->silence_ms, feed->silence_every_ms);
}

uint8_t feed_format(const CamsimFeed* feed, uint32_t index, bool jpeg) {
  if (!jpeg) return 4;
  // Indices start at 1, so frame 1 and every iframe_every-th frame after it get code 3: with
  // iframe_every 5, that is frames 1, 6 and 11.
  if (feed->iframe_every > 0 && (index - 1) % feed->iframe_every == 0) return 3;
  return feed->format;
}

void feed_publish(CamsimFeed* feed, CamsimFrame frame) {
  {
    std::lock_guard<std::mutex> hold(feed->lock);
    feed->newest = frame.index;
    // Overwrites the frame CAMSIM_FEED_KEPT indices older. The notify comes after the lock is
    // released, so woken waiters don't block on it at once.
    feed->kept[frame.index % CAMSIM_FEED_KEPT] = std::move(frame);
  }
  camsim_count(feed->counters->frames_made);
  feed->changed.notify_all();
}

void feed_thread(CamsimFeed* feed) {
  // Whole microseconds, so fps must be non-zero: 30 fps gives 33333 µs.
  const auto interval = std::chrono::microseconds(1000000 / feed->fps);
  uint32_t index = 0;
  auto due = Clock::now();
  while (feed->loop.running()) {
    auto now = Clock::now();
    if (now < due) {
      // Sleeping at most 20 ms at a time lets the loop see running() turn false within that time.
      std::this_thread::sleep_for(std::min<Clock::duration>(due - now, std::chrono::milliseconds(20)));
      continue;
    }
    // A frame that took too long to make moves the schedule instead of
    // bunching the next frames together.
    due = now - due > interval ? now + interval : due + interval;
    // A silent slot uses no index, so numbering continues unbroken after a silence.
    if (feed_silent(feed, camsim_feed_clock_ms(feed))) continue;

    // Wraps from UINT32_MAX to 1, skipping 0, which means no frame.
    index = index + 1 == 0 ? 1 : index + 1;
    CamsimPicture picture;
    // A failed picture has already taken its index, leaving a gap in the published indices.
    if (!camsim_source_picture(feed->source, index, &picture)) continue;
    CamsimFrame frame;
    frame.index = index;
    frame.format = feed_format(feed, index, picture.jpeg);
    frame.width = picture.width;
    frame.height = picture.height;
    frame.jpeg = picture.jpeg;
    frame.data = std::move(picture.data);
    feed_publish(feed, std::move(frame));
  }
}

}  // namespace

CamsimFeed* camsim_feed_create(const CamsimOptions& options, CamsimSource* source, CamsimCounters* counters) {
  auto* feed = new CamsimFeed;
  feed->source = source;
  feed->counters = counters;
  feed->fps = options.fps;
  feed->format = options.format;
  feed->iframe_every = options.iframe_every;
  feed->silence_every_ms = options.faults.silence_every_s * 1000;
  feed->silence_ms = options.faults.silence_ms;
  feed->born = Clock::now();
  return feed;
}

bool camsim_feed_start(CamsimFeed* feed) {
  // The stop wakes the clock and every waiter.
  auto wake = [feed] {
    {
      std::lock_guard<std::mutex> hold(feed->lock);
      feed->stopping = true;
    }
    feed->changed.notify_all();
  };
  return feed->loop.start("camsim-feed", "the frame clock", [feed] { feed_thread(feed); }, wake);
}

void camsim_feed_stop(CamsimFeed* feed) { feed->loop.stop(); }

void camsim_feed_join(CamsimFeed* feed) { feed->loop.join(); }

void camsim_feed_destroy(CamsimFeed* feed) { delete feed; }

bool camsim_feed_latest(CamsimFeed* feed, uint32_t after, CamsimFrame* out) {
  std::lock_guard<std::mutex> hold(feed->lock);
  if (feed->newest == 0 || feed->newest == after) return false;
  *out = feed->kept[feed->newest % CAMSIM_FEED_KEPT];
  return true;
}

bool camsim_feed_wait(CamsimFeed* feed, uint32_t after, uint32_t timeout_ms, CamsimFrame* out) {
  std::unique_lock<std::mutex> hold(feed->lock);
  bool ready = feed->changed.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] {
    // The predicate also covers spurious wakeups. Stopping wins over a ready frame, so a stopping
    // feed gives nothing.
    return feed->stopping || (feed->newest != 0 && feed->newest != after);
  });
  if (!ready || feed->stopping) return false;
  *out = feed->kept[feed->newest % CAMSIM_FEED_KEPT];
  return true;
}

bool camsim_feed_find(CamsimFeed* feed, uint32_t index, CamsimFrame* out) {
  std::lock_guard<std::mutex> hold(feed->lock);
  const CamsimFrame& frame = feed->kept[index % CAMSIM_FEED_KEPT];
  // Once a frame is more than CAMSIM_FEED_KEPT behind, its slot holds a newer index, and index 0
  // would match an empty slot, so both are refused.
  if (index == 0 || frame.index != index) return false;
  *out = frame;
  return true;
}

bool camsim_feed_number(CamsimNumbering numbering, bool tcp, uint32_t index, uint32_t* number) {
  switch (numbering) {
    case CAMSIM_NUMBERS_SHARED:
      *number = index;
      return true;
    case CAMSIM_NUMBERS_CONSTANT:
      *number = CAMSIM_CONSTANT_NUMBER;
      return true;
    case CAMSIM_NUMBERS_SPLIT:
      // Even indices go to TCP and odd ones to UDP, each numbered from 1: index 3 on UDP and index
      // 4 on TCP are both sent as 2.
      if ((index % 2 == 0) != tcp) return false;
      *number = (index + 1) / 2;
      return true;
    case CAMSIM_NUMBERS_OFFSET:
      *number = tcp ? index + CAMSIM_NUMBER_OFFSET : index;
      if (*number == 0) *number = 1;  // 0 would mean a stream without numbers
      return true;
  }
  return false;
}

uint32_t camsim_feed_clock_ms(const CamsimFeed* feed) {
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - feed->born);
  // The millisecond count wraps after 2^32 ms, about 49.7 days.
  return static_cast<uint32_t>(elapsed.count());
}
