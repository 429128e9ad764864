// UDP port 50000: the camera's command service, search answers and station
// set-up.
//
// Requests "SETCMD" (sequence, code, payload length, payload) get the reply
//   "RETCMD", the request's sequence (4), its code (2), a status byte (0),
//   the payload length (2), the payload
// sent to the request's source, once for every copy of a request. Codes:
//   1 network name (1-32 bytes), 2 password (8-32 bytes), 3 clear the password,
//   4 reboot (answered, then video and commands go away for a while), 8 video
//   size (width, height, frame rate; 16 to 4096 each way; the test pattern is
//   then made at that size), 9 the list of supported sizes (count, then width,
//   height and frame rate per entry).
// Requests with another code, a payload out of range or a payload length
// running past the datagram go unanswered.
// A search probe (99 99, type 0x1002) is answered with a 56-byte datagram: the
// 24-byte header with type 0x1003 and the probe's sequence, and the camera's
// network name in a 32-byte field. Station parameters (type 0x1010, 89 bytes)
// are stored and acknowledged with the 24-byte header of type 0x1010.
// Only loopback senders are answered.
#pragma once

#include <cstdint>

#include "camsim.h"

inline constexpr uint16_t CAMSIM_COMMAND_PORT = 50000;

// What the service needs from the rest of the camera: to take the video down
// (a reboot begins, or the size changes) and to bring it up at a size. Both
// run on the service's thread.
struct CamsimVideoHooks {
  void* context;
  void (*down)(void* context);
  void (*up)(void* context, uint16_t width, uint16_t height);
};

struct CamsimResolution {
  uint16_t width;
  uint16_t height;
  uint8_t fps;
};

// The sizes the camera lists for code 9.
inline constexpr CamsimResolution CAMSIM_RESOLUTIONS[] = {
    {1280, 720, 15},
    {640, 480, 30},
    {320, 240, 30},
    {160, 120, 30},
};

struct CamsimCommand;

// Binds UDP port 50000 on the options' address. Null (printed) on failure.
CamsimCommand* camsim_command_create(const CamsimOptions& options, const CamsimVideoHooks& hooks);
bool camsim_command_start(CamsimCommand* command);
// Asks the thread to end; a reboot under way ends early, without the video.
void camsim_command_stop(CamsimCommand* command);
void camsim_command_join(CamsimCommand* command);
// Closes the socket and frees the service.
void camsim_command_destroy(CamsimCommand* command);

CamsimDevice camsim_command_device(const CamsimCommand* command);
