// UdpEndpoint: a datagram socket together with its peer's address, aimed at
// a port of the camera (its address given, or the default address).
#pragma once

#include <netinet/in.h>

#include <cstdint>

struct UdpEndpoint {
  int socket;
  int32_t addr_len;
  sockaddr_in addr;  // the peer: the camera at first, then the last sender
};

// The receive buffer asked for: large enough for several 1920x1080 frames, so
// that a receiver descheduled for a moment loses no datagram.
inline constexpr int UDP_RECEIVE_BUFFER = 4 * 1024 * 1024;
inline constexpr uint32_t UDP_TIMEOUT_MS = 500;

// A new endpoint aimed at `port` of the camera at `address` (empty or null:
// the default address), or null (the reason logged).
UdpEndpoint* udp_endpoint_create_for(const char* address, uint16_t port);
// Closes the socket and frees the record; null is ignored.
void udp_endpoint_destroy(UdpEndpoint* endpoint);
