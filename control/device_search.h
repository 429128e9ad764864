// The subnet search: a sender thread sweeps every address of a /24 network
// with a probe to port 50000, 10 ms apart, sweep after sweep; a receiver
// thread collects the addresses that answer (any datagram counts) into its
// list, up to 32, and notifies the list's owner of each new one.
//
// A DeviceSearch owns its socket, a wake-up descriptor and both threads from
// start() to stop(); the threads wait in poll() on the socket and the wake-up
// descriptor, so stop() ends them at once. The functions below drive one
// process-wide instance. Start, stop and the notification's owner belong to
// one thread (the user interface's); the notification runs on the receiver
// thread.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "search_wire.h"

class DeviceSearch {
 public:
  DeviceSearch() = default;
  // Stops and joins a running search, without a log line.
  ~DeviceSearch();
  DeviceSearch(const DeviceSearch&) = delete;
  DeviceSearch& operator=(const DeviceSearch&) = delete;

  // Clears the list and starts sweeping the /24 network of `base`; a running
  // search is stopped and joined first. `notify` is called with `owner` for
  // every new address. False, with nothing running and the reason in `why`,
  // when the socket or a thread could not be made.
  bool start(in_addr base, void* owner, SearchNotify notify, std::string* why);
  // Wakes both threads, joins them and closes the socket; logs
  // "Stop searching thread ....\n" (also when no search ran).
  void stop();

  bool running() const { return running_.load(std::memory_order_relaxed); }
  // How many addresses the search has found and notified, for any thread.
  int32_t found_count() const { return found_.load(std::memory_order_acquire); }
  // The addresses found; read it inside the notification or after stop().
  const SearchList& list() const { return list_; }

 private:
  void shut_down();
  void send_sweeps(in_addr base);
  void receive_answers();
  // Waits up to `ms` (negative: without limit) for the wake-up; true when it came.
  bool woken(int ms) const;

  int socket_ = -1;
  int wake_ = -1;
  std::thread sender_;
  std::thread receiver_;
  std::atomic<bool> running_{false};
  std::atomic<int32_t> found_{0};
  uint32_t generation_ = 0;
  SearchList list_{};
};

// A non-blocking UDP socket for the search, or -1 (the reason logged, and
// put into `why` when it is given).
int open_search_socket(std::string* why = nullptr);

// Starts a search of the /24 network of `base` (dotted IPv4 text; its last
// octet is ignored) on the process-wide instance. Null or empty `base` means
// the host's own network: the first IPv4 address of an up, non-loopback
// interface (255.255.255.x when there is none). `notify` (null:
// on_search_result) is called with `owner` for every new address. A search
// that is running is stopped and joined first. False, with nothing running
// and the reason in `why` (when given), when `base` is no IPv4 address or the
// socket or a thread could not be made.
bool start_search(const char* base, void* owner, SearchNotify notify, std::string* why = nullptr);

// Stops the search and joins both threads at once, then closes the search
// socket. The list keeps its addresses until the next search. Without a
// search it only logs its line.
void stop_search();

// Whether a search runs (from start_search to stop_search).
bool search_is_running();
// How many addresses the running or last search has found; from any thread.
// An address counts once its notification has returned.
int32_t search_found_count();

// The list of the running or the last search; read it inside the
// notification or after stop_search. Its generation tells the searches apart.
const SearchList& search_found();

// The default notification: logs every held address.
void on_search_result(void* owner, const SearchList* list);

// One datagram that reached the search socket from `from`: logs it and adds
// its address to `list`, notifying the owner of a new one. False when the
// list was full already (the receiver then ends).
bool search_receive_one(SearchList* list, const sockaddr_in& from);

// The host's own IPv4 address as the search would use it; false when no
// interface qualifies.
bool search_host_address(in_addr* out);
