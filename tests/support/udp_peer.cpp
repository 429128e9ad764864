/*
 * A loopback UDP endpoint for tests that plays the camera: open binds it, receive waits for one
 * datagram and remembers its sender, and reply answers that sender. A reply therefore goes where
 * the most recent receive came from.
 */
#include "udp_peer.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

bool udp_peer_open(UdpPeer* peer, const char* address, uint16_t port) {
  // Anything but a 127.x.x.x address is refused before a socket is made.
  if (std::strncmp(address, "127.", 4) != 0) return false;
  peer->fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (peer->fd < 0) return false;
  int one = 1;
  // SO_REUSEADDR lets a test bind the same address and port again right after an earlier peer
  // closed it.
  setsockopt(peer->fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  inet_pton(AF_INET, address, &addr.sin_addr);
  if (bind(peer->fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    udp_peer_close(peer);
    return false;
  }
  return true;
}

void udp_peer_close(UdpPeer* peer) {
  // Resetting fd to -1 makes a second close do nothing.
  if (peer->fd >= 0) close(peer->fd);
  peer->fd = -1;
}

std::vector<uint8_t> udp_peer_receive(UdpPeer* peer, int timeout_ms) {
  pollfd pfd{peer->fd, POLLIN, 0};
  if (poll(&pfd, 1, timeout_ms) != 1) return {};
  // 65,536 bytes hold any UDP datagram.
  std::vector<uint8_t> buffer(65536);
  socklen_t len = sizeof peer->last_sender;
  // The sender's address is stored for udp_peer_reply.
  ssize_t got = recvfrom(peer->fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&peer->last_sender),
                         &len);
  if (got < 0) return {};
  buffer.resize(size_t(got));
  return buffer;
}

void udp_peer_reply(UdpPeer* peer, const std::vector<uint8_t>& datagram) {
  sendto(peer->fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&peer->last_sender),
         sizeof peer->last_sender);
}
