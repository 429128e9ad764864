// velmo-cli watch: shows what the live stream delivers. The camera sends each
// picture on both transports; a picture counts once, however many copies of
// it arrive (told by their bytes, transport_copies.h), and each transport's
// frames are shown beside it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "cli_args.h"

// Runs the preview for the given seconds, printing a line a second and a
// summary to `out` (with --json only the summary, as one object). Returns
// the exit code: 0 when pictures arrived, 1 when none did.
int cli_watch(const CliOptions& options, FILE* out);
