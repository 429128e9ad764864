// The simulated camera: a real peer for the video transports on a loopback
// address, used in-process by the tests, the benchmarks and the demo, and as
// the program velmo-camsim.
//
// It serves UDP port 8030 (video datagrams to every address that keeps asking
// for them) and TCP port 7060 (marker-framed frames to every connected peer),
// and UDP port 50000 (commands, search probes and station parameters, see
// camsim_command.h), all bound to one 127.x.x.x address; it refuses every
// other address. Both
// transports carry the same frames: a moving test pattern encoded as JPEG, raw
// YUYV pictures or the pictures of a Motion JPEG file, made at a fixed rate and
// numbered by a frame index that grows by one per frame (from 1; other ways of
// numbering, CamsimNumbering, stand for cameras that number each transport
// apart). Faults can be
// switched on to exercise a receiver's recovery.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum CamsimContent : uint8_t {
  CAMSIM_CONTENT_PATTERN,  // moving colour bars and a frame-counter strip, as JPEG
  CAMSIM_CONTENT_RAW,      // the same pattern as raw YUYV 4:2:2, 320x240, format code 4
  CAMSIM_CONTENT_MJPEG,    // the JPEG pictures of a Motion JPEG file, in a loop
};

// How the transports number their frames. The camera numbers every frame
// on both transports alike; other cameras number each transport their own
// way, so a number says nothing across transports.
enum CamsimNumbering : uint8_t {
  CAMSIM_NUMBERS_SHARED,    // both: every frame under its index
  CAMSIM_NUMBERS_CONSTANT,  // both: every frame under CAMSIM_CONSTANT_NUMBER
  CAMSIM_NUMBERS_SPLIT,     // UDP the odd frames, TCP the even ones (different pictures),
                            // each transport counting its own from 1
  CAMSIM_NUMBERS_OFFSET,    // both: every frame, TCP's number CAMSIM_NUMBER_OFFSET ahead
};
inline constexpr uint32_t CAMSIM_CONSTANT_NUMBER = 7;
inline constexpr uint32_t CAMSIM_NUMBER_OFFSET = 3;

// Faults; all off by default. Percentages are chances from 0 to 100.
struct CamsimFaults {
  double loss_pct = 0;      // UDP: a video datagram is not sent (decided per requester)
  double dup_pct = 0;       // UDP: a video datagram is sent twice in a row
  double reorder_pct = 0;   // UDP: a packet swaps places with the one after it
  double shuffle_pct = 0;   // UDP: all packets of a frame go out in random order
  double garbage_pct = 0;   // UDP: a garbage datagram goes out before a video datagram
  uint32_t silence_every_s = 0;  // every this many seconds both transports fall silent ...
  uint32_t silence_ms = 0;       // ... for this long (no frames, no datagrams)
  uint32_t tcp_drop_every = 0;   // TCP: close the connection after every N frames,
                                 // half of the time in the middle of the next frame
  bool command_silent = false;      // port 50000 answers nothing (the commands still act)
  uint32_t command_late_ms = 0;     // port 50000 answers this much later
  bool command_wrong_code = false;  // replies carry the next command code, acknowledgements type 0x1011
  bool command_empty_list = false;  // the list of supported sizes has count 0
};

struct CamsimOptions {
  const char* address = "127.0.0.1";  // must lie in 127.0.0.0/8
  bool udp = true;
  bool tcp = true;
  uint32_t fps = 30;                // 1 to 240
  uint16_t width = 640;             // pattern size, 16 to 4096 each way
  uint16_t height = 480;
  uint8_t format = 2;               // JPEG frames' format code; raw content always uses 4
  uint32_t iframe_every = 0;        // JPEG frames 1, N+1, 2N+1, ... get format code 3; 0 = none
  CamsimContent content = CAMSIM_CONTENT_PATTERN;
  const char* mjpeg_path = nullptr;  // the file for CAMSIM_CONTENT_MJPEG
  int quality = 80;                 // JPEG quality of the pattern, 1 to 100
  uint8_t grain = 0;                // pattern: luma noise of up to +-grain (0 to 64), which
                                    // makes JPEGs as large as a real scene's
  uint32_t loop_frames = 0;         // pattern: encode this many frames once at start and
                                    // repeat them (keeps up at large sizes); 0 = encode each frame
  uint32_t seed = 1;                // all random choices (faults, trailing bytes, stamps)
  CamsimNumbering numbering = CAMSIM_NUMBERS_SHARED;
  bool command = true;              // the command service on UDP port 50000
  const char* ssid = "velmo-camsim";  // the camera's Wi-Fi network name and password,
  const char* password = "";          // at most 32 bytes each
  uint32_t reboot_ms = 3000;        // how long a reboot keeps video and commands away
  CamsimFaults faults;
};

