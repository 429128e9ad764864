#include "device_search.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstdio>
#include <system_error>
#include <thread>

#include "command_channel.h"
#include "platform.h"

SearchList search_list{};
std::atomic<uint32_t> search_running{0};

namespace {

constexpr uint32_t PROBE_PAUSE_MS = 10;
constexpr uint32_t SWEEP_PAUSE_MS = 100;
constexpr uint32_t RECEIVE_PAUSE_MS = 10;
constexpr int SWEEP_SIZE = 256;

// The threads of the running (or last) search and their socket. Joined at
// the latest when the program ends, so that no thread outlives the globals.
struct SearchThreads {
  std::thread sender;
  std::thread receiver;
  int socket = -1;

  ~SearchThreads() {
    search_running.store(0, std::memory_order_relaxed);
    if (sender.joinable()) sender.join();
    if (receiver.joinable()) receiver.join();
    socket = platform_close(socket);
  }
};

SearchThreads threads;

bool running() { return search_running.load(std::memory_order_relaxed) == 1; }

void search_sender(int fd, in_addr base) {
  uint8_t probe[SEARCH_PROBE_SIZE];
  search_build_probe(probe, command_seq.load(std::memory_order_relaxed));
  while (running()) {
    // The flag is looked at before every probe, so that a stop needs no
    // sweep to finish.
    for (int i = 0; i < SWEEP_SIZE && running(); i++) {
      sockaddr_in to = search_probe_address(base, uint8_t(i));
      sendto(fd, probe, sizeof probe, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
      search_build_probe(probe, command_next_seq());
      platform_sleep_ms(PROBE_PAUSE_MS);
    }
    if (!running()) break;
    printf("try 0~255 again.....\n");
    platform_sleep_ms(SWEEP_PAUSE_MS);
  }
}

void search_receiver(int fd) {
  uint8_t buffer[COMMAND_REPLY_SIZE];
  while (running()) {
    sockaddr_in from{};
    socklen_t from_len = sizeof from;
    ssize_t got = recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &from_len);
    if (got >= 0 && from.sin_family == AF_INET && !search_receive_one(&search_list, from)) return;
    platform_sleep_ms(RECEIVE_PAUSE_MS);
  }
}

bool start_thread(std::thread* thread, auto entry, auto... args) {
  try {
    *thread = std::thread(entry, args...);
  } catch (const std::system_error& e) {
    printf("can't start a search thread: %s\n", e.what());
    return false;
  }
  return true;
}

}  // namespace

int open_search_socket() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) {
    printf("创建Socket失败...\n");
    return -1;
  }
  if (!platform_set_nonblocking(fd)) {
    platform_close(fd);
    printf("ioctlsocket fail..\n");
    return -1;
  }
  timeval timeout{0, 500000};
  if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) {
    platform_close(fd);
    printf("set recv timeout fail.\n");
    return -1;
  }
  printf("Open socket success.\n");
  return fd;
}

bool search_host_address(in_addr* out) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool found = search_pick_host_address(list, out);
  freeifaddrs(list);
  return found;
}

bool start_search(const char* base_text, void* owner, SearchNotify notify) {
  in_addr base{};
  if (base_text != nullptr && base_text[0] != '\0') {
    if (inet_pton(AF_INET, base_text, &base) != 1) {
      printf("bad search address %s\n", base_text);
      return false;
    }
  } else if (!search_host_address(&base)) {
    base.s_addr = INADDR_NONE;
  }
  // One search at a time: a second pair of threads would share the list.
  if (threads.sender.joinable() || threads.receiver.joinable()) stop_search();

  threads.socket = open_search_socket();
  search_list = SearchList{};
  search_running.store(1, std::memory_order_relaxed);
  search_list.owner = owner;
  search_list.notify = notify != nullptr ? notify : on_search_result;
  if (!start_thread(&threads.sender, search_sender, threads.socket, base) ||
      !start_thread(&threads.receiver, search_receiver, threads.socket)) {
    stop_search();
    return false;
  }
  printf("Start searching thread ....\n");
  return true;
}

void stop_search() {
  search_running.store(0, std::memory_order_relaxed);
  if (threads.sender.joinable()) threads.sender.join();
  if (threads.receiver.joinable()) threads.receiver.join();
  // Closed only when neither thread can use it any more.
  threads.socket = platform_close(threads.socket);
  printf("Stop searching thread ....\n");
}

void on_search_result(void*, const SearchList* list) {
  for (int32_t i = 0; i < list->count; i++) {
    printf("recv msg, IP %s\n", search_address_text(list->addresses[i]).text);
  }
}

bool search_receive_one(SearchList* list, const sockaddr_in& from) {
  printf("recv msg, IP %s\n", search_address_text(from).text);
  SearchAdd added = search_list_add(list, from);
  if (added == SEARCH_FULL) return false;
  if (added == SEARCH_ADDED && list->notify != nullptr) list->notify(list->owner, list);
  return true;
}
