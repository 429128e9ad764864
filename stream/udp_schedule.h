// When the UDP receiver looks at its socket next.
//
// A picture arrives as one datagram per 1,390 bytes (over 150 for a 1080p
// picture), spread over much of the frame interval by the camera and the
// Wi-Fi. Waking for each would cost a context switch per datagram; instead
// the receiver watches its socket for the first datagram of a picture, then
// sleeps until the picture's last datagram is due (judged from the arrival
// times of this and the previous picture's datagrams), and watches the socket
// again only for the last ones if they are late. The kernel holds what
// arrives meanwhile; a sleep never lasts longer than the socket's buffer can
// hold. No sockets or clocks here: the receiver says what it saw and when.
#pragma once

#include <cstdint>

// What the reassembly holds after a drain of the socket; times are arrival
// times in microseconds.
struct UdpProgress {
  bool assembling = false;    // a picture is partly received
  uint32_t frame_number = 0;  // that picture's number,
  uint32_t received = 0;      // its datagrams received
  uint32_t count = 0;         // and in all,
  int64_t first_us = 0;       // when its first
  int64_t latest_us = 0;      // and its latest datagram came
  uint64_t completed = 0;     // pictures completed so far, ever
  int64_t completed_us = 0;   // when the latest one's last datagram came
};

struct UdpSchedule {
  // How many datagrams the socket may safely hold between two drains.
  uint32_t buffer_datagrams = 64;
  // Learned: microseconds between a picture's datagrams (0: not known yet).
  double us_per_datagram = 0;

  // The picture being followed.
  bool following = false;
  uint32_t frame_number = 0;
  uint32_t count = 0;
  int64_t start_us = 0;
  uint64_t completed = 0;
};

// The longest sleep while nothing is known of the datagrams' pace, and the
// longest at all.
inline constexpr int64_t UDP_SCHEDULE_FIRST_SLEEP_US = 8000;
inline constexpr int64_t UDP_SCHEDULE_MAX_SLEEP_US = 100000;
// A sleep ends this long after the last datagram is due, so that one a
// little late doesn't need a wake-up of its own; datagrams due sooner than
// that are waited for on the socket.
inline constexpr int64_t UDP_SCHEDULE_MARGIN_US = 100;

// Sets the schedule up for a socket whose buffer takes `buffer_bytes`.
void udp_schedule_init(UdpSchedule* s, int buffer_bytes);

// After a drain that ended at `now_us` and left `progress`: how long the
// receiver sleeps before its next drain, in microseconds, or 0 when it should
// watch the socket instead.
int64_t udp_schedule_next(UdpSchedule* s, const UdpProgress& progress, int64_t now_us);
