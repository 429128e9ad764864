// velmo-cli snapshot, record and repair: a photo or a recording of the live
// stream, saved in the media folder, and the repair of recordings that a
// crash left unfinished.
#pragma once

#include <cstdio>

#include "cli_args.h"

// What the window says when the preview cannot start, said here too.
inline constexpr const char* CLI_TEXT_PREVIEW_FAILED = "start preview fail, try again.";

// Errors go to standard error, results to `out`; the exit codes are
// cli_args.h's.

// Saves the next frame as a photo and prints its path. Exit code 0, or 1
// when the preview could not start, no frame arrived within the given
// seconds or the file failed.
int cli_snapshot(const CliOptions& options, FILE* out);

// First repairs what killed runs left unfinished in the media folder, then
// records the stream for the given seconds at its own size, 15 fps (raw
// pictures made into JPEGs), and prints the file's path (the paths, when the
// recording went on in further files at the size limit), or with --json
// one object that names them. SIGINT, SIGTERM and SIGHUP end it early as
// its time would. A silence of the camera of more than 3 s is warned about
// on standard error. Exit code 0; CLI_EXIT_ENDS_EARLY when the camera was
// still silent at the end; 1 when the preview could not start, no frame
// arrived within the seconds, the file could not be made or a write failed
// (with the reason).
int cli_record(const CliOptions& options, FILE* out);

// Finishes what killed runs left unfinished in the media folder (saying so
// on standard error), and makes a file-size limit fail writes rather than
// end the process: what a recording does first.
void cli_repair_media_folder();

// Repairs each file of `options.positional` that is an unfinished recording
// and says what it did with each (or, with --json, one object listing
// them). Exit code 0 when every file is finished now, 1 when one is not (not
// a recording, in use, or a failure).
int cli_repair(const CliOptions& options, FILE* out);
