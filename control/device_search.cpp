/*
 * Runs the subnet search on two threads that share one non-blocking UDP socket. The sender walks
 * the 256 addresses of a /24 network with probes. The receiver drains every datagram that arrives
 * and passes its source address to search_receive_one. An eventfd that both threads poll carries
 * the stop: shut_down writes it once, joins both threads and only then closes the descriptors. The
 * free functions at the end forward to one function-local instance.
 */
#include "device_search.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "command_channel.h"
#include "log.h"
#include "platform.h"

namespace {

// The pauses the cameras see: between two probes and between two sweeps.
constexpr int PROBE_PAUSE_MS = 10;
constexpr int SWEEP_PAUSE_MS = 100;
constexpr int SWEEP_SIZE = 256;

// std::thread's constructor throws std::system_error when no thread can be made; that becomes a
// false result, with the reason logged and put into `why`.
bool start_thread(std::thread* thread, std::string* why, auto entry) {
  try {
    *thread = std::thread(entry);
  } catch (const std::system_error& e) {
    LOG_ERROR("can't start a search thread: %s\n", e.what());
    if (why != nullptr) *why = std::string("can't start a search thread: ") + e.what();
    return false;
  }
  return true;
}

void set_why(std::string* why, const char* what, int error) {
  if (why != nullptr) *why = std::string(what) + ": " + std::strerror(error);
}

}  // namespace

int open_search_socket(std::string* why) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_UDP);
  if (fd < 0) {
    set_why(why, "can't open the search socket", errno);
    LOG_ERROR("创建Socket失败...\n");
    return -1;
  }
  timeval timeout{0, 500000};
  if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) {
    set_why(why, "can't set the search socket's time-out", errno);
    platform_close(fd);
    LOG_ERROR("set recv timeout fail.\n");
    return -1;
  }
  LOG_INFO("Open socket success.\n");
  return fd;
}

DeviceSearch::~DeviceSearch() { shut_down(); }

bool DeviceSearch::start(in_addr base, void* owner, SearchNotify notify, std::string* why) {
  // One search at a time: a second pair of threads would share the list.
  if (running() || sender_.joinable() || receiver_.joinable()) stop();

  // The list is cleared and a new generation begins even when the start
  // fails, so nothing of the last search is taken for this one's.
  list_ = SearchList{};
  found_.store(0, std::memory_order_relaxed);
  // Pre-increment: the first search gets generation 1, the next 2, and failed starts count too.
  list_.generation = ++generation_;
  list_.owner = owner;
  list_.notify = notify;

  socket_ = open_search_socket(why);
  if (socket_ < 0) return false;
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) {
    set_why(why, "can't make the search's wake-up descriptor", errno);
    LOG_ERROR("eventfd: %s\n", std::strerror(errno));
    socket_ = platform_close(socket_);
    return false;
  }
  // Set before the threads exist, so running() covers their whole life. The threads never read it;
  // only the wake-up ends them.
  running_.store(true, std::memory_order_relaxed);
  // The receiver is tried only when the sender started. On either failure, shut_down joins
  // whichever thread exists and closes both descriptors.
  if (!start_thread(&sender_, why, [this, base] { send_sweeps(base); }) ||
      !start_thread(&receiver_, why, [this] { receive_answers(); })) {
    shut_down();
    return false;
  }
  LOG_INFO("Start searching thread ....\n");
  return true;
}

void DeviceSearch::stop() {
  shut_down();
  LOG_INFO("Stop searching thread ....\n");
}

// Teardown in the reverse order of start: wake, join the receiver and the
// sender, close the descriptors.
void DeviceSearch::shut_down() {
  running_.store(false, std::memory_order_relaxed);
  if (wake_ >= 0) {
    uint64_t one = 1;
    // Stays readable: both threads see it.
    if (write(wake_, &one, sizeof one) < 0) LOG_ERROR("can't wake the search threads: %s\n", std::strerror(errno));
  }
  if (receiver_.joinable()) receiver_.join();
  if (sender_.joinable()) sender_.join();
  socket_ = platform_close(socket_);
  wake_ = platform_close(wake_);
}

