// The command channel: its socket and the request/reply exchange.
#include "command_channel.h"

#include <arpa/inet.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "log.h"
#include "platform.h"


std::atomic<uint32_t> command_seq{0};

void command_make_peer(const char* address_text, sockaddr_in* out) {
  *out = sockaddr_in{};
  out->sin_family = AF_INET;
  out->sin_port = htons(COMMAND_PORT);
  out->sin_addr.s_addr = inet_addr(platform_camera_address(address_text));
}

bool CommandChannel::open(const char* address_text) {
  // An open channel is closed first, so that a second opening leaks nothing.
  socket_ = platform_close(socket_);

  // One bounded copy of the caller's text: nothing reads it afterwards.
  char address[COMMAND_ADDRESS_MAX + 1] = {};
  if (address_text != nullptr) std::memcpy(address, address_text, strnlen(address_text, COMMAND_ADDRESS_MAX));
  command_make_peer(address, &peer_);
  peer_len_ = sizeof peer_;

  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_UDP);
  if (fd < 0) {
    LOG_ERROR("创建Socket失败...\n");
    LOG_ERROR("socket init failed...\n");
    return false;
  }
  timeval timeout{0, 500000};
  if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) {
    LOG_ERROR("set recv timeout fail.\n");
    LOG_ERROR("socket init failed...\n");
    platform_close(fd);
    return false;
  }
  socket_ = fd;
  LOG_INFO("socket init success...\n");
  return true;
}

CommandChannel::~CommandChannel() { platform_close(socket_); }

void CommandChannel::close() {
  LOG_INFO("RV_DeinitSocket...\n");
  socket_ = platform_close(socket_);
}

// Replies cannot be told apart by sequence, so whatever an earlier exchange
// left on the socket (the camera answers every copy of a request) is thrown
// away before a new command goes out. Bounded, in case of a flood.
void CommandChannel::drain_stale_replies() {
  uint8_t scratch[COMMAND_REPLY_SIZE];
  for (int i = 0; i < 1024; i++) {
    if (recv(socket_, scratch, sizeof scratch, MSG_DONTWAIT) < 0) return;
  }
}

bool CommandChannel::exchange(uint16_t code, const uint8_t* payload, size_t n, uint32_t attempts,
                              ResolutionList* list) {
  uint8_t request[COMMAND_REQUEST_MAX];
  size_t length = command_build_request(request, command_next_seq(), code, payload, n);
  if (code == COMMAND_GET_RESOLUTION) std::memset(reply_, 0, sizeof reply_);
  if (socket_ < 0) return false;  // every send would fail, without a pause
  drain_stale_replies();

  for (uint32_t attempt = 0; attempt < attempts; attempt++) {
    if (sendto(socket_, request, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&peer_), peer_len_) < 0) {
      continue;
    }
    sockaddr_in from{};
    socklen_t from_len = sizeof from;
    ssize_t got = recvfrom(socket_, reply_, sizeof reply_, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &from_len);
    if (got >= 0) {
      // The sender of whatever is read becomes the destination of later requests.
      peer_ = from;
      peer_len_ = from_len;
      if (command_reply_matches(reply_, size_t(got), code)) {
        if (code != COMMAND_GET_RESOLUTION) return true;
        if (command_parse_resolutions(reply_, size_t(got), list) > 0) return true;
      }
    }
    // The camera sees this pause: it answers each copy of the request.
    platform_sleep_ms(COMMAND_PAUSE_MS);
  }
  return false;
}

namespace {

// The byte length of a NUL-terminated text, counted up to `limit` + 1; 0 for null.
size_t text_length(const char* text, size_t limit) { return text == nullptr ? 0 : strnlen(text, limit + 1); }

}  // namespace

bool CommandChannel::set_ssid(const char* name) {
  size_t n = text_length(name, COMMAND_PAYLOAD_MAX);
  if (n < 1 || n > COMMAND_PAYLOAD_MAX) return false;
  return exchange(COMMAND_SET_SSID, reinterpret_cast<const uint8_t*>(name), n, COMMAND_SSID_ATTEMPTS, nullptr);
}

bool CommandChannel::set_password(const char* password) {
  size_t n = text_length(password, COMMAND_PAYLOAD_MAX);
  if (n < 8 || n > COMMAND_PAYLOAD_MAX) return false;
  return exchange(COMMAND_SET_PASSWORD, reinterpret_cast<const uint8_t*>(password), n, COMMAND_ATTEMPTS, nullptr);
}

bool CommandChannel::clear_password() { return exchange(COMMAND_CLEAR_PASS, nullptr, 0, COMMAND_ATTEMPTS, nullptr); }

bool CommandChannel::reboot() { return exchange(COMMAND_REBOOT, nullptr, 0, COMMAND_ATTEMPTS, nullptr); }

bool CommandChannel::set_resolution(int width, int height) {
  uint8_t payload[COMMAND_RESOLUTION_PAYLOAD];
  command_resolution_payload(width, height, payload);
  return exchange(COMMAND_SET_RESOLUTION, payload, sizeof payload, COMMAND_ATTEMPTS, nullptr);
}

bool CommandChannel::get_resolutions(ResolutionList* list) {
  if (!exchange(COMMAND_GET_RESOLUTION, nullptr, 0, COMMAND_ATTEMPTS, list)) return false;
  for (int k = 0; k < list->count; k++) {
    const ResolutionEntry& e = list->entries[k];
    LOG_INFO("%d width=%d height=%d fps=%d\n", k, e.width, e.height, e.fps);
  }
  return true;
}
