// The subnet search: a sender thread sweeps every address of a /24 network
// with a probe to port 50000, 10 ms apart, sweep after sweep; a receiver
// thread collects the addresses that answer (any datagram counts) into
// `search_list`, up to 32, and notifies the list's owner of each new one.
// Start, stop and the notification's owner belong to one thread (the user
// interface's); the notification runs on the receiver thread.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>

#include "search_wire.h"

// The addresses found by the running or the last search. Written by the
// receiver thread; read it inside the notification, or after stop_search.
extern SearchList search_list;
// 1 while the search threads are to go on.
extern std::atomic<uint32_t> search_running;

// A non-blocking UDP socket for the search, or -1 (the reason printed).
int open_search_socket();

// Starts a search of the /24 network of `base` (dotted IPv4 text; its last
// octet is ignored). Null or empty `base` means the host's own network: the
// first IPv4 address of an up, non-loopback interface (255.255.255.x when
// there is none). `notify` (null: on_search_result) is called with `owner` for
// every new address. A search that is running is stopped and joined first.
// False, with nothing started, when `base` is no IPv4 address or a thread
// could not be started.
bool start_search(const char* base, void* owner, SearchNotify notify);

// Stops the search and joins both threads (within about 100 ms), then closes
// the search socket. The list keeps its addresses until the next search.
// Without a search it only logs its line.
void stop_search();

// The default notification: logs every held address.
void on_search_result(void* owner, const SearchList* list);

// One datagram that reached the search socket from `from`: logs it and adds
// its address to `list`, notifying the owner of a new one. False when the
// list was full already (the receiver then ends).
bool search_receive_one(SearchList* list, const sockaddr_in& from);

// The host's own IPv4 address as the search would use it; false when no
// interface qualifies.
bool search_host_address(in_addr* out);
