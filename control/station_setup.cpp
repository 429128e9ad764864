/*
 * Sends one station datagram over a fresh endpoint, waits for a single reply on that socket and
 * tests it with station_is_ack. The endpoint is destroyed before returning once it has been
 * created.
 */
#include "station_setup.h"

#include <sys/socket.h>

#include <cstring>

#include "command_channel.h"
#include "log.h"
#include "search_wire.h"
#include "udp_endpoint.h"

int send_station_params(const char* address, const char* name, const char* password) {
  if (name == nullptr) name = "";
  if (password == nullptr) password = "";
  // The lengths are checked here as well as in station_build, so an over-long text returns before
  // any socket is made.
  if (strnlen(name, STATION_FIELD_SIZE + 1) > STATION_FIELD_SIZE ||
      strnlen(password, STATION_FIELD_SIZE + 1) > STATION_FIELD_SIZE) {
    LOG_WARN("ssid or pass longer than %zu bytes, not sent.\n", STATION_FIELD_SIZE);
    return 0;
  }
  UdpEndpoint* endpoint = udp_endpoint_create_for(address, COMMAND_PORT);
  if (endpoint == nullptr) return 0;  // the endpoint logged why

  // The answer is read into the same buffer.
  uint8_t datagram[COMMAND_REPLY_SIZE];
  station_build(datagram, command_next_seq(), name, password);
  // The password itself is never logged, only its length.
  LOG_INFO("ssid %s, pass (%zu bytes)\n", name, std::strlen(password));
  sendto(endpoint->socket, datagram, STATION_SIZE, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&endpoint->addr),
         socklen_t(endpoint->addr_len));
  socklen_t addr_len = sizeof endpoint->addr;
  // The reply overwrites the datagram buffer, and the endpoint's address is replaced by the
  // sender's. A failed read or one shorter than 4 bytes gives 0.
  ssize_t got = recvfrom(endpoint->socket, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&endpoint->addr),
                         &addr_len);
  endpoint->addr_len = int32_t(addr_len);
  int result = got >= 0 && station_is_ack(datagram, size_t(got)) ? 1 : 0;
  udp_endpoint_destroy(endpoint);
  return result;
}
