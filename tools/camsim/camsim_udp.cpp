/*
 * Serves video frames over UDP, on one thread, to loopback peers that keep asking for them. Each
 * pass of the thread's loop waits in ppoll until the next burst is due or 5 ms pass, then drains
 * request and stop datagrams, then drops requesters that have been silent too long. It then takes
 * the newest frame from the feed, if there is one, and starts pacing it, and finally sends
 * whatever bursts have come due. Everything below the loop in CamsimUdp belongs to that thread
 * alone; only the requester count is published, through the counters. Destroy closes the socket
 * and frees what the thread uses, so the thread must be stopped and joined before it.
 */
#include "camsim_udp.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "camsim_faults.h"
#include "camsim_loop.h"
#include "camsim_wire.h"
#include "log.h"
#include "platform.h"

using Clock = std::chrono::steady_clock;

namespace {

// A requester whose last request is more than this old is removed by expire_requesters.
constexpr auto REQUEST_TIMEOUT = std::chrono::milliseconds(2000);
// The longest ppoll sleeps, so requests and new feed frames are looked at at least this often.
constexpr auto IDLE_WAIT = std::chrono::milliseconds(5);
// Once this many peers are listed, requests from new peers are ignored.
constexpr size_t MAX_REQUESTERS = 16;
// Asked for as SO_SNDBUF at create; sends that still find the buffer full are retried in
// send_datagram.
constexpr int SEND_BUFFER = 4 * 1024 * 1024;

// One peer, told apart from others by IPv4 address and port only.
struct Requester {
  sockaddr_in addr;
  // Refreshed by every request from this peer and compared against REQUEST_TIMEOUT.
  Clock::time_point last_request;
  // begin_frame sets this for every listed peer; a peer that joins mid-frame stays false and
  // starts with the next frame.
  bool in_frame;  // receives the frame being sent
};

// The frame being paced out: burst b (from 0) is due at start + span * b /
// bursts and holds the packets at places [n * b / bursts, n * (b + 1) / bursts)
// of `order`.
struct Pacing {
  CamsimFrame frame;
  // Template copied for each packet, with only the packet number filled in.
  CamsimUdpHeader header{};
  // Packet numbers in sending order, as camsim_faults_order lays them out.
  std::vector<uint16_t> order;
  // 0 means no frame is being paced; the frame is done once next_burst reaches bursts.
  uint32_t bursts = 0;
  uint32_t next_burst = 0;
  Clock::time_point start;
  Clock::duration span{};
};

}  // namespace

struct CamsimUdp {
  int fd = -1;
  CamsimFaults faults;
  uint32_t fps = 30;
  CamsimNumbering numbering = CAMSIM_NUMBERS_SHARED;
  CamsimFeed* feed = nullptr;
  CamsimCounters* counters = nullptr;
  CamsimLoop loop;

  // The thread's own state.
  CamsimRng rng;
  // A random offset added to the feed clock to form each frame's stamp.
  uint32_t stamp_base = 0;
  std::vector<Requester> requesters;
  Pacing pacing;
  // Counts frames actually begun; it skips 0 when it wraps.
  uint32_t frame_number = 0;
  // The feed index of the last frame taken, handed back to camsim_feed_latest on each pass.
  uint32_t last_index = 0;
  // Limits the too-large warning to one per second.
  Clock::time_point last_skip_message;
  // Set on the first refusal, so the warning about a full list is printed only once.
  bool told_full = false;
  // One packet is built here at a time and reused for every requester.
  uint8_t datagram[CAMSIM_UDP_DATAGRAM_SIZE];
  uint8_t garbage[CAMSIM_GARBAGE_MAX];
};

