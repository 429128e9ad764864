// The command channel: one UDP socket to the camera's command service (port
// 50000) and the request/reply exchange every device command makes over it.
// A CommandChannel owns its socket from open() to close() (or destruction);
// the exported RV_ commands (zudared.h) are a thin layer over the library's
// default instance (zudared/shell.h). A channel is used from one thread at a
// time.
//
// The sequence counter is shared with the subnet search and the station
// set-up, which advance it on their own threads.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>

#include "command_wire.h"

// The sequence counter of commands, search probes and station parameters;
// only grows. Several threads advance it.
extern std::atomic<uint32_t> command_seq;

inline constexpr uint32_t COMMAND_ATTEMPTS = 10;
inline constexpr uint32_t COMMAND_SSID_ATTEMPTS = 11;
inline constexpr uint32_t COMMAND_PAUSE_MS = 100;
// The longest address text the channel takes from its caller.
inline constexpr size_t COMMAND_ADDRESS_MAX = 31;

// Adds 1 to command_seq and returns the new value.
inline uint32_t command_next_seq() { return command_seq.fetch_add(1, std::memory_order_relaxed) + 1; }

// Fills `out` with port 50000 at `address_text` (null or empty: the camera's
// default address); text that is no IPv4 address gives 255.255.255.255.
void command_make_peer(const char* address_text, sockaddr_in* out);

class CommandChannel {
 public:
  CommandChannel() = default;
  // Closes the socket without a log line.
  ~CommandChannel();
  CommandChannel(const CommandChannel&) = delete;
  CommandChannel& operator=(const CommandChannel&) = delete;

  // Opens the channel to `address_text` (at most COMMAND_ADDRESS_MAX bytes of
  // it are read; null or empty: the default address), closing an open one
  // first. Logs "socket init success...\n" or the cause and
  // "socket init failed...\n"; on failure nothing stays open.
  bool open(const char* address_text);
  // Closes the socket; logs "RV_DeinitSocket...\n" either way.
  void close();

  bool is_open() const { return socket_ >= 0; }
  const int& socket() const { return socket_; }
  // Where requests go: port 50000 at the camera's address at first; every
  // datagram read on the channel redirects it to that datagram's sender.
  const sockaddr_in& peer() const { return peer_; }

  // One command: advances command_seq and sends the request built from
  // `code` and `payload` up to `attempts` times, 100 ms apart, until a reply
  // with the same code is read. For the resolution list only a reply with at
  // least one entry counts; it is parsed into `list`. True when the camera
  // answered. On a closed channel every send fails at once.
  bool exchange(uint16_t code, const uint8_t* payload, size_t n, uint32_t attempts, ResolutionList* list);

  // The device commands. Each is false when the camera did not answer, and
  // at once, with nothing sent, for a text outside its limits: a name of 1
  // to 64 bytes (sent up to 11 times), a password of 8 to 64 bytes.
  bool set_ssid(const char* name);
  bool set_password(const char* password);
  bool clear_password();
  bool reboot();
  // The width goes first, each as 4 little-endian bytes.
  bool set_resolution(int width, int height);
  // Fills `list` with the camera's resolutions (at least one), each logged.
  bool get_resolutions(ResolutionList* list);

 private:
  void drain_stale_replies();

  int socket_ = -1;
  sockaddr_in peer_{};
  socklen_t peer_len_ = sizeof(sockaddr_in);
  uint8_t reply_[COMMAND_REPLY_SIZE] = {};
};
