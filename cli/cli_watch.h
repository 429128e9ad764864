// velmo-cli watch: shows what the live stream delivers.
#pragma once

#include <cstdio>

#include "cli_args.h"

// Runs the preview for the given seconds, printing a line a second and a
// summary to `out`. Returns the process exit code: 0 when frames arrived.
int cli_watch(const CliOptions& options, FILE* out);