namespace {

bool same_peer(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

bool is_loopback(const sockaddr_in& addr) { return (ntohl(addr.sin_addr.s_addr) >> 24) == 127; }

// A relaxed store is enough, because the count is only read for the status figures.
void publish_requesters(CamsimUdp* udp) {
  udp->counters->udp_requesters.store(uint32_t(udp->requesters.size()), std::memory_order_relaxed);
}

// A known peer only gets its time refreshed; a new peer is appended with in_frame false.
void on_request(CamsimUdp* udp, const sockaddr_in& from) {
  auto now = Clock::now();
  for (Requester& r : udp->requesters) {
    if (same_peer(r.addr, from)) {
      r.last_request = now;
      return;
    }
  }
  if (udp->requesters.size() >= MAX_REQUESTERS) {
    if (!udp->told_full) LOG_WARN("camsim: already serving %zu requesters, ignoring more\n", MAX_REQUESTERS);
    udp->told_full = true;
    return;
  }
  udp->requesters.push_back(Requester{from, now, false});
  publish_requesters(udp);
}

// Unknown peers leave the list as it was; the count is republished either way.
void on_stop(CamsimUdp* udp, const sockaddr_in& from) {
  std::erase_if(udp->requesters, [&](const Requester& r) { return same_peer(r.addr, from); });
  publish_requesters(udp);
}

// Reads without blocking until recvfrom fails, which ends the loop both when the queue is empty
// and on any error.
void receive_all(CamsimUdp* udp) {
  uint8_t buffer[2048];
  for (;;) {
    sockaddr_in from{};
    socklen_t from_len = sizeof from;
    ssize_t n = recvfrom(udp->fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &from_len);
    if (n < 0) return;
    // Only loopback peers are ever answered.
    if (from_len != sizeof from || from.sin_family != AF_INET || !is_loopback(from)) continue;
    // Only the first four bytes are checked, and datagrams of any other type are ignored.
    if (camsim_wire_is_type(buffer, size_t(n), CAMSIM_TYPE_REQUEST)) {
      on_request(udp, from);
      camsim_count(udp->counters->udp_requests);
    } else if (camsim_wire_is_type(buffer, size_t(n), CAMSIM_TYPE_STOP)) {
      on_stop(udp, from);
      camsim_count(udp->counters->udp_stops);
    }
  }
}

void expire_requesters(CamsimUdp* udp) {
  auto now = Clock::now();
  size_t before = udp->requesters.size();
  std::erase_if(udp->requesters, [&](const Requester& r) { return now - r.last_request > REQUEST_TIMEOUT; });
  if (udp->requesters.size() != before) publish_requesters(udp);
}

// Makes up to three tries; after each EAGAIN it waits up to 5 ms for room, so one call blocks
// about 15 ms at worst. Any other error, or three failures, drops the datagram without a count.
void send_datagram(CamsimUdp* udp, const Requester& to, const uint8_t* data, size_t length) {
  for (int attempt = 0; attempt < 3; attempt++) {
    ssize_t n = sendto(udp->fd, data, length, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to.addr),
                       sizeof to.addr);
    if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return;
    pollfd p{udp->fd, POLLOUT, 0};
    poll(&p, 1, 5);
  }
}

// The datagram is built once, and then each requester in the frame meets the faults on its own: an
// optional garbage datagram first, then loss (nothing sent), then duplication (two copies).
// udp_packets counts copies.
void send_packet(CamsimUdp* udp, uint16_t packet) {
  Pacing& pacing = udp->pacing;
  CamsimUdpHeader header = pacing.header;
  header.packet = packet;
  const std::vector<uint8_t>& data = *pacing.frame.data;
  size_t length = camsim_wire_udp_datagram(header, data.data(), uint32_t(data.size()), udp->datagram);
  for (const Requester& r : udp->requesters) {
    if (!r.in_frame) continue;
    if (camsim_chance(udp->rng, udp->faults.garbage_pct)) {
      size_t garbage = camsim_faults_garbage(udp->rng, pacing.header.frame_number, udp->garbage);
      send_datagram(udp, r, udp->garbage, garbage);
      camsim_count(udp->counters->udp_garbage);
    }
    if (camsim_chance(udp->rng, udp->faults.loss_pct)) continue;
    int copies = camsim_chance(udp->rng, udp->faults.dup_pct) ? 2 : 1;
    for (int i = 0; i < copies; i++) send_datagram(udp, r, udp->datagram, length);
    camsim_count(udp->counters->udp_packets, uint64_t(copies));
  }
}

// Sends every burst whose due time has passed, or all the remaining ones when `all` is set.
// Example with 10 packets and 3 bursts: the places are [0,3), [3,6) and [6,10), since 10*1/3 = 3,
// 10*2/3 = 6 and 10*3/3 = 10.
void send_bursts(CamsimUdp* udp, bool all) {
  Pacing& pacing = udp->pacing;
  auto now = Clock::now();
  size_t count = pacing.order.size();
  while (pacing.next_burst < pacing.bursts) {
    uint32_t b = pacing.next_burst;
    if (!all && now < pacing.start + pacing.span * b / pacing.bursts) return;
    for (size_t at = count * b / pacing.bursts; at < count * (b + 1) / pacing.bursts; at++) {
      send_packet(udp, pacing.order[at]);
    }
    pacing.next_burst++;
    // The frame counts as out only when its last burst has left.
    if (pacing.next_burst == pacing.bursts) camsim_mark_out(udp->counters->udp_last_out, pacing.frame.index);
  }
}

// Empty frames and frames over 1024 packets are counted as skipped and never paced.
bool too_large(CamsimUdp* udp, const CamsimFrame& frame) {
  size_t size = frame.data->size();
  if (size > 0 && size <= CAMSIM_UDP_MAX_FRAME) return false;
  camsim_count(udp->counters->udp_skipped);
  auto now = Clock::now();
  if (now - udp->last_skip_message >= std::chrono::seconds(1)) {
    LOG_WARN("camsim: frame %u of %zu bytes doesn't fit into %zu UDP packets, not sent\n", frame.index, size,
                CAMSIM_UDP_MAX_PACKETS);
    udp->last_skip_message = now;
  }
  return true;
}

void begin_frame(CamsimUdp* udp, CamsimFrame frame, uint32_t number) {
  // Flushes the old frame whole before pacing is reset, so no packets of it are lost.
  send_bursts(udp, true);  // a frame still going out is finished first
  Pacing& pacing = udp->pacing;
  pacing.bursts = pacing.next_burst = 0;
  // With bursts 0, nothing is paced and frame_number stays put for this frame.
  if (udp->requesters.empty() || too_large(udp, frame)) return;

  // After 0xFFFFFFFF the sum wraps to 0, which is replaced by 1.
  udp->frame_number = udp->frame_number + 1 == 0 ? 1 : udp->frame_number + 1;
  for (Requester& r : udp->requesters) r.in_frame = true;
  // udp_frames counts one per requester that receives the frame.
  camsim_count(udp->counters->udp_frames, udp->requesters.size());

  uint32_t packets = camsim_wire_udp_packet_count(uint32_t(frame.data->size()));
  pacing.header = CamsimUdpHeader{};
  pacing.header.format = frame.format;
  pacing.header.frame_number = udp->frame_number;
  pacing.header.frame_index = number;
  pacing.header.width = frame.width;
  pacing.header.height = frame.height;
  pacing.header.stamp = static_cast<int32_t>(udp->stamp_base + camsim_feed_clock_ms(udp->feed));
  camsim_faults_order(udp->rng, packets, udp->faults.reorder_pct, udp->faults.shuffle_pct, &pacing.order);
  pacing.frame = std::move(frame);
  // Spread over three quarters of the frame interval, a burst per millisecond.
  pacing.span = std::chrono::microseconds(750000 / udp->fps);
  auto span_ms = uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(pacing.span).count());
  pacing.bursts = std::clamp<uint32_t>(span_ms, 1, packets);
  pacing.start = Clock::now();
}

