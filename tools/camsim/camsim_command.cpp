/*
 * Runs the camera's UDP command service on its own thread. One socket is bound at create, and a
 * loop polls it, reads every waiting datagram and dispatches it as a SETCMD request, a search
 * probe or station parameters. Each answer goes out at once, later or not at all, as the faults
 * say. An answer that announces a reboot sets reboot_due; the thread then takes the video down
 * through the hooks, waits, throws away what arrived meanwhile and brings the video back. The
 * device state sits under a mutex for readers on other threads, while the pending answers and
 * reboot_due belong to the thread alone; join waits for the thread, which runs until stop, and
 * destroy must come after join.
 */
#include "camsim_command.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "camsim_loop.h"
#include "log.h"
#include "platform.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t READ_SIZE = 2048;
// Request header: "SETCMD" (6 bytes), sequence (4), code (2) and payload length (2), so the
// payload starts at byte 14.
constexpr size_t REQUEST_HEADER = 14;
constexpr size_t HEADER_24 = 24;
constexpr size_t FIELD = 32;
// Station datagram: the 24-byte header, one byte the code does not read, then the network name and
// password in 32-byte fields, 24 + 1 + 64 = 89 bytes.
constexpr size_t STATION_SIZE = HEADER_24 + 1 + 2 * FIELD;
constexpr uint16_t TYPE_PROBE = 0x1002;
constexpr uint16_t TYPE_PROBE_ANSWER = 0x1003;
constexpr uint16_t TYPE_STATION = 0x1010;
constexpr uint16_t MIN_SIDE = 16;
constexpr uint16_t MAX_SIDE = 4096;
// The longest poll wait when nothing is pending, so a stop is noticed within about this long.
constexpr auto IDLE_WAIT = std::chrono::milliseconds(5);

// An answer that goes out later (the late-answer fault).
struct Pending {
  Clock::time_point due;
  sockaddr_in to;
  std::vector<uint8_t> bytes;
  // Set on the answer to a reboot request: sending it starts the reboot.
  bool reboot_after;
};

}  // namespace

struct CamsimCommand {
  int fd = -1;
  CamsimFaults faults;
  uint32_t reboot_ms = 0;
  CamsimVideoHooks hooks{};
  CamsimLoop loop;

  mutable std::mutex lock;  // guards `device`, which other threads read
  CamsimDevice device;

  // The thread's own state.
  std::vector<Pending> pending;
  // Set once a reboot answer has been sent or swallowed; receive_all and send_due stop at once,
  // and the thread reboots before its next poll.
  bool reboot_due = false;
};

