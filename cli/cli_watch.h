// velmo-cli watch: shows what the live stream delivers. The camera sends each
// picture on both transports; a picture counts once, however many copies of
// it arrive, and each transport's copies are shown beside it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "cli_args.h"

// Tells pictures from copies by their frame index: an index seen among the
// last WATCH_RECENT pictures is a copy. Frames without an index (0) are
// pictures each.
class WatchCounter {
 public:
  static constexpr int WATCH_RECENT = 64;
  // True when the frame of `index` is a new picture.
  bool is_new(uint32_t index);

 private:
  uint32_t recent_[WATCH_RECENT] = {};
  int next_ = 0;
};

// Runs the preview for the given seconds, printing a line a second and a
// summary to `out` (with --json only the summary, as one object). Returns
// the exit code: 0 when pictures arrived, 1 when none did.
int cli_watch(const CliOptions& options, FILE* out);
