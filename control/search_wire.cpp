/*
 * Builds the search and station datagrams byte by byte and keeps the list of found cameras. Both
 * builders start with put_header, which zeroes the 24-byte header before it writes the magic,
 * type, sequence and payload length.
 */
#include "search_wire.h"

#include <arpa/inet.h>
#include <net/if.h>

#include <cstdio>
#include <cstring>

#include "command_wire.h"
#include "platform.h"

namespace {

constexpr uint8_t MAGIC = 0x99;
constexpr uint8_t STATION_MODE = 2;

void put_header(uint8_t* out, uint16_t type, uint32_t sequence, uint32_t payload_length) {
  // Zeroing first leaves bytes 8-11 and 16-23 zero.
  std::memset(out, 0, SEARCH_HEADER_SIZE);
  out[0] = MAGIC;
  out[1] = MAGIC;
  platform_put_le16(out + 2, type);
  platform_put_le32(out + 4, sequence);
  platform_put_le32(out + 12, payload_length);
}

}  // namespace

void search_build_probe(uint8_t out[SEARCH_PROBE_SIZE], uint32_t sequence) {
  put_header(out, SEARCH_TYPE_PROBE, sequence, 0);
}

bool station_build(uint8_t out[STATION_SIZE], uint32_t sequence, const char* name, const char* password) {
  // strnlen stops at 33 bytes, so an unterminated text is read no further, and a length of 33
  // means too long.
  size_t name_length = name == nullptr ? 0 : strnlen(name, STATION_FIELD_SIZE + 1);
  size_t password_length = password == nullptr ? 0 : strnlen(password, STATION_FIELD_SIZE + 1);
  if (name_length > STATION_FIELD_SIZE || password_length > STATION_FIELD_SIZE) return false;
  std::memset(out, 0, STATION_SIZE);
  put_header(out, SEARCH_TYPE_STATION, sequence, STATION_PAYLOAD_SIZE);
  out[SEARCH_HEADER_SIZE] = STATION_MODE;
  // A 32-byte text fills its field with no terminator; shorter ones keep the zeros left by the
  // memset.
  if (name_length > 0) std::memcpy(out + STATION_NAME_AT, name, name_length);
  if (password_length > 0) std::memcpy(out + STATION_PASSWORD_AT, password, password_length);
  return true;
}

bool station_is_ack(const uint8_t* data, size_t length) {
  return length >= 4 && platform_le16(data + 2) == SEARCH_TYPE_STATION;
}

SearchAdd search_list_add(SearchList* list, const sockaddr_in& from) {
  // Fullness is tested first, so a full list reports SEARCH_FULL even for an address it already
  // holds.
  if (list->count >= SEARCH_LIST_MAX) return SEARCH_FULL;
  for (int32_t i = 0; i < list->count; i++) {
    if (list->addresses[i].sin_addr.s_addr == from.sin_addr.s_addr) return SEARCH_KNOWN;
  }
  list->addresses[list->count] = from;
  list->count++;
  return SEARCH_ADDED;
}

std::string search_clients_text(const SearchList* list) {
  std::string text = "Clients List:\n";
  int32_t count = list->count < SEARCH_LIST_MAX ? list->count : SEARCH_LIST_MAX;
  for (int32_t i = 0; i < count; i++) {
    char line[64];
    std::snprintf(line, sizeof line, "%d : %s\n", int(i + 1), search_address_text(list->addresses[i]).text);
    text += line;
  }
  return text;
}

SearchAddressText search_address_text(const sockaddr_in& addr) {
  SearchAddressText out{};
  if (inet_ntop(AF_INET, &addr.sin_addr, out.text, sizeof out.text) == nullptr) out.text[0] = '\0';
  return out;
}

sockaddr_in search_probe_address(in_addr base, uint8_t i) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(COMMAND_PORT);
  to.sin_addr.s_addr = htonl((ntohl(base.s_addr) & 0xFFFFFF00u) | i);
  return to;
}

bool search_pick_host_address(const ifaddrs* list, in_addr* out) {
  for (const ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    // getifaddrs entries may carry no address. The first up, non-loopback IPv4 entry in list order
    // wins.
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
    if ((it->ifa_flags & IFF_UP) == 0 || (it->ifa_flags & IFF_LOOPBACK) != 0) continue;
    *out = reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr;
    return true;
  }
  return false;
}