// A snapshot of the counters. UDP frames and packets count per requester: a
// frame sent to two requesters counts twice.
struct CamsimStats {
  uint64_t frames_made;      // frames produced for the transports
  uint64_t udp_requests;     // video requests received (type 1)
  uint64_t udp_stops;        // video stops received (type 2)
  uint64_t udp_frames;       // frames whose datagrams went out
  uint64_t udp_packets;      // video datagrams sent (duplicates included)
  uint64_t udp_garbage;      // garbage datagrams sent
  uint64_t udp_skipped;      // frames too large for UDP, not sent
  uint64_t tcp_connections;  // connections accepted
  uint64_t tcp_frames;       // frames sent whole
  uint64_t tcp_drops;        // connections closed on purpose (fault)
  uint64_t tcp_skipped;      // frames too large for the receiver's buffer, not sent
  uint64_t udp_last_out;     // the frame whose last datagram went out latest: its index
                             // (high 32 bits) and when, in steady-clock microseconds
                             // (low 32 bits)
  uint64_t tcp_last_out;     // the same for the frame whose last byte went out on TCP
  uint32_t udp_requesters;   // requesters being served now
  uint32_t tcp_clients;      // connections being served now
};

// A frame as the camera made it: the original bytes, before one byte is
// inverted for the wire and without the trailing bytes a TCP payload may get.
struct CamsimFrameCopy {
  uint32_t index = 0;  // the frame index both transports send with it
  uint8_t format = 0;  // its format code
  uint16_t width = 0;
  uint16_t height = 0;
  std::vector<uint8_t> data;
};

struct Camsim;

// Binds both endpoints on `options.address` and starts the camera. Returns null
// (the reason printed) for a bad option, an address outside 127.0.0.0/8, a port
// already taken or content that can't be made. `options` is copied; the texts
// it points to are read only during the call.
Camsim* camsim_start(const CamsimOptions& options);

// Stops the camera, joins its threads, closes its sockets and frees it. Null
// is ignored.
void camsim_stop(Camsim* cam);

CamsimStats camsim_stats(const Camsim* cam);

// Copies frame `index` if it is one of the last 64 frames made; false if not.
// A change of size or a reboot starts the frame indices again from 1.
bool camsim_frame(const Camsim* cam, uint32_t index, CamsimFrameCopy* out);

// What the command service holds and has seen.
struct CamsimDevice {
  std::string name;              // the Wi-Fi network name and password
  std::string password;
  std::string station_name;      // the last station parameters received
  std::string station_password;
  uint16_t width = 0;            // the video size last set (the start size at first)
  uint16_t height = 0;
  uint64_t requests = 0;         // "SETCMD" requests received, every copy
  uint64_t replies = 0;          // "RETCMD" replies given
  uint16_t last_code = 0;        // command code and sequence of the last request
  uint32_t last_sequence = 0;
  uint64_t probes = 0;           // search probes received
  uint64_t station_params = 0;   // station parameters received
  uint64_t station_acks = 0;     // acknowledgements given
  uint32_t reboots = 0;          // reboots begun
  bool rebooting = false;
};

// The command service's state; empty when the service is off.
CamsimDevice camsim_device(const Camsim* cam);

// True when `address` is dotted IPv4 text inside 127.0.0.0/8.
bool camsim_address_is_loopback(const char* address);
