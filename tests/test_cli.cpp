// velmo-cli as a user runs it, against the simulated camera.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "camsim.h"
#include "test_support.h"

namespace {

struct Result {
  int status;
  std::string out;
};

Result run_cli(const std::string& args) {
  std::string command = std::string(VELMO_CLI) + " " + args + " 2>&1";
  Result result{-1, {}};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST(Cli, WatchReportsTheLiveStream) {
  CamsimOptions options;
  options.address = "127.0.0.130";
  options.width = 320;
  options.height = 240;
  options.fps = 20;
  Camsim* cam = camsim_start(options);
  ASSERT_NE(cam, nullptr);
  Result r = run_cli("watch --camera 127.0.0.130 --seconds 3");
  camsim_stop(cam);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("frames/s"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("size 320x240"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("summary:"), std::string::npos) << r.out;
  // The library's own lines stay out of the report unless asked for.
  EXPECT_EQ(r.out.find("F: libzudared"), std::string::npos) << r.out;
}

TEST(Cli, WatchWithoutCameraFails) {
  Result r = run_cli("watch --camera 127.0.0.131 --seconds 1");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("no frame arrived"), std::string::npos) << r.out;
}

TEST(Cli, BadArgumentsAndHelp) {
  struct Case {
    const char* args;
    int status;
    const char* says;
  } cases[] = {
      {"--help", 0, "usage: velmo-cli"},
      {"--version", 0, "velmo-cli "},
      {"", 2, "usage: velmo-cli"},
      {"dance", 2, "unknown command"},
      {"watch --camera 300.1.1.1", 2, "IPv4 address"},
      {"watch --seconds 0", 2, "--seconds"},
      {"watch --camera", 2, "needs a value"},
      {"watch --colour red", 2, "unknown option"},
  };
  for (const auto& c : cases) {
    Result r = run_cli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
  }
}

}  // namespace
