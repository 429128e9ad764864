// The UDP video receiver: asks the camera's port 8030 for video and queues the
// frames it reassembles from their packets.
#pragma once

struct StreamContext;

// The receive thread; sends the video stop and returns 0 once the context's
// `running` is cleared.
int udp_receive_thread(StreamContext* ctx);
