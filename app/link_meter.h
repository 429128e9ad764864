// LinkMeter: the link's health in figures a person reads, from the live
// view's counters sampled a few times a second: pictures per second received
// (a picture sent over both transports counts once) and shown, pictures lost,
// the shown picture's age, the transports in use, the picture's size and the
// bit rate, and how long the camera has been silent.
#pragma once

#include <cstdint>
#include <string>

#include "live_view.h"

struct LinkFigures {
  bool live = false;
  bool any_frame = false;     // a frame has arrived since the start
  uint32_t silent_ms = 0;     // since the last frame (or the start)
  double fps_received = 0;
  double fps_shown = 0;
  uint64_t lost = 0;          // since the start: UDP frames dropped incomplete + TCP frames cut off
  uint64_t lost_udp = 0;
  uint64_t lost_tcp = 0;
  bool picture_shown = false;  // a picture of this preview is on the screen
  uint32_t age_ms = 0;         // the shown picture's, from its arrival (grows while frozen)
  std::string transport;      // "UDP", "TCP", "UDP + TCP", or empty before any frame
  int32_t width = 0;
  int32_t height = 0;
  double mbit_per_s = 0;
};

class LinkMeter {
 public:
  // A new preview started at `now_ms` (monotonic milliseconds).
  void reset(uint32_t now_ms);
  // Takes a sample; rates are over the time since the previous sample.
  LinkFigures update(const LinkHealth& health, uint32_t now_ms);

 private:
  uint32_t start_ms_ = 0;
  uint32_t last_ms_ = 0;
  bool have_last_ = false;
  LinkHealth last_{};
  std::string transport_;
};
