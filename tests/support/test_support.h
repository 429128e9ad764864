// Helpers shared by the tests.
//
// Loopback addresses: every test that talks to a simulated camera gives it an
// address of its own, so that tests can run in parallel on the fixed ports.
// Ranges by test program (keep them apart when adding tests):
//   127.0.0.10-39   UDP receiver          127.0.0.40-69   TCP receiver
//   127.0.0.70-99   simulated camera      127.0.0.100-129 preview API
//   127.0.0.130-149 command-line client   127.0.0.150-199 command channel
//   127.0.0.200-209 benchmarks            127.0.0.210-249 desktop program
//   127.0.150-159.x and 127.0.160.x: the subnet searches, each a /24 of its own
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

// Points the library at `address` (video_ip and command_ip). Fails the test
// and refuses anything but a 127.x.x.x address: tests never leave loopback.
void test_set_camera(const char* address);

// Runs `body` with standard output captured and returns what it printed.
std::string test_capture_stdout(const std::function<void()>& body);

// Counts the occurrences of `needle` in `text`.
int test_count(const std::string& text, const std::string& needle);

// The bytes of `text`; byte strings one after another.
std::vector<uint8_t> test_bytes(const std::string& text);
std::vector<uint8_t> test_concat(std::initializer_list<std::vector<uint8_t>> parts);

// What a command printed (standard output and error) and its exit status
// (-1 when it did not exit normally).
struct TestRun {
  int status;
  std::string out;
};
TestRun test_run(const std::string& command);

// Polls `condition` every few milliseconds until it holds or `timeout_ms`
// passes; returns its last value. Bounds are generous: it is no timing test.
bool test_wait_until(const std::function<bool()>& condition, int timeout_ms = 10000);

// Lowers the limit of open descriptors so that no further one can be made,
// and restores it when it goes.
class NoMoreDescriptors {
 public:
  NoMoreDescriptors();
  ~NoMoreDescriptors();
  NoMoreDescriptors(const NoMoreDescriptors&) = delete;
  NoMoreDescriptors& operator=(const NoMoreDescriptors&) = delete;

 private:
  rlimit saved_{};
};
