// A scripted camera endpoint for tests: a UDP socket bound to a loopback
// address and port, receiving with a time limit and answering its requester.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <vector>

struct UdpPeer {
  int fd = -1;
  sockaddr_in last_sender{};
};

// Binds to `address`:`port`; fails the test on error.
bool udp_peer_open(UdpPeer* peer, const char* address, uint16_t port);
void udp_peer_close(UdpPeer* peer);
// One datagram within `timeout_ms`, or an empty vector.
std::vector<uint8_t> udp_peer_receive(UdpPeer* peer, int timeout_ms);
// Sends to the last sender.
void udp_peer_reply(UdpPeer* peer, const std::vector<uint8_t>& datagram);