void udp_thread(CamsimUdp* udp) {
  pollfd p{udp->fd, POLLIN, 0};
  while (udp->loop.running()) {
    Clock::duration wait = IDLE_WAIT;
    Pacing& pacing = udp->pacing;
    if (pacing.next_burst < pacing.bursts) {
      auto due = pacing.start + pacing.span * pacing.next_burst / pacing.bursts;
      // Overdue bursts clamp to zero, which makes ppoll return at once; far-off ones clamp to
      // IDLE_WAIT.
      wait = std::clamp<Clock::duration>(due - Clock::now(), Clock::duration::zero(), IDLE_WAIT);
    }
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
    // For example, 5 ms becomes {0 s, 5000000 ns}.
    timespec timeout{ns / 1000000000, ns % 1000000000};
    ppoll(&p, 1, &timeout, nullptr);

    // Requests are read before expiry, so a request that just arrived keeps its peer, and both
    // happen before begin_frame, so new peers are counted into this frame.
    receive_all(udp);
    expire_requesters(udp);
    CamsimFrame frame;
    if (camsim_feed_latest(udp->feed, udp->last_index, &frame)) {
      udp->last_index = frame.index;
      uint32_t number = 0;
      // last_index advances even when no number is given, so such a frame is skipped and not tried
      // again.
      if (camsim_feed_number(udp->numbering, false, frame.index, &number)) begin_frame(udp, std::move(frame), number);
    }
    send_bursts(udp, false);
  }
}

}  // namespace

// Binds to port 8030 of options.address; on any failure the socket is closed and null is returned.
CamsimUdp* camsim_udp_create(const CamsimOptions& options, CamsimFeed* feed, CamsimCounters* counters) {
  sockaddr_in addr{};
  if (!platform_make_addr(options.address, CAMSIM_UDP_PORT, &addr)) return nullptr;
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    LOG_ERROR("camsim: can't create a UDP socket: %s\n", std::strerror(errno));
    return nullptr;
  }
  if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    LOG_ERROR("camsim: can't bind UDP %s:%u: %s\n", options.address, CAMSIM_UDP_PORT, std::strerror(errno));
    platform_close(fd);
    return nullptr;
  }
  int bytes = SEND_BUFFER;
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);

  auto* udp = new CamsimUdp;
  udp->fd = fd;
  udp->faults = options.faults;
  udp->fps = options.fps;
  udp->numbering = options.numbering;
  udp->feed = feed;
  udp->counters = counters;
  // Derived only from options.seed, so the same seed gives the same stamp base and random
  // sequence.
  udp->rng.seed(options.seed * 2654435761u + 1);
  udp->stamp_base = udp->rng();
  return udp;
}

bool camsim_udp_start(CamsimUdp* udp) {
  return udp->loop.start("camsim-udp", "the UDP thread", [udp] { udp_thread(udp); });
}

void camsim_udp_stop(CamsimUdp* udp) { udp->loop.stop(); }

void camsim_udp_join(CamsimUdp* udp) { udp->loop.join(); }

void camsim_udp_destroy(CamsimUdp* udp) {
  platform_close(udp->fd);
  // The list goes away with the service, so the published count is reset to 0.
  udp->counters->udp_requesters.store(0, std::memory_order_relaxed);
  delete udp;
}
