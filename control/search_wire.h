// The bytes and the bookkeeping of the subnet search and the station set-up:
// probe and station datagrams, the acknowledgement test, the list of found
// cameras and its text, and the choice of the host's own address. Pure
// functions over buffers and records.
#pragma once

#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Datagrams of the search and the station set-up begin with a 24-byte header:
// 99 99, type (2), sequence (4), zero (4), payload length (4), zero (8).
inline constexpr size_t SEARCH_HEADER_SIZE = 24;
inline constexpr uint16_t SEARCH_TYPE_PROBE = 0x1002;
inline constexpr uint16_t SEARCH_TYPE_STATION = 0x1010;

inline constexpr size_t SEARCH_PROBE_SIZE = SEARCH_HEADER_SIZE;
// Station parameters: the header, the value 2, then a 32-byte name field and a
// 32-byte password field, each zero-padded (a 32-byte text fills its field).
inline constexpr size_t STATION_FIELD_SIZE = 32;
inline constexpr size_t STATION_PAYLOAD_SIZE = 1 + 2 * STATION_FIELD_SIZE;
inline constexpr size_t STATION_SIZE = SEARCH_HEADER_SIZE + STATION_PAYLOAD_SIZE;
inline constexpr size_t STATION_NAME_AT = 25;
inline constexpr size_t STATION_PASSWORD_AT = STATION_NAME_AT + STATION_FIELD_SIZE;

inline constexpr int SEARCH_LIST_MAX = 32;

struct SearchList;
// Called on the search's receiver thread for every new address, with the
// list's owner and the list. It must not wait for the thread that stops the
// search (that thread joins the receiver).
using SearchNotify = void (*)(void* owner, const SearchList* list);

struct SearchList {
  void* owner;
  SearchNotify notify;
  int32_t count;  // 0 to SEARCH_LIST_MAX
  sockaddr_in addresses[SEARCH_LIST_MAX];  // each as received: family, port, address
  // Which search filled the list: every start of a search counts one up, so
  // that a copy made by an earlier search can be told from the current list.
  uint32_t generation;
};

// Writes the 24-byte probe with `sequence`.
void search_build_probe(uint8_t out[SEARCH_PROBE_SIZE], uint32_t sequence);

// Writes the 89-byte station parameters. False, with nothing written, when
// `name` or `password` is longer than its 32-byte field; null counts as empty.
bool station_build(uint8_t out[STATION_SIZE], uint32_t sequence, const char* name, const char* password);

// Whether a datagram of `length` bytes acknowledges station parameters: its
// bytes 2-3 hold 0x1010 (nothing else is examined).
bool station_is_ack(const uint8_t* data, size_t length);

enum SearchAdd : uint8_t {
  SEARCH_ADDED,  // a new address, appended
  SEARCH_KNOWN,  // its IPv4 address is held already (ports are not compared)
  SEARCH_FULL,   // the list holds SEARCH_LIST_MAX addresses; nothing changed
};
SearchAdd search_list_add(SearchList* list, const sockaddr_in& from);

// "Clients List:\n" and a line "N : A.B.C.D\n" per held address, N from 1.
std::string search_clients_text(const SearchList* list);

// Dotted text of an IPv4 address, in a buffer the caller keeps.
struct SearchAddressText {
  char text[INET_ADDRSTRLEN];
};
SearchAddressText search_address_text(const sockaddr_in& addr);

// The destination of probe `i` (0 to 255): port 50000 at `base` with its last
// octet replaced by `i`.
sockaddr_in search_probe_address(in_addr base, uint8_t i);

// The host's address for the sweep: the first IPv4 address of an interface in
// `list` that is up and not loopback. False when there is none.
bool search_pick_host_address(const ifaddrs* list, in_addr* out);
