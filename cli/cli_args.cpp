#include "cli_args.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdio>

namespace {

bool parse_int(const std::string& text, int min, int max, int* out) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max) return false;
  *out = value;
  return true;
}

bool is_ipv4(const std::string& text) {
  in_addr addr{};
  return text.size() < 32 && inet_pton(AF_INET, text.c_str(), &addr) == 1;
}

}  // namespace

bool cli_parse_options(const std::vector<std::string>& args, CliOptions* options) {
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& arg = args[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= args.size()) {
        fprintf(stderr, "velmo-cli: %s needs a value\n", arg.c_str());
        return false;
      }
      *out = args[++i];
      return true;
    };
    std::string text;
    if (arg == "--camera") {
      if (!value(&text)) return false;
      if (!is_ipv4(text)) {
        fprintf(stderr, "velmo-cli: --camera wants an IPv4 address, not '%s'\n", text.c_str());
        return false;
      }
      options->camera = text;
    } else if (arg == "--seconds") {
      if (!value(&text)) return false;
      if (!parse_int(text, 1, 86400, &options->seconds)) {
        fprintf(stderr, "velmo-cli: --seconds wants a number from 1 to 86400, not '%s'\n", text.c_str());
        return false;
      }
    } else if (arg == "--media-dir") {
      if (!value(&options->media_dir)) return false;
    } else if (arg == "--subnet") {
      if (!value(&text)) return false;
      if (!is_ipv4(text)) {
        fprintf(stderr, "velmo-cli: --subnet wants an IPv4 address such as 192.168.1.0, not '%s'\n", text.c_str());
        return false;
      }
      options->subnet = text;
    } else if (arg == "--verbose" || arg == "-v") {
      options->verbose = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      fprintf(stderr, "velmo-cli: unknown option '%s' (see velmo-cli --help)\n", arg.c_str());
      return false;
    } else {
      options->positional.push_back(arg);
    }
  }
  return true;
}
