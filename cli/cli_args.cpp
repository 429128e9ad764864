#include "cli_args.h"

#include <arpa/inet.h>
#include <pthread.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>

#include "log.h"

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

bool is_digits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

bool cli_parse_options(const char* command, const std::vector<std::string>& args, unsigned allowed,
                       CliOptions* options) {
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "-h" || arg == "--help") {
      options->help = true;
      return true;
    }
  }
  struct Named {
    const char* name;
    CliOptionSet bit;
  };
  constexpr Named NAMED[] = {{"--camera", CLI_OPT_CAMERA},
                             {"--seconds", CLI_OPT_SECONDS},
                             {"--media-dir", CLI_OPT_MEDIA_DIR},
                             {"--subnet", CLI_OPT_SUBNET},
                             {"--json", CLI_OPT_JSON},
                             {"--to", CLI_OPT_TO}};
  bool only_arguments = false;  // after "--": texts that begin with '-' too
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& arg = args[i];
    if (only_arguments) {
      options->positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      only_arguments = true;
      continue;
    }
    for (const Named& n : NAMED) {
      if (arg == n.name && (allowed & n.bit) == 0) {
        fprintf(stderr, "velmo-cli: %s takes no %s (see velmo-cli %s --help)\n", command, n.name, command);
        return false;
      }
    }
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
    } else if (arg == "--to") {
      if (!value(&options->to)) return false;
    } else if (arg == "--json") {
      options->json = true;
    } else if (arg == "--verbose" || arg == "-v") {
      options->verbose = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      fprintf(stderr, "velmo-cli: unknown option '%s' (see velmo-cli %s --help)\n", arg.c_str(), command);
      return false;
    } else {
      options->positional.push_back(arg);
    }
  }
  return true;
}

void cli_setup_log(bool verbose) {
  log_set_stream(stderr);
  if (!log_level_from_env()) log_set_level(LogLevel::warning);
  if (verbose) log_set_level(LogLevel::debug);
}

bool cli_check_length(const std::string& text, size_t min, const char* what) {
  if (text.size() >= min && text.size() <= CLI_TEXT_MAX) return true;
  fprintf(stderr, "velmo-cli: %s must be %zu to %zu bytes, not %zu\n", what, min, CLI_TEXT_MAX, text.size());
  return false;
}

bool cli_parse_size(const std::string& text, int* width, int* height) {
  size_t x = text.find_first_of("xX");
  if (x != std::string::npos && is_digits(text.substr(0, x)) && is_digits(text.substr(x + 1)) &&
      parse_int(text.substr(0, x), 1, CLI_SIZE_MAX, width) && parse_int(text.substr(x + 1), 1, CLI_SIZE_MAX, height)) {
    return true;
  }
  fprintf(stderr, "velmo-cli: set-resolution wants WxH with both from 1 to %d, such as 640x480, not '%s'\n",
          CLI_SIZE_MAX, text.c_str());
  return false;
}

// ---- Signals ---------------------------------------------------------------

namespace {

// SIGUSR1 only ends the waiting thread when no signal came.
sigset_t watched_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGUSR1);
  return set;
}

}  // namespace

CliSignals::CliSignals(std::function<void()> on_signal) : on_signal_(std::move(on_signal)) {
  sigset_t set = watched_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  thread_ = std::thread([this] { run(); });
}

CliSignals::~CliSignals() {
  pthread_kill(thread_.native_handle(), SIGUSR1);
  thread_.join();
}

void CliSignals::run() {
  sigset_t set = watched_signals();
  int signal = 0;
  while (sigwait(&set, &signal) != 0) {
  }
  if (signal == SIGUSR1) return;
  {
    std::lock_guard hold(lock_);
    interrupted_ = true;
  }
  changed_.notify_all();
  if (on_signal_) on_signal_();
}

bool CliSignals::interrupted() const {
  std::lock_guard hold(lock_);
  return interrupted_;
}

bool CliSignals::wait_ms(int ms) {
  std::unique_lock hold(lock_);
  return changed_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return interrupted_; });
}
