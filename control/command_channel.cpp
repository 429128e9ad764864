// The exported commands: open and close the channel, and one request/reply
// exchange per command.
#include "command_channel.h"

#include <arpa/inet.h>
#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform.h"
#include "zudared.h"

int command_socket = -1;
sockaddr_in command_peer{};
socklen_t command_peer_len = sizeof(sockaddr_in);
uint8_t command_reply[COMMAND_REPLY_SIZE];
std::atomic<uint32_t> command_seq{0};

void command_make_peer(const char* address_text, sockaddr_in* out) {
  *out = sockaddr_in{};
  out->sin_family = AF_INET;
  out->sin_port = htons(COMMAND_PORT);
  out->sin_addr.s_addr = inet_addr(platform_camera_address(address_text));
}

namespace {

// Replies cannot be told apart by sequence, so whatever an earlier exchange
// left on the socket (the camera answers every copy of a request) is thrown
// away before a new command goes out. Bounded, in case of a flood.
void drain_stale_replies() {
  uint8_t scratch[COMMAND_REPLY_SIZE];
  for (int i = 0; i < 1024; i++) {
    if (recv(command_socket, scratch, sizeof scratch, MSG_DONTWAIT) < 0) return;
  }
}

// One exchange: sends the request up to `attempts` times until a matching
// reply is read. For the resolution list only a reply with at least one entry
// counts; it is parsed into `list`. True when the camera answered.
bool exchange(uint16_t code, const uint8_t* payload, size_t n, uint32_t attempts, ResolutionList* list) {
  uint8_t request[COMMAND_REQUEST_MAX];
  size_t length = command_build_request(request, command_next_seq(), code, payload, n);
  if (code == COMMAND_GET_RESOLUTION) std::memset(command_reply, 0, sizeof command_reply);
  drain_stale_replies();

  for (uint32_t attempt = 0; attempt < attempts; attempt++) {
    if (sendto(command_socket, request, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&command_peer),
               command_peer_len) < 0) {
      continue;
    }
    sockaddr_in from{};
    socklen_t from_len = sizeof from;
    ssize_t got = recvfrom(command_socket, command_reply, sizeof command_reply, MSG_DONTWAIT,
                           reinterpret_cast<sockaddr*>(&from), &from_len);
    if (got >= 0) {
      // The sender of whatever is read becomes the destination of later requests.
      command_peer = from;
      command_peer_len = from_len;
      if (command_reply_matches(command_reply, size_t(got), code)) {
        if (code != COMMAND_GET_RESOLUTION) return true;
        if (command_parse_resolutions(command_reply, size_t(got), list) > 0) return true;
      }
    }
    platform_sleep_ms(COMMAND_PAUSE_MS);
  }
  return false;
}

// The byte length of a NUL-terminated text, counted up to `limit` + 1; 0 for null.
size_t text_length(const char* text, size_t limit) { return text == nullptr ? 0 : strnlen(text, limit + 1); }

}  // namespace

extern "C" {

int RV_InitSocket(void) {
  // An open channel is closed first, so that a second opening leaks nothing.
  command_socket = platform_close(command_socket);

  command_make_peer(command_ip, &command_peer);
  command_peer_len = sizeof command_peer;

  command_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (command_socket < 0) printf("创建Socket失败...\n");
  if (!platform_set_nonblocking(command_socket)) {
    command_socket = platform_close(command_socket);
    printf("ioctlsocket fail..\n");
    printf("socket init failed...\n");
    return 0;
  }
  timeval timeout{0, 500000};
  if (setsockopt(command_socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) {
    printf("set recv timeout fail.\n");
    printf("socket init failed...\n");
    return 0;
  }
  printf("socket init success...\n");
  return 1;
}

void RV_DeinitSocket(void) {
  printf("RV_DeinitSocket...\n");
  if (command_socket >= 0) command_socket = platform_close(command_socket);
}

int RV_SendSetSSID(const char* name) {
  size_t n = text_length(name, COMMAND_PAYLOAD_MAX);
  if (n < 1 || n > COMMAND_PAYLOAD_MAX) return 0;
  return exchange(COMMAND_SET_SSID, reinterpret_cast<const uint8_t*>(name), n, COMMAND_SSID_ATTEMPTS, nullptr);
}

int RV_SendSetPassword(const char* password) {
  size_t n = text_length(password, COMMAND_PAYLOAD_MAX);
  if (n < 8 || n > COMMAND_PAYLOAD_MAX) return 0;
  return exchange(COMMAND_SET_PASSWORD, reinterpret_cast<const uint8_t*>(password), n, COMMAND_ATTEMPTS, nullptr);
}

int RV_SendClearPass(void) { return exchange(COMMAND_CLEAR_PASS, nullptr, 0, COMMAND_ATTEMPTS, nullptr); }

int RV_SendReboot(void) { return exchange(COMMAND_REBOOT, nullptr, 0, COMMAND_ATTEMPTS, nullptr); }

int RV_SendSetResolution(int width, int height) {
  uint8_t payload[COMMAND_RESOLUTION_PAYLOAD];
  command_resolution_payload(width, height, payload);
  return exchange(COMMAND_SET_RESOLUTION, payload, sizeof payload, COMMAND_ATTEMPTS, nullptr);
}

ResolutionList* RV_SendGetResolution(void) {
  ResolutionList parsed;
  if (!exchange(COMMAND_GET_RESOLUTION, nullptr, 0, COMMAND_ATTEMPTS, &parsed)) return nullptr;
  auto* list = static_cast<ResolutionList*>(std::malloc(sizeof(ResolutionList)));
  if (list == nullptr) return nullptr;
  *list = parsed;
  for (int k = 0; k < list->count; k++) {
    const ResolutionEntry& e = list->entries[k];
    printf("%d width=%d height=%d fps=%d\n", k, e.width, e.height, e.fps);
  }
  return list;
}

}  // extern "C"
