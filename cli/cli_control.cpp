#include "cli_control.h"

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "device_search.h"
#include "settings_actions.h"
#include "station_setup.h"
#include "zudared.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> interrupted{false};

void on_signal(int) { interrupted.store(true, std::memory_order_relaxed); }

struct Command {
  const char* name;
  size_t arguments;
  const char* usage;
};

constexpr Command COMMANDS[] = {
    {"set-ssid", 1, "set-ssid NAME"},
    {"set-password", 1, "set-password PASSWORD"},
    {"clear-password", 0, "clear-password"},
    {"reboot", 0, "reboot"},
    {"set-resolution", 1, "set-resolution WxH"},
    {"resolutions", 0, "resolutions"},
    {"search", 0, "search --subnet A.B.C.0 [--seconds N]"},
    {"join-wifi", 2, "join-wifi NAME PASSWORD"},
};

const Command* find_command(const std::string& name) {
  for (const Command& c : COMMANDS) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

int exit_status(int result) { return result == 1 ? 0 : result == 0 ? 1 : 2; }

// Runs one settings action on an open channel, as the settings dialog does:
// the channel's opening is not reported, a failed one makes the command fail.
template <typename Action>
int run_setting(Action action, FILE* out) {
  RV_InitSocket();
  SettingsOutcome outcome = action();
  RV_DeinitSocket();
  fputs(outcome.text.c_str(), out);
  if (outcome.text.empty() || outcome.text.back() != '\n') fputc('\n', out);
  return exit_status(outcome.result);
}

int set_resolution(const std::string& size, FILE* out) {
  size_t x = size.find_first_of("xX");
  if (x == std::string::npos) {
    fprintf(stderr, "velmo-cli: set-resolution wants WxH, such as 640x480, not '%s'\n", size.c_str());
    return 2;
  }
  std::string width = size.substr(0, x);
  std::string height = size.substr(x + 1);
  return run_setting([&] { return settings_set_resolution(width.c_str(), height.c_str()); }, out);
}

void on_found(void* owner, const SearchList* list) {
  auto* out = static_cast<FILE*>(owner);
  fprintf(out, "found %s\n", search_address_text(list->addresses[list->count - 1]).text);
  fflush(out);
}

int search(const CliOptions& options, FILE* out) {
  std::string base = options.subnet;
  if (base.empty()) {
    in_addr host{};
    if (!search_host_address(&host)) {
      fprintf(stderr, "velmo-cli: no network interface with an IPv4 address is up; give --subnet\n");
      return 2;
    }
    base = search_address_text(sockaddr_in{AF_INET, 0, host, {}}).text;
  }
  in_addr network{};
  inet_pton(AF_INET, base.c_str(), &network);
  network.s_addr = htonl(ntohl(network.s_addr) & 0xFFFFFF00u);
  fprintf(out, "searching %s/24 for %d s\n", search_address_text(sockaddr_in{AF_INET, 0, network, {}}).text,
          options.seconds);
  fflush(out);

  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  if (!start_search(base.c_str(), out, on_found)) return 1;
  auto end = Clock::now() + std::chrono::seconds(options.seconds);
  while (Clock::now() < end && !interrupted.load(std::memory_order_relaxed)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  stop_search();
  fputs(search_clients_text(&search_list).c_str(), out);
  return search_list.count > 0 ? 0 : 1;
}

int join_wifi(const CliOptions& options, FILE* out) {
  int result = send_station_params(options.positional[0].c_str(), options.positional[1].c_str());
  fprintf(out, "%s\n", result == 1 ? STATION_TEXT_OK : STATION_TEXT_FAIL);
  return exit_status(result);
}

}  // namespace

bool cli_control_handles(const std::string& command) { return find_command(command) != nullptr; }

int cli_control(const std::string& name, const CliOptions& options, FILE* out) {
  const Command* command = find_command(name);
  if (command == nullptr) return 2;
  if (options.positional.size() != command->arguments) {
    fprintf(stderr, "velmo-cli: usage: velmo-cli %s [options]\n", command->usage);
    return 2;
  }
  const std::vector<std::string>& args = options.positional;
  if (name == "set-ssid") return run_setting([&] { return settings_set_name(args[0].c_str()); }, out);
  if (name == "set-password") return run_setting([&] { return settings_set_password(args[0].c_str()); }, out);
  if (name == "clear-password") return run_setting(settings_clear_password, out);
  if (name == "reboot") return run_setting(settings_reboot, out);
  if (name == "set-resolution") return set_resolution(args[0], out);
  if (name == "resolutions") return run_setting(settings_list_resolutions, out);
  if (name == "search") return search(options, out);
  return join_wifi(options, out);
}