bool DeviceSearch::woken(int ms) const {
  pollfd p{wake_, POLLIN, 0};
  int n;
  do {
    n = poll(&p, 1, ms);
  } while (n < 0 && errno == EINTR);
  return n != 0;  // woken, or a descriptor that can't be waited on: end either way
}

void DeviceSearch::send_sweeps(in_addr base) {
  uint8_t probe[SEARCH_PROBE_SIZE];
  // The first probe carries command_seq's current value without advancing it. Each later probe is
  // rebuilt right after a send with command_next_seq().
  search_build_probe(probe, command_seq.load(std::memory_order_relaxed));
  for (;;) {
    for (int i = 0; i < SWEEP_SIZE; i++) {
      sockaddr_in to = search_probe_address(base, uint8_t(i));
      // A probe that can't be sent is left out; the next sweep tries again.
      sendto(socket_, probe, sizeof probe, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
      search_build_probe(probe, command_next_seq());
      // A wake-up ends the 10 ms pause at once, so stop() never waits out a sweep.
      if (woken(PROBE_PAUSE_MS)) return;
    }
    LOG_DEBUG("try 0~255 again.....\n");
    if (woken(SWEEP_PAUSE_MS)) return;
  }
}

void DeviceSearch::receive_answers() {
  uint8_t buffer[COMMAND_REPLY_SIZE];
  pollfd fds[2] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
  for (;;) {
    // There is no time-out: the receiver sleeps until a datagram or the wake-up. A poll error
    // other than EINTR ends the receiver while the sender keeps sweeping.
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      LOG_ERROR("search: poll: %s\n", std::strerror(errno));
      return;
    }
    // The wake-up is tested before the socket, so a stop ends the receiver even while datagrams
    // are still queued.
    if (fds[1].revents != 0) return;
    // Everything that arrived, then wait again.
    for (;;) {
      sockaddr_in from{};
      socklen_t from_len = sizeof from;
      ssize_t got =
          recvfrom(socket_, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &from_len);
      // MSG_DONTWAIT ends the drain with a failed read once the queue is empty, instead of
      // blocking.
      if (got < 0) break;
      if (from.sin_family != AF_INET) continue;
      if (!search_receive_one(&list_, from)) return;
      // The release store comes after the notification has returned and pairs with the acquire in
      // found_count().
      found_.store(list_.count, std::memory_order_release);
    }
  }
}

// ---- The process-wide search --------------------------------------------

namespace {

// Built on first use; its destructor at program exit stops and joins a search that is still
// running.
DeviceSearch& instance() {
  static DeviceSearch search;
  return search;
}

}  // namespace

bool search_host_address(in_addr* out) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool found = search_pick_host_address(list, out);
  freeifaddrs(list);
  return found;
}

bool start_search(const char* base_text, void* owner, SearchNotify notify, std::string* why) {
  in_addr base{};
  if (base_text != nullptr && base_text[0] != '\0') {
    if (inet_pton(AF_INET, base_text, &base) != 1) {
      LOG_ERROR("bad search address %s\n", base_text);
      if (why != nullptr) *why = "the network must be an IPv4 address";
      return false;
    }
  } else if (!search_host_address(&base)) {
    base.s_addr = INADDR_NONE;
  }
  return instance().start(base, owner, notify != nullptr ? notify : on_search_result, why);
}

void stop_search() { instance().stop(); }

bool search_is_running() { return instance().running(); }

const SearchList& search_found() { return instance().list(); }

int32_t search_found_count() { return instance().found_count(); }

// Called once per new address, and each call logs the whole list, so three addresses give 1 + 2 +
// 3 = 6 lines.
void on_search_result(void*, const SearchList* list) {
  for (int32_t i = 0; i < list->count; i++) {
    LOG_DEBUG("recv msg, IP %s\n", search_address_text(list->addresses[i]).text);
  }
}

bool search_receive_one(SearchList* list, const sockaddr_in& from) {
  LOG_DEBUG("recv msg, IP %s\n", search_address_text(from).text);
  SearchAdd added = search_list_add(list, from);
  // search_list_add tests fullness before duplicates. Once 32 addresses are held, any further
  // datagram, even from a known camera, ends the receiver.
  if (added == SEARCH_FULL) return false;
  if (added == SEARCH_ADDED && list->notify != nullptr) list->notify(list->owner, list);
  return true;
}
