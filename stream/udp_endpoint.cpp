#include "udp_endpoint.h"

#include <sys/socket.h>

#include <cstring>
#include <new>

#include "log.h"
#include "platform.h"

UdpEndpoint* udp_endpoint_create_for(const char* camera, uint16_t port) {
  auto* endpoint = new (std::nothrow) UdpEndpoint{};
  if (endpoint == nullptr) return nullptr;
  endpoint->socket = -1;

  // Sockets need no start-up step here; the address is the camera's.
  const char* address = platform_camera_address(camera);
  if (!platform_make_addr(address, port, &endpoint->addr)) {
    LOG_ERROR("bad camera address %s\n", address);
    delete endpoint;
    return nullptr;
  }
  endpoint->addr_len = sizeof(sockaddr_in);

  endpoint->socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (endpoint->socket < 0) {
    LOG_ERROR("socket create error.\n");
    delete endpoint;
    return nullptr;
  }
  if (!platform_set_rcvbuf(endpoint->socket, UDP_RECEIVE_BUFFER)) {
    LOG_ERROR("set receive buffer fail.n");
    udp_endpoint_destroy(endpoint);
    return nullptr;
  }
  // The kernel clamps the request to its limit; a privileged process may go
  // beyond it. Either way the buffer we end up with is good enough.
  if (platform_get_rcvbuf(endpoint->socket) < UDP_RECEIVE_BUFFER) {
    int bytes = UDP_RECEIVE_BUFFER;
    setsockopt(endpoint->socket, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes);
  }
  platform_set_timeouts(endpoint->socket, UDP_TIMEOUT_MS);
  return endpoint;
}

void udp_endpoint_destroy(UdpEndpoint* endpoint) {
  if (endpoint == nullptr) return;
  platform_close(endpoint->socket);
  delete endpoint;
}
