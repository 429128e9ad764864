#include "udp_receiver.h"

#include <sys/socket.h>

#include <cstdio>

#include "platform.h"
#include "stream_context.h"
#include "udp_endpoint.h"
#include "udp_reassembly.h"

namespace {

constexpr uint16_t CAMERA_VIDEO_PORT = 8030;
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
      platform_sleep_ms(RETRY_MS);
      continue;
    }
    *endpoint = udp_endpoint_create(CAMERA_VIDEO_PORT);
    if (*endpoint != nullptr) return true;
    platform_sleep_ms(RETRY_MS);
  }
  return false;
}

}  // namespace

int udp_receive_thread(StreamContext* ctx) {
  if (ctx == nullptr) return 0;
  uint32_t last_request = platform_tick_ms();
  UdpReassembly r{};
  UdpEndpoint* endpoint = nullptr;
  if (!acquire(ctx, &r, &endpoint)) {
    udp_reassembly_destroy(&r);
    printf("stop udp thread.\n");
    return 0;
  }
  ctx->udp_endpoint = endpoint;
  printf(" F: libzudared,\tL: %d: udp create fd %d \n", 85, endpoint->socket);

  // The socket gets its local port with the first request; until then no
  // video can arrive, so there is nothing to wait for.
  bool requested = false;
  uint8_t datagram[UDP_DATAGRAM_MAX];
  while (stream_context_running(ctx)) {
    uint32_t now = platform_tick_ms();
    if (now - last_request > REQUEST_INTERVAL_MS) {
      send_request(endpoint, UDP_MSG_VIDEO_REQUEST);
      last_request = now;
      requested = true;
    }
    ssize_t got = -1;
    if (requested) {
      socklen_t addr_len = socklen_t(endpoint->addr_len);
      got = recvfrom(endpoint->socket, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&endpoint->addr),
                     &addr_len);
    }
    if (got < 1) {
      platform_sleep_ms(3);
      continue;
    }
    udp_reassembly_handle(&r, ctx, datagram, size_t(got), platform_tick_ms());
  }

  send_request(endpoint, UDP_MSG_VIDEO_STOP);
  printf("stop udp thread.\n");
  udp_reassembly_destroy(&r);
  return 0;
}