namespace {

bool running(const CamsimCommand* c) { return c->loop.running(); }

bool is_loopback(const sockaddr_in& addr) { return (ntohl(addr.sin_addr.s_addr) >> 24) == 127; }

void send_to(CamsimCommand* c, const sockaddr_in& to, const std::vector<uint8_t>& bytes) {
  sendto(c->fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
         sizeof to);
}

// Sends an answer now, later or never, as the faults say. A reboot follows
// the answer that announces it (at once when the camera answers nothing).
void deliver(CamsimCommand* c, const sockaddr_in& to, std::vector<uint8_t> bytes, bool reboot_after) {
  // Silent: nothing is sent, yet a reboot request still reboots the camera.
  if (c->faults.command_silent) {
    c->reboot_due = c->reboot_due || reboot_after;
    return;
  }
  if (c->faults.command_late_ms == 0) {
    send_to(c, to, bytes);
    c->reboot_due = c->reboot_due || reboot_after;
    return;
  }
  // Late: the answer waits in pending, and its reboot, if any, starts only when send_due sends it.
  auto due = Clock::now() + std::chrono::milliseconds(c->faults.command_late_ms);
  c->pending.push_back(Pending{due, to, std::move(bytes), reboot_after});
}

// Layout: "RETCMD", sequence at 6, code at 10, status at 12, payload length at 13, payload from
// 15; a code-9 answer with four entries is 15 + 21 = 36 bytes.
std::vector<uint8_t> reply(uint32_t sequence, uint16_t code, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out(15 + payload.size());
  std::memcpy(out.data(), "RETCMD", 6);
  platform_put_le32(out.data() + 6, sequence);
  platform_put_le16(out.data() + 10, code);
  out[12] = 0;  // status: done
  platform_put_le16(out.data() + 13, uint16_t(payload.size()));
  std::copy(payload.begin(), payload.end(), out.begin() + 15);
  return out;
}

// Bytes 0x99 0x99, type at 2, sequence at 4, payload length at 12, all other header bytes zero;
// the payload follows at 24, zeroed for the caller to fill.
std::vector<uint8_t> header_24(uint16_t type, uint32_t sequence, uint32_t payload_length) {
  std::vector<uint8_t> out(HEADER_24 + payload_length);
  out[0] = out[1] = 0x99;
  platform_put_le16(out.data() + 2, type);
  platform_put_le32(out.data() + 4, sequence);
  platform_put_le32(out.data() + 12, payload_length);
  return out;
}

// A count byte, then five bytes per size (width, height, frame rate): four sizes make 1 + 20 = 21
// bytes, and the empty-list fault leaves a single zero byte.
std::vector<uint8_t> resolution_list(bool empty) {
  constexpr size_t ENTRY = 5;
  size_t count = empty ? 0 : std::size(CAMSIM_RESOLUTIONS);
  std::vector<uint8_t> payload(1 + count * ENTRY, 0);
  payload[0] = uint8_t(count);
  for (size_t i = 0; i < count; i++) {
    const CamsimResolution& r = CAMSIM_RESOLUTIONS[i];
    uint8_t* entry = payload.data() + 1 + i * ENTRY;
    platform_put_le16(entry, r.width);
    platform_put_le16(entry + 2, r.height);
    entry[4] = r.fps;
  }
  return payload;
}

// Reads a 32-byte field up to its first zero byte, or all 32 bytes when there is none.
std::string field_text(const uint8_t* field) {
  return std::string(reinterpret_cast<const char*>(field), strnlen(reinterpret_cast<const char*>(field), FIELD));
}

// Takes the video down and brings it up again at `width` x `height`.
void resize(CamsimCommand* c, uint16_t width, uint16_t height) {
  // Called from on_request after the device lock is released, so readers of the device state are
  // not held up while the video restarts.
  c->hooks.down(c->hooks.context);
  c->hooks.up(c->hooks.context, width, height);
}

void on_request(CamsimCommand* c, const uint8_t* data, size_t length, const sockaddr_in& from) {
  // The header fields are read and counted before the length check, so even a request whose
  // payload runs past the datagram counts in requests and last_code.
  uint32_t sequence = platform_le32(data + 6);
  uint16_t code = platform_le16(data + 10);
  size_t n = platform_le16(data + 12);
  const uint8_t* payload = data + REQUEST_HEADER;
  {
    std::lock_guard<std::mutex> hold(c->lock);
    c->device.requests++;
    c->device.last_code = code;
    c->device.last_sequence = sequence;
  }
  // Example: a 20-byte datagram declaring a 7-byte payload needs 14 + 7 = 21 bytes and goes
  // unanswered.
  if (REQUEST_HEADER + n > length) return;

  std::vector<uint8_t> answer_payload;
  bool reboot = false;
  bool resized = false;
  uint16_t width = 0, height = 0;
  {
    std::lock_guard<std::mutex> hold(c->lock);
    CamsimDevice& d = c->device;
    switch (code) {
      case 1:
        // An out-of-range payload returns before replies is counted and gets no answer.
        if (n < 1 || n > FIELD) return;
        d.name.assign(reinterpret_cast<const char*>(payload), n);
        break;
      case 2:
        if (n < 8 || n > FIELD) return;
        d.password.assign(reinterpret_cast<const char*>(payload), n);
        break;
      case 3:
        d.password.clear();
        break;
      case 4:
        reboot = true;
        break;
      case 8:
        // Width, height and a frame-rate byte are required; the rate is never read.
        if (n < 5) return;
        width = platform_le16(payload);
        height = platform_le16(payload + 2);
        if (width < MIN_SIDE || width > MAX_SIDE || height < MIN_SIDE || height > MAX_SIDE) return;
        // Copies of the request change nothing more.
        resized = width != d.width || height != d.height;
        d.width = width;
        d.height = height;
        break;
      case 9:
        answer_payload = resolution_list(c->faults.command_empty_list);
        break;
      default:
        return;
    }
    if (!c->faults.command_silent) d.replies++;
  }
  // With the wrong-code fault, code 8 is answered with code 9.
  uint16_t answer_code = c->faults.command_wrong_code ? uint16_t(code + 1) : code;
  deliver(c, from, reply(sequence, answer_code, answer_payload), reboot);
  // The answer is sent or queued before the video goes down.
  if (resized) resize(c, width, height);
}

void on_probe(CamsimCommand* c, const uint8_t* data, const sockaddr_in& from) {
  // The answer carries the probe's sequence; the name is copied into the zeroed 32-byte field, cut
  // at 32 bytes, so a shorter name is followed by zero bytes.
  std::vector<uint8_t> answer = header_24(TYPE_PROBE_ANSWER, platform_le32(data + 4), FIELD);
  {
    std::lock_guard<std::mutex> hold(c->lock);
    c->device.probes++;
    std::memcpy(answer.data() + HEADER_24, c->device.name.data(), std::min(c->device.name.size(), FIELD));
  }
  deliver(c, from, std::move(answer), false);
}

void on_station(CamsimCommand* c, const uint8_t* data, const sockaddr_in& from) {
  {
    std::lock_guard<std::mutex> hold(c->lock);
    c->device.station_params++;
    // on_datagram has checked that the datagram holds 89 bytes, so both fields lie inside it.
    c->device.station_name = field_text(data + HEADER_24 + 1);
    c->device.station_password = field_text(data + HEADER_24 + 1 + FIELD);
    // Counted unless the silent fault is on, as replies is in on_request.
    if (!c->faults.command_silent) c->device.station_acks++;
  }
  uint16_t type = c->faults.command_wrong_code ? uint16_t(TYPE_STATION + 1) : TYPE_STATION;
  deliver(c, from, header_24(type, platform_le32(data + 4), 0), false);
}

void on_datagram(CamsimCommand* c, const uint8_t* data, size_t length, const sockaddr_in& from) {
  // SETCMD is tested first and needs only its 14-byte header; everything else must carry the
  // 24-byte header starting 99 99.
  if (length >= REQUEST_HEADER && std::memcmp(data, "SETCMD", 6) == 0) {
    on_request(c, data, length, from);
    return;
  }
  if (length < HEADER_24 || data[0] != 0x99 || data[1] != 0x99) return;
  uint16_t type = platform_le16(data + 2);
  if (type == TYPE_PROBE) {
    on_probe(c, data, from);
  } else if (type == TYPE_STATION && length >= STATION_SIZE) {
    on_station(c, data, from);
  }
}

void receive_all(CamsimCommand* c) {
  uint8_t buffer[READ_SIZE];
  // Reading stops once a reboot is due; datagrams still queued are then thrown away by reboot.
  while (!c->reboot_due) {
    sockaddr_in from{};
    socklen_t from_len = sizeof from;
    ssize_t n = recvfrom(c->fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &from_len);
    // Any failure, including an empty queue on this non-blocking read, ends the drain until the
    // next poll.
    if (n < 0) return;
    if (from_len != sizeof from || from.sin_family != AF_INET || !is_loopback(from)) continue;
    on_datagram(c, buffer, size_t(n), from);
  }
}

void send_due(CamsimCommand* c) {
  auto now = Clock::now();
  // Each round sends the earliest-due answer, until one is not due yet or a sent one starts a
  // reboot; answers still queued then are cleared by reboot.
  while (!c->pending.empty() && !c->reboot_due) {
    auto first = std::min_element(c->pending.begin(), c->pending.end(),
                                  [](const Pending& a, const Pending& b) { return a.due < b.due; });
    if (first->due > now) return;
    send_to(c, first->to, first->bytes);
    // Plain assignment is enough, since the loop only runs while reboot_due is false.
    c->reboot_due = first->reboot_after;
    c->pending.erase(first);
  }
}

// The camera goes away: no video, and whatever reaches port 50000 meanwhile
// is lost, as it would be on a camera that restarts.
void reboot(CamsimCommand* c) {
  uint16_t width, height;
  {
    std::lock_guard<std::mutex> hold(c->lock);
    c->device.reboots++;
    c->device.rebooting = true;
    width = c->device.width;
    height = c->device.height;
  }
  c->hooks.down(c->hooks.context);
  // Waits in 10 ms steps so a stop cuts the reboot short, then drains the socket without answering
  // anything.
  auto back = Clock::now() + std::chrono::milliseconds(c->reboot_ms);
  while (running(c) && Clock::now() < back) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  uint8_t scratch[READ_SIZE];
  while (recv(c->fd, scratch, sizeof scratch, MSG_DONTWAIT) >= 0) {
  }
  // Answers queued before the reboot are lost with it.
  c->pending.clear();
  c->reboot_due = false;
  // When stopped during the reboot, the video is not brought back.
  if (running(c)) c->hooks.up(c->hooks.context, width, height);
  std::lock_guard<std::mutex> hold(c->lock);
  c->device.rebooting = false;
}

void command_thread(CamsimCommand* c) {
  pollfd p{c->fd, POLLIN, 0};
  while (running(c)) {
    Clock::duration wait = IDLE_WAIT;
    // The wait is no longer than the time until the nearest pending answer; an overdue one gives a
    // negative wait, clamped to 0 below.
    for (const Pending& pending : c->pending) wait = std::min<Clock::duration>(wait, pending.due - Clock::now());
    // Truncated to whole milliseconds: an answer due in 2.7 ms gives a 2 ms poll, then 0 ms polls
    // until it is due.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
    poll(&p, 1, int(std::max<int64_t>(ms, 0)));
    receive_all(c);
    send_due(c);
    if (c->reboot_due) reboot(c);
  }
}

}  // namespace

