// velmo-cli snapshot and record: a photo or a recording of the live stream,
// saved in the media folder.
#pragma once

#include <cstdio>

#include "cli_args.h"

// Saves the next frame as a photo and prints its path. Exit code 0, or 1
// when no frame arrived within the given seconds or the file failed.
int cli_snapshot(const CliOptions& options, FILE* out);

// Records the stream for the given seconds at its own size, 15 fps, and
// prints the file's path. Exit code 0, or 1 when no frame arrived or the
// file could not be made.
int cli_record(const CliOptions& options, FILE* out);
