// velmo-cli's device commands: the settings dialog's six commands, the subnet
// search and the station set-up. Each prints the text the desktop program
// shows, in the user's language (settings_texts.h): the camera's answer on
// standard output, a failure on standard error. Exit codes as cli_args.h
// gives them: done when the camera confirmed (search: when a camera
// answered), failed when not, usage for input refused before anything was
// sent.
#pragma once

#include <cstdio>
#include <string>

#include "cli_args.h"

// Runs the device command `command` with `options` (its arguments, already
// counted, in options.positional); returns the exit code.
int cli_control(const std::string& command, const CliOptions& options, FILE* out);
