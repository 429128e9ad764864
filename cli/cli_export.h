// velmo-cli export: a recording made ready to share (recording_export.h),
// with a progress line on standard error and the new file's path (or its
// JSON) on standard output. Ctrl+C cancels it and leaves no file.
#pragma once

#include <cstdio>

#include "cli_args.h"

int cli_export(const CliOptions& options, FILE* out);
