// The internal side of the preview, for consumers inside the process (the
// decode stage, velmo-cli, benchmarks): wait for the running preview's next
// frame instead of polling RV_GetVideoFrame.
#pragma once

#include <cstdint>

#include "app_queue.h"

// The running preview's oldest frame, now the caller's (stream_frame_free),
// waiting up to `timeout_ms` (negative: without limit) for one. Null when the
// time ran out, preview_wake was called, or no preview runs. Like
// RV_GetVideoFrame, not to be called while another thread stops the preview.
StreamFrame* preview_wait_frame(int32_t timeout_ms);

// Makes a waiting preview_wait_frame return at once (for a consumer's stop).
void preview_wake();
