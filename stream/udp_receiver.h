// The UDP video receiver: asks the camera's port 8030 for video and queues the
// frames it reassembles from their packets.
#pragma once

#include "udp_reassembly.h"

struct StreamContext;

// The sink of the receiver's reassembly: the context's queue, under the rule
// of the slot that completed the frame.
UdpFrameSink udp_queue_sink(StreamContext* ctx);

// The receive thread; sends the video stop and returns 0 once the context's
// `running` is cleared.
int udp_receive_thread(StreamContext* ctx);
