// velmo-cli as a user runs it, against the simulated camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "camsim.h"
#include "test_support.h"

namespace {

TestRun run_cli(const std::string& args) { return test_run(std::string(VELMO_CLI) + " " + args); }

TEST(Cli, WatchReportsTheLiveStream) {
  CamsimOptions options;
  options.address = "127.0.0.130";
  options.width = 320;
  options.height = 240;
  options.fps = 20;
  Camsim* cam = camsim_start(options);
  ASSERT_NE(cam, nullptr);
  // Standard output alone: the library's lines go to standard error.
  TestRun r = test_run(std::string("(") + VELMO_CLI + " watch --camera 127.0.0.130 --seconds 3 2>/dev/null)");
  CamsimStats stats = camsim_stats(cam);
  camsim_stop(cam);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("pictures/s (udp "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("size 320x240"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("F: libzudared"), std::string::npos) << r.out;

  // The camera sends every picture on both transports: a picture counts
  // once, and the copies of each transport are shown beside it.
  size_t at = r.out.find("summary: ");
  ASSERT_NE(at, std::string::npos) << r.out;
  unsigned long long pictures = 0, udp = 0, tcp = 0;
  double seconds = 0, rate = 0;
  ASSERT_EQ(std::sscanf(r.out.c_str() + at, "summary: %llu pictures in %lf s (%lf pictures/s; frames from udp %llu, tcp %llu)",
                        &pictures, &seconds, &rate, &udp, &tcp),
            5)
      << r.out;
  EXPECT_GT(udp, 0u) << r.out;
  EXPECT_GT(tcp, 0u) << r.out;
  EXPECT_GE(pictures, std::max(udp, tcp)) << r.out;
  EXPECT_LT(pictures, udp + tcp) << r.out;
  EXPECT_LE(pictures, stats.frames_made) << r.out;
}

TEST(Cli, WatchWithoutCameraFails) {
  TestRun r = run_cli("watch --camera 127.0.0.131 --seconds 1");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("no frame arrived"), std::string::npos) << r.out;
}

// What ffprobe says of a file's first video stream: "codec WxH frames".
std::string probe(const std::string& path) {
  std::string command = "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                        "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" + path + "' 2>&1";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  return out;
}

// The path the command printed on the first line of its report.
std::string printed_path(const std::string& out) { return out.substr(0, out.find('\n')); }

TEST(Cli, SnapshotAndRecordSaveIntoTheMediaFolder) {
  struct Case {
    const char* address;
    CamsimContent content;
    const char* photo_probe;  // prefix of ffprobe's line for the photo
  } cases[] = {
      {"127.0.0.132", CAMSIM_CONTENT_PATTERN, "mjpeg,320,240"},
      {"127.0.0.133", CAMSIM_CONTENT_RAW, "mjpeg,320,240"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto dir = std::filesystem::temp_directory_path() / ("velmo-cli-" + std::string(c.address));
    std::filesystem::remove_all(dir);
    CamsimOptions options;
    options.address = c.address;
    options.content = c.content;
    options.width = 320;
    options.height = 240;
    options.fps = 30;
    Camsim* cam = camsim_start(options);
    ASSERT_NE(cam, nullptr);
    std::string common = std::string(" --camera ") + c.address + " --media-dir " + dir.string();

    TestRun photo = run_cli("snapshot" + common);
    EXPECT_EQ(photo.status, 0) << photo.out;
    std::string photo_path = printed_path(photo.out);
    EXPECT_EQ(std::filesystem::path(photo_path).parent_path(), dir);
    EXPECT_EQ(probe(photo_path).rfind(c.photo_probe, 0), 0u) << probe(photo_path);

    TestRun video = run_cli("record --seconds 2" + common);
    if (c.content == CAMSIM_CONTENT_RAW) {
      // Raw pictures are never recorded, and no empty file is left behind.
      EXPECT_EQ(video.status, 1) << video.out;
      EXPECT_NE(video.out.find("not recorded"), std::string::npos);
    } else {
      EXPECT_EQ(video.status, 0) << video.out;
      std::string info = probe(printed_path(video.out));
      // Two seconds at 15 fps: about 30 pictures, whatever the machine's pace.
      int frames = 0;
      ASSERT_EQ(std::sscanf(info.c_str(), "mjpeg,320,240,%d", &frames), 1) << info;
      EXPECT_GE(frames, 20);
      EXPECT_LE(frames, 40);
    }
    camsim_stop(cam);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) files += entry.is_regular_file();
    EXPECT_EQ(files, c.content == CAMSIM_CONTENT_RAW ? 1 : 2);
    std::filesystem::remove_all(dir);
  }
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
      {"snapshot --media-dir", 2, "needs a value"},
  };
  for (const auto& c : cases) {
    TestRun r = run_cli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
  }
}

}  // namespace
