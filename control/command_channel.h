// The command channel's state, shared by the exported commands (zudared.h)
// and, for the sequence counter, by the subnet search and the station set-up.
// The channel itself is used from one thread at a time.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>

#include "command_wire.h"

// The channel's UDP socket; -1 while the channel is closed.
extern int command_socket;
// Where requests go: the camera's port 50000 at first; every datagram read on
// the channel as an answer redirects it to that datagram's sender.
extern sockaddr_in command_peer;
extern socklen_t command_peer_len;
// Receives each reply.
extern uint8_t command_reply[COMMAND_REPLY_SIZE];
// The sequence counter of commands, search probes and station parameters;
// only grows. Several threads advance it.
extern std::atomic<uint32_t> command_seq;

inline constexpr uint32_t COMMAND_ATTEMPTS = 10;
inline constexpr uint32_t COMMAND_SSID_ATTEMPTS = 11;
inline constexpr uint32_t COMMAND_PAUSE_MS = 100;

// Adds 1 to command_seq and returns the new value.
inline uint32_t command_next_seq() { return command_seq.fetch_add(1, std::memory_order_relaxed) + 1; }

// Fills `out` with port 50000 at `address_text` (null or empty: the camera's
// default address); text that is no IPv4 address gives 255.255.255.255.
void command_make_peer(const char* address_text, sockaddr_in* out);
