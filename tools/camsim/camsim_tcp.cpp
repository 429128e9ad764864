/*
 * Serves frames over TCP. A listening thread accepts connections and starts one thread per client;
 * each client waits on the feed for newer frames and sends each one whole, with optional random
 * trailing bytes and forced disconnects. Client records live in a std::list owned by the accepting
 * thread, which joins finished ones between polls, so a record's address stays valid while its
 * thread runs. Each client seeds its own generator from the run seed and its accept count. Every
 * wait is bounded by WAIT_MS, so threads see a stop within about that time.
 */
#include "camsim_tcp.h"

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>
#include <list>
#include <mutex>
#include <vector>

#include "camsim_faults.h"
#include "camsim_loop.h"
#include "camsim_wire.h"
#include "log.h"
#include "platform.h"

using Clock = std::chrono::steady_clock;

// One connection being served, on a thread of its own.
struct CamsimTcpClient {
  int fd = -1;
  std::thread thread;
  // Set last by the client thread and read with acquire by reap.
  std::atomic<bool> done{false};
  CamsimRng rng;
  // A per-client buffer reused for every frame.
  std::vector<uint8_t> wire;
};

struct CamsimTcp {
  int listen_fd = -1;
  uint32_t drop_every = 0;
  uint32_t seed = 0;
  CamsimNumbering numbering = CAMSIM_NUMBERS_SHARED;
  CamsimFeed* feed = nullptr;
  CamsimCounters* counters = nullptr;
  CamsimLoop loop;

  // The accepting thread's own: the connections being served.
  std::list<CamsimTcpClient> clients;
  // Counts connections given a thread and is never reset, so each reconnect gets a different seed.
  uint64_t accepted = 0;
  // Guards last_skip_message, which all client threads share.
  std::mutex skip_lock;
  Clock::time_point last_skip_message;
};

