// The TCP video receiver: keeps a connection to the camera's port 7060 and
// queues the frames of its byte stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame_queue.h"

struct StreamContext;

// The hand-off of the receiver's framing: the context's queue, under the TCP
// rule (the oldest frames go so that two places stay free).
FrameHandoff tcp_queue_handoff(StreamContext* ctx);

inline constexpr uint16_t TCP_VIDEO_PORT = 7060;
inline constexpr int TCP_RECEIVE_BUFFER = 524288;
inline constexpr size_t TCP_CHUNK_SIZE = 32768;  // the most one read takes

// A connected or connecting non-blocking socket to the video port of the
// camera at `camera` (empty or null: the default address), or -1 when no
// attempt is under way. `error` receives the errno of an unexpected failure
// (EINVAL for an address that is no IPv4 address), 0 otherwise: a refused
// connection is an ordinary outcome.
int tcp_video_connect(const char* camera, int* error);

// The receive thread; returns 0 once the context's `running` is cleared.
int tcp_receive_thread(StreamContext* ctx);
