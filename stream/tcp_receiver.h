// The TCP video receiver: keeps a connection to the camera's port 7060 and
// queues the frames of its byte stream.
#pragma once

struct StreamContext;

// A connected or connecting non-blocking socket to the camera's video port,
// or -1 when no attempt is under way.
int tcp_video_connect();

// The receive thread; returns 0 once the context's `running` is cleared.
int tcp_receive_thread(StreamContext* ctx);
