// velmo-cli snapshot --every and record --every: photos, or one recording,
// of one picture every so many seconds of the live stream.
#pragma once

#include <cstdio>

#include "cli_args.h"

// Saves a photo every `options.every` seconds, `options.count` of them or
// until SIGINT, SIGTERM or SIGHUP, and prints each photo's path as it is
// saved. The progress goes to standard error ("Time-lapse 23 of 100 · next
// in 4 s"), redrawn in place on a terminal, a line a photo otherwise; a
// silence of the camera is warned about and waited out. Exit code 0 when
// photos were saved; 1 when the preview could not start, none was saved
// (stopped before the first picture) or a photo could not be written.
int cli_snapshot_every(const CliOptions& options, FILE* out);

// Records one picture every `options.every` seconds into an AVI played at
// 15 pictures a second, for --seconds (from the first picture) or until a
// signal, and prints its path (--json: record's object and "every"). A
// silence of the camera is warned about and waited out; it does not change
// the exit code: 0 when pictures were recorded; 1 when the preview could
// not start, no picture came, or the file could not be made or written.
int cli_record_every(const CliOptions& options, FILE* out);