namespace {

constexpr int WAIT_MS = 50;
// Connections served at once; a further one is closed at once.
constexpr size_t MAX_CLIENTS = 16;
constexpr uint8_t MARKER_LETTER = 'B';

bool running(const CamsimTcp* tcp) { return tcp->loop.running(); }

// Sends all of `data`, waiting while the reader is slow; false when the peer
// is gone or the camera stops.
bool send_all(CamsimTcp* tcp, int fd, const uint8_t* data, size_t length) {
  while (length > 0) {
    if (!running(tcp)) return false;
    // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE.
    ssize_t n = send(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      data += n;
      length -= size_t(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      pollfd p{fd, POLLOUT, 0};
      // The bounded wait re-checks running() at least every WAIT_MS while the reader is slow.
      poll(&p, 1, WAIT_MS);
    } else {
      return false;
    }
  }
  return true;
}

// True when the peer has closed the connection. What it sends is discarded.
bool peer_gone(int fd) {
  pollfd p{fd, POLLIN, 0};
  // A zero timeout only checks; it never blocks a client thread.
  if (poll(&p, 1, 0) <= 0) return false;
  if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return true;
  uint8_t scratch[1024];
  ssize_t n = recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
  // Reading drains what the peer sent, so the socket doesn't stay readable. Only end of stream or
  // a hard error counts as gone.
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

bool too_large(CamsimTcp* tcp, const CamsimFrame& frame) {
  size_t size = frame.data->size();
  // Empty frames are refused as well as oversized ones.
  if (size > 0 && size <= CAMSIM_TCP_MAX_PAYLOAD) return false;
  camsim_count(tcp->counters->tcp_skipped);
  std::lock_guard hold(tcp->skip_lock);
  auto now = Clock::now();
  // Warnings are limited to one a second, while the counter still counts every skip.
  if (now - tcp->last_skip_message >= std::chrono::seconds(1)) {
    LOG_WARN("camsim: frame %u of %zu bytes is larger than a TCP frame may be (%zu bytes), not sent\n",
                frame.index, size, CAMSIM_TCP_MAX_PAYLOAD);
    tcp->last_skip_message = now;
  }
  return true;
}

// Builds the frame's bytes on the wire in client->wire.
void build_frame(CamsimTcp* tcp, CamsimTcpClient* client, const CamsimFrame& frame, uint32_t number) {
  const std::vector<uint8_t>& data = *frame.data;
  uint8_t trailing[CAMSIM_TCP_MAX_TRAILING];
  size_t count = 0;
  if (frame.jpeg) {
    // Capped so frame and trailer together stay within CAMSIM_TCP_MAX_PAYLOAD; too_large has
    // already ensured data.size() is at most that, so the subtraction can't go below zero.
    count = std::min(size_t(camsim_random(client->rng, 0, CAMSIM_TCP_MAX_TRAILING)), CAMSIM_TCP_MAX_PAYLOAD - data.size());
    for (size_t i = 0; i < count; i++) {
      uint32_t v = camsim_random(client->rng, 0, 0xFD);  // 0x00-0xFE without 'B'
      // Maps 0 to 0xFD onto 0 to 0xFE without 'B': values from 'B' up shift by one, so 0x42
      // becomes 0x43 and 0xFD becomes 0xFE.
      trailing[i] = uint8_t(v >= MARKER_LETTER ? v + 1 : v);
    }
  }
  CamsimTcpHeader header{};
  header.format = frame.format;
  header.frame_index = number;
  header.width = frame.width;
  header.height = frame.height;
  // The stamp is the camera clock when the frame is built, not when the feed made it.
  header.stamp = camsim_feed_clock_ms(tcp->feed);
  client->wire.clear();
  camsim_wire_tcp_frame(header, data.data(), data.size(), trailing, count, &client->wire);
}

void serve(CamsimTcp* tcp, CamsimTcpClient* client) {
  int fd = client->fd;
  uint32_t last_index = 0;
  uint32_t frames = 0;   // whole frames on this connection
  bool cut_next = false;  // the drop fault ends the connection inside the next frame
  while (running(tcp)) {
    CamsimFrame frame;
    if (!camsim_feed_wait(tcp->feed, last_index, WAIT_MS, &frame)) {
      // Each wait without a frame checks whether the peer closed, so an idle connection still
      // ends.
      if (peer_gone(fd)) return;
      continue;
    }
    // Updated before the numbering and size checks so a skipped frame is not offered again.
    last_index = frame.index;
    uint32_t number = 0;
    if (!camsim_feed_number(tcp->numbering, true, frame.index, &number) || too_large(tcp, frame)) continue;
    build_frame(tcp, client, frame, number);
    std::vector<uint8_t>& wire = client->wire;
    if (cut_next) {
      // Between 1 and size - 1 bytes, so the peer always gets a partial frame. The send result
      // doesn't matter because the connection closes next.
      size_t cut = camsim_random(client->rng, 1, uint32_t(wire.size() - 1));
      send_all(tcp, fd, wire.data(), cut);
      camsim_count(tcp->counters->tcp_drops);
      return;
    }
    if (!send_all(tcp, fd, wire.data(), wire.size())) return;
    camsim_count(tcp->counters->tcp_frames);
    camsim_mark_out(tcp->counters->tcp_last_out, frame.index);
    frames++;
    // After every drop_every-th whole frame, the connection either closes at once or is cut inside
    // the next frame, with equal chance.
    if (tcp->drop_every > 0 && frames % tcp->drop_every == 0) {
      if (camsim_chance(client->rng, 50)) {
        cut_next = true;
      } else {
        camsim_count(tcp->counters->tcp_drops);
        return;
      }
    }
  }
}

void client_thread(CamsimTcp* tcp, CamsimTcpClient* client) {
  pthread_setname_np(pthread_self(), "camsim-client");
  serve(tcp, client);
  client->fd = platform_close(client->fd);
  tcp->counters->tcp_clients.fetch_sub(1, std::memory_order_relaxed);
  // Set last, so reap joins a thread only once it has finished with its record.
  client->done.store(true, std::memory_order_release);
}

// Joins and forgets the connections that ended (all of them with `all`,
// after the camera stopped).
void reap(CamsimTcp* tcp, bool all) {
  for (auto it = tcp->clients.begin(); it != tcp->clients.end();) {
    if (all || it->done.load(std::memory_order_acquire)) {
      // With all, running clients are joined too: the camera has stopped, so their loops end
      // within about WAIT_MS.
      it->thread.join();
      it = tcp->clients.erase(it);
    } else {
      ++it;
    }
  }
}

void accept_one(CamsimTcp* tcp) {
  int fd = accept4(tcp->listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return;
  // The limit is checked before any record is made, so a refused connection takes no seed and no
  // counter.
  if (tcp->clients.size() >= MAX_CLIENTS) {
    LOG_WARN("camsim: %zu TCP clients are served already; connection refused\n", MAX_CLIENTS);
    platform_close(fd);
    return;
  }
  CamsimTcpClient& client = tcp->clients.emplace_back();
  client.fd = fd;
  // Mixes the run seed with the accept count, so one seed replays the same faults on the same
  // connection order.
  client.rng.seed(tcp->seed * 2246822519u + 7 + uint32_t(tcp->accepted++) * 40503u);
  camsim_count(tcp->counters->tcp_connections);
  tcp->counters->tcp_clients.fetch_add(1, std::memory_order_relaxed);
  try {
    // Passing &client is valid because std::list never moves its elements and reap erases a record
    // only after its thread is joined.
    client.thread = std::thread(client_thread, tcp, &client);
  } catch (const std::system_error& e) {
    LOG_ERROR("camsim: can't start a TCP client thread: %s\n", e.what());
    platform_close(fd);
    tcp->counters->tcp_clients.fetch_sub(1, std::memory_order_relaxed);
    tcp->clients.pop_back();
  }
}

void tcp_thread(CamsimTcp* tcp) {
  pollfd p{tcp->listen_fd, POLLIN, 0};
  while (running(tcp)) {
    reap(tcp, false);
    // A time-out or an interrupted poll just loops back to reap and re-check running().
    if (poll(&p, 1, WAIT_MS) <= 0) continue;
    accept_one(tcp);
  }
  reap(tcp, true);
}

}  // namespace

CamsimTcp* camsim_tcp_create(const CamsimOptions& options, CamsimFeed* feed, CamsimCounters* counters) {
  sockaddr_in addr{};
  if (!platform_make_addr(options.address, CAMSIM_TCP_PORT, &addr)) return nullptr;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    LOG_ERROR("camsim: can't create a TCP socket: %s\n", std::strerror(errno));
    return nullptr;
  }
  int on = 1;
  // SO_REUSEADDR lets a restarted camera bind the port while old connections sit in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0 ||
      !platform_set_nonblocking(fd)) {
    LOG_ERROR("camsim: can't listen on TCP %s:%u: %s\n", options.address, CAMSIM_TCP_PORT, std::strerror(errno));
    platform_close(fd);
    return nullptr;
  }
  auto* tcp = new CamsimTcp;
  tcp->listen_fd = fd;
  tcp->drop_every = options.faults.tcp_drop_every;
  tcp->feed = feed;
  tcp->counters = counters;
  tcp->seed = options.seed;
  tcp->numbering = options.numbering;
  return tcp;
}

bool camsim_tcp_start(CamsimTcp* tcp) {
  // No wake hook is given: the thread sees the stop through its WAIT_MS poll time-out.
  return tcp->loop.start("camsim-tcp", "the TCP thread", [tcp] { tcp_thread(tcp); });
}

void camsim_tcp_stop(CamsimTcp* tcp) { tcp->loop.stop(); }

void camsim_tcp_join(CamsimTcp* tcp) { tcp->loop.join(); }

void camsim_tcp_destroy(CamsimTcp* tcp) {
  // Call only after join, because the accepting thread polls this socket.
  platform_close(tcp->listen_fd);
  delete tcp;
}
