// Feeds arbitrary datagrams to the UDP reassembly. The input is cut into
// datagrams at each occurrence of a separator, so that one run can build up
// slot state over several packets of the same frames. After each datagram the
// receiver's schedule looks at what the slots hold, with arrival times taken
// from the input too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "frame_queue.h"
#include "fuzz_pieces.h"
#include "log.h"
#include "stream_context.h"
#include "udp_reassembly.h"
#include "udp_receiver.h"
#include "udp_schedule.h"

namespace {

struct Harness {
  StreamContext ctx;
  UdpReassembly r{};
  UdpSchedule schedule{};
  Harness() {
    // The receiver's log lines are of no interest here.
    log_set_level(LogLevel::off);
    ctx.queue = frame_queue_create();
    udp_reassembly_init(&r, 0);
    r.sink = udp_queue_sink(&ctx);
    udp_schedule_init(&schedule, 425984);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness h;
  static const uint8_t separator[4] = {'D', 'G', 'R', 'M'};
  // Each input starts from free slots, so that a crash reproduces alone.
  udp_reassembly_destroy(&h.r);
  udp_reassembly_init(&h.r, 0);
  uint32_t now = 0;
  int64_t now_us = 0;
  fuzz_for_each_piece(data, size, separator, UDP_DATAGRAM_MAX, [&](uint8_t* datagram, size_t len) {
    // Arrival times move on by what the datagram's last two bytes say.
    now_us += len >= 2 ? int64_t(datagram[len - 1]) << datagram[len - 2] % 24 : 1;
    udp_reassembly_handle(&h.r, &h.ctx, datagram, len, now += 400, now_us);
    int64_t sleep = udp_schedule_next(&h.schedule, udp_reassembly_progress(&h.r), now_us);
    if (sleep < 0 || sleep > UDP_SCHEDULE_MAX_SLEEP_US) __builtin_trap();
  });
  // Keep the queue from filling so completion paths stay reachable.
  while (frame_queue_has_frame(h.ctx.queue)) stream_frame_free(frame_queue_pop(h.ctx.queue));
  return 0;
}
