// velmo-cli snapshot, record and repair: a photo or a recording of the live
// stream, saved in the media folder, and the repair of recordings that a
// crash left unfinished.
#pragma once

#include <cstdio>

#include "cli_args.h"

// record's exit code when the camera fell silent for more than 3 s and did
// not come back before the end, so that the file ends early.
inline constexpr int CLI_RECORD_ENDS_EARLY = 3;

// Saves the next frame as a photo and prints its path. Exit code 0, or 1
// when no frame arrived within the given seconds or the file failed.
int cli_snapshot(const CliOptions& options, FILE* out);

// First repairs what killed runs left unfinished in the media folder, then
// records the stream for the given seconds at its own size, 15 fps (raw
// pictures made into JPEGs), and prints the file's path (the paths, when the
// recording went on in further files at the size limit). SIGINT, SIGTERM
// and SIGHUP end it early as its time would. A silence of the camera of more
// than 3 s is warned about on standard error. Exit code 0;
// CLI_RECORD_ENDS_EARLY when the camera was still silent at the end; 1 when
// no frame arrived within the seconds, the file could not be made or a write
// failed (with the reason); 2 when the preview could not start.
int cli_record(const CliOptions& options, FILE* out);

// Repairs each file of `options.positional` that is an unfinished recording
// and says what it did with each. Exit code 0 when every file is finished
// now, 1 when one is not (not a recording, in use, or a failure), 2 without
// files.
int cli_repair(const CliOptions& options, FILE* out);
