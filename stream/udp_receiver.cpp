#include "udp_receiver.h"

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <cerrno>

#include "log.h"
#include "platform.h"
#include "stream_context.h"
#include "udp_endpoint.h"
#include "udp_reassembly.h"

namespace {

constexpr uint16_t CAMERA_VIDEO_PORT = 8030;
// A request goes out once more than this has passed since the last one.
constexpr uint32_t REQUEST_INTERVAL_MS = 600;
constexpr uint32_t RETRY_MS = 500;
// While TCP delivers the camera's pictures, what arrives over UDP are copies
// of them: the receiver takes its datagrams this many milliseconds apart,
// in batches, instead of waking for each one. (A 1080p frame's datagrams of
// 8 ms fit well in the smallest receive buffer a system grants.)
constexpr uint32_t COPY_BATCH_MS = 8;
// TCP counts as delivering for this long after its last frame.
constexpr uint32_t TCP_DELIVERING_MS = 200;

bool tcp_delivering(const StreamContext* ctx, uint32_t now) {
  uint32_t last = ctx->tcp_frame_ms.load(std::memory_order_relaxed);
  return last != 0 && now - last < TCP_DELIVERING_MS;
}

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

// Takes every datagram waiting on the socket.
void drain(StreamContext* ctx, UdpReassembly* r, UdpEndpoint* endpoint, uint8_t* datagram) {
  for (;;) {
    socklen_t addr_len = socklen_t(endpoint->addr_len);
    ssize_t got = recvfrom(endpoint->socket, datagram, UDP_DATAGRAM_MAX, MSG_DONTWAIT,
                           reinterpret_cast<sockaddr*>(&endpoint->addr), &addr_len);
    if (got < 0 && errno == EINTR) continue;
    if (got < 1) return;
    udp_reassembly_handle(r, ctx, datagram, size_t(got), platform_tick_ms());
  }
}

}  // namespace

int udp_receive_thread(StreamContext* ctx) {
  if (ctx == nullptr) return 0;
  pthread_setname_np(pthread_self(), "velmo-udp");
  uint32_t last_request = platform_tick_ms();
  UdpReassembly r{};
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
  // that it waits for datagrams, at most the socket's time-out at a time
  // (while TCP delivers, in batches: see COPY_BATCH_MS), and asks again
  // whenever the request interval has passed.
  bool requested = false;
  uint8_t datagram[UDP_DATAGRAM_MAX];
  while (stream_context_running(ctx)) {
    uint32_t now = platform_tick_ms();
    if (now - last_request > REQUEST_INTERVAL_MS) {
      send_request(endpoint, UDP_MSG_VIDEO_REQUEST);
      last_request = now;
      requested = true;
    }
    if (!requested) {
      uint32_t waited = now - last_request;
      stream_context_wait(ctx, -1, 0, int(REQUEST_INTERVAL_MS + 1 - waited));
      continue;
    }
    if (tcp_delivering(ctx, now)) {
      if (stream_context_wait(ctx, -1, 0, int(COPY_BATCH_MS)) == 0) drain(ctx, &r, endpoint, datagram);
      continue;
    }
    if (stream_context_wait(ctx, endpoint->socket, POLLIN, int(UDP_TIMEOUT_MS)) == 1) drain(ctx, &r, endpoint, datagram);
  }

  send_request(endpoint, UDP_MSG_VIDEO_STOP);
  LOG_INFO("stop udp thread.\n");
  udp_reassembly_destroy(&r);
  return 0;
}