CamsimCommand* camsim_command_create(const CamsimOptions& options, const CamsimVideoHooks& hooks) {
  sockaddr_in addr{};
  if (!platform_make_addr(options.address, CAMSIM_COMMAND_PORT, &addr)) return nullptr;
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    LOG_ERROR("camsim: can't create a UDP socket: %s\n", std::strerror(errno));
    return nullptr;
  }
  if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    LOG_ERROR("camsim: can't bind UDP %s:%u: %s\n", options.address, CAMSIM_COMMAND_PORT, std::strerror(errno));
    platform_close(fd);
    return nullptr;
  }
  auto* c = new CamsimCommand;
  c->fd = fd;
  c->faults = options.faults;
  c->reboot_ms = options.reboot_ms;
  c->hooks = hooks;
  // Null texts become empty names.
  c->device.name = options.ssid != nullptr ? options.ssid : "";
  c->device.password = options.password != nullptr ? options.password : "";
  bool raw = options.content == CAMSIM_CONTENT_RAW;
  // Raw content is always 320x240, so the device starts with that size whatever the options say.
  c->device.width = raw ? 320 : options.width;
  c->device.height = raw ? 240 : options.height;
  return c;
}

bool camsim_command_start(CamsimCommand* command) {
  return command->loop.start("camsim-command", "the command thread", [command] { command_thread(command); });
}

void camsim_command_stop(CamsimCommand* command) { command->loop.stop(); }

void camsim_command_join(CamsimCommand* command) { command->loop.join(); }

// Call only after join, because the thread uses the socket and this struct until it ends.
void camsim_command_destroy(CamsimCommand* command) {
  platform_close(command->fd);
  delete command;
}

CamsimDevice camsim_command_device(const CamsimCommand* command) {
  std::lock_guard<std::mutex> hold(command->lock);
  // Returns a copy taken under the lock, so it stays consistent while the thread goes on changing
  // the state.
  return command->device;
}
