// The UDP receiver's schedule, run against cameras of several paces in
// simulated time: how often the receiver wakes per picture, how late it sees
// a picture's last datagram, and how much waits in the socket meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "udp_schedule.h"

namespace {

constexpr int64_t FRAME_US = 33333;  // 30 fps
constexpr int FRAMES = 120;
constexpr int WARM_UP = 5;

struct Camera {
  const char* name;
  uint32_t datagrams;   // per picture
  int64_t spread_us;    // from a picture's first datagram to its last
  int64_t later_spread_us;  // the same from the middle of the run on
  uint32_t bursts;      // sent in this many bursts, evenly spread
  int lose_every;       // every n-th picture loses one datagram (0: none)
  int buffer_bytes;     // the receive socket's buffer
  double max_wakes;     // per picture, on average
  int64_t max_late_us = 1000;  // the latest a picture's end is seen
};

struct Outcome {
  double wakes_per_picture = 0;
  int64_t median_late_us = 0;
  int64_t max_late_us = 0;
  uint32_t max_backlog = 0;
  int completed = 0;
};

int64_t arrival(const Camera& c, int frame, uint32_t k) {
  int64_t spread = frame < FRAMES / 2 ? c.spread_us : c.later_spread_us;
  return frame * FRAME_US + spread * int64_t(k * c.bursts / c.datagrams) / std::max<int64_t>(c.bursts - 1, 1);
}

Outcome simulate(const Camera& c) {
  struct Sent {
    int64_t at;
    int frame;
  };
  std::vector<Sent> sent;
  for (int f = 0; f < FRAMES; f++) {
    for (uint32_t k = 0; k < c.datagrams; k++) {
      if (c.lose_every > 0 && f % c.lose_every == 1 && k == c.datagrams / 2) continue;
      sent.push_back({arrival(c, f, k), f});
    }
  }
  std::stable_sort(sent.begin(), sent.end(), [](const Sent& a, const Sent& b) { return a.at < b.at; });

  UdpSchedule s;
  udp_schedule_init(&s, c.buffer_bytes);
  Outcome out;
  std::vector<uint32_t> received(FRAMES, 0);
  std::vector<int64_t> first(FRAMES, 0), latest(FRAMES, 0);
  std::vector<int64_t> late;
  UdpProgress p;
  size_t next = 0;
  int newest = -1;
  int64_t now = 0, sleep = 0;
  int wakes = 0;
  while (next < sent.size()) {
    now = sleep > 0 ? now + sleep : std::max(now, sent[next].at);
    if (sent[next].at > WARM_UP * FRAME_US) wakes++;
    uint32_t backlog = 0;
    while (next < sent.size() && sent[next].at <= now) {
      const Sent& d = sent[next++];
      backlog++;
      newest = std::max(newest, d.frame);
      if (received[d.frame] == 0) first[d.frame] = d.at;
      latest[d.frame] = d.at;
      if (++received[d.frame] == c.datagrams) {
        p.completed++;
        p.completed_us = d.at;
        out.completed++;
        if (d.frame >= WARM_UP) late.push_back(now - arrival(c, d.frame, c.datagrams - 1));
      }
    }
    out.max_backlog = std::max(out.max_backlog, backlog);
    p.assembling = received[newest] < c.datagrams;
    p.frame_number = uint32_t(newest + 1);
    p.received = received[newest];
    p.count = c.datagrams;
    p.first_us = first[newest];
    p.latest_us = latest[newest];
    sleep = udp_schedule_next(&s, p, now);
  }
  std::sort(late.begin(), late.end());
  out.wakes_per_picture = double(wakes) / double(FRAMES - WARM_UP);
  out.median_late_us = late.empty() ? 0 : late[late.size() / 2];
  out.max_late_us = late.empty() ? 0 : late.back();
  return out;
}

constexpr int LARGE_BUFFER = 8 * 1024 * 1024;
constexpr int DEFAULT_BUFFER = 425984;  // what Debian grants without privileges
constexpr uint32_t KERNEL_BYTES_PER_DATAGRAM = 2304;  // what a loopback datagram costs it

TEST(UdpSchedule, FewWakeUpsAndLittleDelayWhateverThePace) {
  const Camera cameras[] = {
      {"1080p in 25 bursts over 24 ms", 225, 24000, 24000, 25, 0, LARGE_BUFFER, 2.2},
      {"720p in 25 bursts over 24 ms", 115, 24000, 24000, 25, 0, LARGE_BUFFER, 2.2},
      {"1080p a datagram every 100 us", 225, 22400, 22400, 225, 0, LARGE_BUFFER, 2.2},
      {"1080p at once", 225, 0, 0, 1, 0, LARGE_BUFFER, 1.1},
      {"1080p, a small socket buffer", 225, 24000, 24000, 25, 0, DEFAULT_BUFFER, 4.0},
      {"720p losing a datagram of every third picture", 115, 24000, 24000, 25, 3, LARGE_BUFFER, 3.0},
      {"720p slowing down from 12 to 24 ms", 115, 12000, 24000, 25, 0, LARGE_BUFFER, 2.5},
      // One picture is seen late by the difference while the pace is learned.
      {"720p speeding up from 24 to 12 ms", 115, 24000, 12000, 25, 0, LARGE_BUFFER, 2.5, 12500},
  };
  for (const Camera& c : cameras) {
    SCOPED_TRACE(c.name);
    Outcome o = simulate(c);
    int expected = c.lose_every > 0 ? FRAMES - (FRAMES + 1) / c.lose_every : FRAMES;
    EXPECT_EQ(o.completed, expected);
    EXPECT_LE(o.wakes_per_picture, c.max_wakes);
    EXPECT_LE(o.median_late_us, 500);
    EXPECT_LE(o.max_late_us, c.max_late_us);
    EXPECT_LE(o.max_backlog * KERNEL_BYTES_PER_DATAGRAM, uint32_t(c.buffer_bytes));
  }
}

}  // namespace
