// Feeds the search receiver arbitrary sources: the input is cut into 6-byte
// records (an IPv4 address and a port) that reach the list one after another,
// as datagrams reach the search socket. The list must hold each address once,
// at most 32, notify each new one, and end the receiver exactly when full.
// The same bytes, as a datagram, go through the station acknowledgement test.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device_search.h"
#include "log.h"
#include "search_wire.h"

namespace {

struct Harness {
  // The receiver's log lines are of no interest here.
  Harness() { log_set_level(LogLevel::off); }
};

int notified = 0;

void count_new(void*, const SearchList* list) {
  notified++;
  if (list->count != notified) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness harness;
  SearchList list{};
  list.notify = count_new;
  notified = 0;
  for (size_t at = 0; at + 6 <= size; at += 6) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    std::memcpy(&from.sin_addr.s_addr, data + at, 4);
    std::memcpy(&from.sin_port, data + at + 4, 2);
    bool was_full = list.count == SEARCH_LIST_MAX;
    if (search_receive_one(&list, from) == was_full) abort();
    if (was_full) break;
  }
  if (list.count < 0 || list.count > SEARCH_LIST_MAX || notified != list.count) abort();
  for (int i = 0; i < list.count; i++) {
    for (int j = i + 1; j < list.count; j++) {
      if (list.addresses[i].sin_addr.s_addr == list.addresses[j].sin_addr.s_addr) abort();
    }
  }
  if (search_clients_text(&list).size() > 14 + size_t(SEARCH_LIST_MAX) * 24) abort();

  auto* datagram = static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1));
  if (size > 0) std::memcpy(datagram, data, size);
  bool ack = station_is_ack(datagram, size);
  if (ack != (size >= 4 && datagram[2] == 0x10 && datagram[3] == 0x10)) abort();
  std::free(datagram);
  return 0;
}
