// Small, Qt-free parsing of velmo-cli's options.
#pragma once

#include <string>
#include <vector>

struct CliOptions {
  std::string camera = "192.168.10.123";  // the camera's own default address
  int seconds = 5;
  bool verbose = false;  // keep the library's diagnostic lines
  std::string subnet;    // search: an address of the /24 network to sweep; empty: the host's own
  std::string media_dir;  // empty: the default media folder
  std::vector<std::string> positional;
};

// Parses the options that follow the command name. On error prints the
// reason to standard error and returns false.
bool cli_parse_options(const std::vector<std::string>& args, CliOptions* options);
