/*
 * Shared test helpers: pointing the library at a loopback camera, capturing standard output, byte
 * and text utilities, polling, running shell commands, and a scoped cap on open descriptors. The
 * log level is set once, when the test program starts.
 */
#include "test_support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "log.h"
#include "zudared.h"

namespace {

// Tests see every line, the per-frame ones included, unless VELMO_LOG says
// otherwise.
const bool every_line = [] {
  // This runs during static initialisation, before any test, so each test sees debug lines unless
  // VELMO_LOG is set.
  if (std::getenv("VELMO_LOG") == nullptr) log_set_level(LogLevel::debug);
  return true;
}();

}  // namespace

void test_set_camera(const char* address) {
  // On failure the ASSERT returns from this function, so neither address is changed.
  ASSERT_EQ(std::strncmp(address, "127.", 4), 0) << "tests stay on loopback: " << address;
  // Checking the length first means snprintf never truncates the address.
  ASSERT_LT(std::strlen(address), sizeof video_ip);
  std::snprintf(video_ip, sizeof video_ip, "%s", address);
  std::snprintf(command_ip, sizeof command_ip, "%s", address);
}

std::string test_capture_stdout(const std::function<void()>& body) {
  // The flushes keep earlier buffered output out of the capture and make sure everything `body`
  // printed is inside it.
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  body();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

std::vector<uint8_t> test_bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::vector<uint8_t> test_concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

int test_count(const std::string& text, const std::string& needle) {
  int n = 0;
  // The search resumes after each match, so matches never overlap: "aaaa" holds "aa" twice.
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) n++;
  return n;
}

bool test_wait_until(const std::function<bool()>& condition, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!condition()) {
    // After the deadline the condition gets one last check, so a late success still counts.
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TestRun test_run(const std::string& command) {
  TestRun result{-1, {}};
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  int status = pclose(pipe);
  // A command killed by a signal also yields -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

NoMoreDescriptors::NoMoreDescriptors() {
  getrlimit(RLIMIT_NOFILE, &saved_);
  // dup returns the lowest free descriptor number; closing it again leaves the count of open
  // descriptors as before.
  int lowest_free = dup(0);
  close(lowest_free);
  rlimit tight = saved_;
  // New descriptors must be numbered below the soft limit, so with 0 to 5 open, dup gives 6, the
  // limit becomes 6 and the next open fails.
  tight.rlim_cur = rlim_t(lowest_free);
  setrlimit(RLIMIT_NOFILE, &tight);
}

NoMoreDescriptors::~NoMoreDescriptors() { setrlimit(RLIMIT_NOFILE, &saved_); }
