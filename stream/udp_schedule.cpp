#include "udp_schedule.h"

#include <algorithm>

namespace {

// What a datagram of up to 1,590 bytes takes of a socket buffer's accounting
// (the kernel counts its whole allocation, about 2.3 KB on loopback), with
// room to spare; a quarter of the buffer stays free besides.
constexpr int BUFFER_BYTES_PER_DATAGRAM = 3072;
// A picture's own pace counts once this many of its datagrams are in.
constexpr uint32_t OWN_PACE_DATAGRAMS = 8;

}  // namespace

void udp_schedule_init(UdpSchedule* s, int buffer_bytes) {
  *s = UdpSchedule{};
  int usable = buffer_bytes / 4 * 3;
  s->buffer_datagrams = uint32_t(std::max(usable / BUFFER_BYTES_PER_DATAGRAM, 8));
}

int64_t udp_schedule_next(UdpSchedule* s, const UdpProgress& p, int64_t now_us) {
  // The picture followed so far is complete: learn its pace.
  bool still_followed = p.assembling && p.frame_number == s->frame_number;
  if (s->following && p.completed != s->completed && !still_followed) {
    if (s->count > 1 && p.completed_us > s->start_us) {
      s->us_per_datagram = (double(p.completed_us) - double(s->start_us)) / double(s->count - 1);
    }
    s->following = false;
  }
  s->completed = p.completed;
  if (!p.assembling || p.count == 0) return 0;

  if (!s->following || !still_followed) {
    s->following = true;
    s->frame_number = p.frame_number;
    s->count = p.count;
    s->start_us = p.first_us;
  }

  double pace = s->us_per_datagram;
  if (p.received >= OWN_PACE_DATAGRAMS && p.latest_us > p.first_us) {
    pace = std::max(pace, (double(p.latest_us) - double(p.first_us)) / double(p.received - 1));
  }
  // In floating point: arrival times far apart give no overflow, just the
  // longest sleep.
  double wait = double(UDP_SCHEDULE_FIRST_SLEEP_US);
  double longest = double(UDP_SCHEDULE_FIRST_SLEEP_US);
  if (pace > 0) {
    wait = double(s->start_us) - double(now_us) + pace * double(p.count - 1) + double(UDP_SCHEDULE_MARGIN_US);
    longest = pace * double(s->buffer_datagrams);
  }
  if (!(wait > double(UDP_SCHEDULE_MARGIN_US)) || !(longest > double(UDP_SCHEDULE_MARGIN_US))) return 0;
  return int64_t(std::min({wait, longest, double(UDP_SCHEDULE_MAX_SLEEP_US)}));
}
