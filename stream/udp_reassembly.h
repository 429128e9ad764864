// Reassembly of the camera's UDP video: each datagram's packet goes to its
// place in one of two assembly slots; a complete frame has its inverted byte
// restored and is handed to the reassembly's sink. No sockets and no queue
// here: the receive thread feeds it and decides where frames go.
#pragma once

#include <cstddef>
#include <cstdint>

struct StreamContext;

// The 24-byte datagrams we send to the camera.
inline constexpr uint16_t UDP_MSG_VIDEO_REQUEST = 1;
inline constexpr uint16_t UDP_MSG_VIDEO_STOP = 2;
inline constexpr uint16_t UDP_MSG_VIDEO_DATA = 3;
inline constexpr size_t UDP_REQUEST_SIZE = 24;

// Video datagrams: a 51-byte header, then at most 1,390 bytes of payload.
inline constexpr size_t UDP_DATAGRAM_MAX = 1590;
inline constexpr size_t UDP_HEADER_SIZE = 51;
inline constexpr uint32_t UDP_PACKET_PAYLOAD = 1390;
inline constexpr uint32_t UDP_MAX_PACKETS = 1024;

// An assembly slot: a 1,036-byte header (format, frame number, frame size,
// received count, in-use flag, one received flag per packet); its frame's
// data is assembled in the frame that will be queued, of at most
// UDP_MAX_FRAME_SIZE bytes.
inline constexpr size_t UDP_SLOT_SIZE = 1536000;
inline constexpr size_t UDP_SLOT_DATA = 1036;
inline constexpr uint32_t UDP_MAX_FRAME_SIZE = UDP_SLOT_SIZE - UDP_SLOT_DATA;

struct StreamFrame;

// Where completed frames go. `take` owns the frame from the call on; it
// returns false when the frame found no place, which leaves the completed
// slot as it is (its later datagrams count as repeats). `second_slot` says
// which of the two slots assembled it.
struct UdpFrameSink {
  bool (*take)(void* user, StreamFrame* frame, bool second_slot) = nullptr;
  void* user = nullptr;
};

struct UdpReassembly {
  UdpFrameSink sink;  // set before the first datagram; none: frames are freed
  uint8_t* slot_a;  // the slots' headers
  uint8_t* slot_b;
  StreamFrame* frame[2];    // the frame each slot assembles (a, b), or null
  uint32_t frames_counted;  // since the last frame-rate message
  uint32_t rate_start;      // tick of the last frame-rate message
  uint64_t completed;       // frames completed, ever
  // Arrival times (microseconds, the caller's clock) of each slot's first and
  // latest datagram, and of the datagram that completed the latest frame.
  int64_t first_us[2];
  int64_t latest_us[2];
  int64_t completed_us;
  int64_t arrival_us;  // of the datagram being handled
};

struct UdpProgress;

// Allocates both slots' headers zeroed; false (nothing held) when memory is
// short. The sink is left as it is.
bool udp_reassembly_init(UdpReassembly* r, uint32_t now);
void udp_reassembly_destroy(UdpReassembly* r);

// Handles one received datagram of `len` bytes at tick `now` (that arrived at
// `arrival_us`). Datagrams that are no video, or whose fields lie outside the
// slots' limits, are dropped. A completed frame sets the context's stream
// parameters and goes to the sink.
void udp_reassembly_handle(UdpReassembly* r, StreamContext* ctx, const uint8_t* datagram, size_t len,
                           uint32_t now, int64_t arrival_us = 0);

// What the slots hold: the newest frame still being assembled, if any, with
// its datagrams received and in all, and the frames completed so far.
UdpProgress udp_reassembly_progress(const UdpReassembly* r);

// The position of the byte the camera sends inverted in a frame of `size`
// (not 0) bytes with `stamp`.
uint32_t udp_restore_position(uint32_t size, uint32_t stamp);

// Writes a 24-byte request of `type` (video request or stop) into `out`.
void udp_build_request(uint8_t* out, uint16_t type);
