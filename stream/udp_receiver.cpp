#include "udp_receiver.h"

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "frame_queue.h"
#include "log.h"
#include "platform.h"
#include "stream_context.h"
#include "udp_endpoint.h"
#include "udp_reassembly.h"
#include "udp_schedule.h"

namespace {

constexpr uint16_t CAMERA_VIDEO_PORT = 8030;
// A request goes out once more than this has passed since the last one.
constexpr uint32_t REQUEST_INTERVAL_MS = 600;
constexpr uint32_t RETRY_MS = 500;
void send_request(UdpEndpoint* endpoint, uint16_t type) {
  uint8_t request[UDP_REQUEST_SIZE];
  udp_build_request(request, type);
  sendto(endpoint->socket, request, sizeof request, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&endpoint->addr),
         socklen_t(endpoint->addr_len));
}

// Waits for what the receiver needs before it can run: its slots and its
// socket. False when the preview was stopped first.
bool acquire(StreamContext* ctx, UdpReassembly* r, UdpEndpoint** endpoint) {
  while (stream_context_running(ctx)) {
    if (r->slot_a == nullptr && !udp_reassembly_init(r, platform_tick_ms())) {
      stream_context_wait(ctx, -1, 0, int(RETRY_MS));
      continue;
    }
    *endpoint = udp_endpoint_create_for(ctx->address, CAMERA_VIDEO_PORT);
    if (*endpoint != nullptr) return true;
    stream_context_wait(ctx, -1, 0, int(RETRY_MS));
  }
  return false;
}

int64_t clock_us(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// When a datagram arrived, on the monotonic clock: the kernel stamps it with
// the wall clock (asked for with SO_TIMESTAMPNS); without a stamp, or with
// one that makes no sense after a change of the wall clock, it arrived now.
int64_t arrival_us(msghdr* message, int64_t now_us, int64_t wall_minus_mono_us) {
  for (cmsghdr* c = CMSG_FIRSTHDR(message); c != nullptr; c = CMSG_NXTHDR(message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
    timespec ts{};
    std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
    int64_t at = int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000 - wall_minus_mono_us;
    return at <= now_us && at > now_us - 1000000 ? at : now_us;
  }
  return now_us;
}

// Room for the datagrams one system call takes from the socket.
constexpr unsigned BATCH = 16;
struct Batch {
  uint8_t datagrams[BATCH][UDP_DATAGRAM_MAX];
  alignas(cmsghdr) char control[BATCH][CMSG_SPACE(sizeof(timespec))];
  iovec iov[BATCH];
  mmsghdr messages[BATCH];
};

// Takes every datagram waiting on the socket; returns when it began.
int64_t drain(StreamContext* ctx, UdpReassembly* r, UdpEndpoint* endpoint, Batch* batch) {
  int64_t now_us = clock_us(CLOCK_MONOTONIC);
  int64_t wall_minus_mono_us = clock_us(CLOCK_REALTIME) - now_us;
  for (;;) {
    for (unsigned i = 0; i < BATCH; i++) {
      batch->iov[i] = iovec{batch->datagrams[i], UDP_DATAGRAM_MAX};
      msghdr& message = batch->messages[i].msg_hdr;
      message = msghdr{};
      // The sender's address replaces the camera's, as each datagram comes.
      message.msg_name = &endpoint->addr;
      message.msg_namelen = socklen_t(endpoint->addr_len);
      message.msg_iov = &batch->iov[i];
      message.msg_iovlen = 1;
      message.msg_control = batch->control[i];
      message.msg_controllen = sizeof batch->control[i];
    }
    int got = recvmmsg(endpoint->socket, batch->messages, BATCH, MSG_DONTWAIT, nullptr);
    if (got < 0 && errno == EINTR) continue;
    if (got < 1) return now_us;
    for (int i = 0; i < got; i++) {
      size_t len = batch->messages[i].msg_len;
      if (len < 1) continue;
      // The tick is the same monotonic clock in milliseconds, so a frame's
      // arrival is its last datagram's, however long it waited in the socket.
      int64_t at = arrival_us(&batch->messages[i].msg_hdr, now_us, wall_minus_mono_us);
      udp_reassembly_handle(r, ctx, batch->datagrams[i], len, uint32_t(at / 1000), at);
    }
    if (unsigned(got) < BATCH) return now_us;
  }
}

bool queue_frame(void* user, StreamFrame* frame, bool second_slot) {
  auto* ctx = static_cast<StreamContext*>(user);
  return frame_queue_offer(ctx->queue, frame, second_slot ? QueueDrop::udp_second_slot : QueueDrop::udp_first_slot);
}

}  // namespace

UdpFrameSink udp_queue_sink(StreamContext* ctx) { return UdpFrameSink{queue_frame, ctx}; }

int udp_receive_thread(StreamContext* ctx) {
  if (ctx == nullptr) return 0;
  pthread_setname_np(pthread_self(), "velmo-udp");
  uint32_t last_request = platform_tick_ms();
  UdpReassembly r{};
  r.sink = udp_queue_sink(ctx);
  UdpEndpoint* endpoint = nullptr;
  if (!acquire(ctx, &r, &endpoint)) {
    udp_reassembly_destroy(&r);
    LOG_INFO("stop udp thread.\n");
    return 0;
  }
  ctx->udp_endpoint = endpoint;
  LOG_INFO(" F: libzudared,\tL: %d: udp create fd %d \n", 85, endpoint->socket);

  // The socket gets its local port with the first request; until then no
  // video can arrive, so the thread only waits for the request's time. After
  // that it watches the socket, at most the socket's time-out at a time, or,
  // while a picture is being assembled, sleeps as the schedule says and takes
  // what came meanwhile; and it asks again whenever the request interval has
  // passed.
  int on = 1;
  setsockopt(endpoint->socket, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
  UdpSchedule schedule;
  udp_schedule_init(&schedule, platform_get_rcvbuf(endpoint->socket));
  int64_t sleep_us = 0;
  bool requested = false;
  auto batch = std::make_unique<Batch>();
  while (stream_context_running(ctx)) {
    uint32_t now = platform_tick_ms();
    if (now - last_request > REQUEST_INTERVAL_MS) {
      send_request(endpoint, UDP_MSG_VIDEO_REQUEST);
      last_request = now;
      requested = true;
    }
    uint32_t until_request = REQUEST_INTERVAL_MS + 1 - (now - last_request);
    if (!requested) {
      stream_context_wait(ctx, -1, 0, int(until_request));
      continue;
    }
    int woke;
    if (sleep_us > 0) {
      woke = stream_context_wait_us(ctx, -1, 0, std::min<int64_t>(sleep_us, int64_t(until_request) * 1000)) == 0;
    } else {
      woke = stream_context_wait(ctx, endpoint->socket, POLLIN, int(UDP_TIMEOUT_MS)) == 1;
    }
    if (!woke) continue;
    int64_t drained_us = drain(ctx, &r, endpoint, batch.get());
    sleep_us = udp_schedule_next(&schedule, udp_reassembly_progress(&r), drained_us);
  }

  send_request(endpoint, UDP_MSG_VIDEO_STOP);
  LOG_INFO("stop udp thread.\n");
  udp_reassembly_destroy(&r);
  return 0;
}
