// velmo-cli's device commands: the settings dialog's six commands, the subnet
// search and the station set-up. Each prints the text the desktop program
// would show and exits with the library's result: 0 when it reported success,
// 1 when it reported failure, 2 for bad arguments or input refused before
// anything was sent.
#pragma once

#include <cstdio>
#include <string>

#include "cli_args.h"

// Whether `command` is one of the device commands.
bool cli_control_handles(const std::string& command);

// Runs the device command with `options` (its arguments in
// options.positional); returns the exit status.
int cli_control(const std::string& command, const CliOptions& options, FILE* out);
