// velmo-cli as a user runs it, against the simulated camera.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "avi_writer.h"
#include "camsim.h"
#include "temp_folder.h"
#include "test_support.h"

namespace {

TestRun run_cli(const std::string& args) { return test_run(std::string(VELMO_CLI) + " " + args); }

// The locales the program is run in: English unless Chinese is asked for.
constexpr const char* ENGLISH = "LANGUAGE= LC_ALL= LC_MESSAGES= LANG=C.UTF-8";
constexpr const char* CHINESE = "LANGUAGE= LC_ALL= LC_MESSAGES= LANG=zh_CN.UTF-8";

// A run with its standard output and standard error apart.
struct SplitRun {
  int status = -1;
  std::string out;
  std::string err;
};

SplitRun run_split(const std::string& env, const std::string& args) {
  TempFolder temp("velmo-cli-err");
  std::string err_file = temp.file("err");
  TestRun r = test_run("(" + env + " " + VELMO_CLI + " " + args + " 2>" + err_file + ")");
  std::ifstream in(err_file);
  std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return {r.status, r.out, err};
}

// Standard output as the one JSON object it must be, on one line.
QJsonObject json_of(const SplitRun& r) {
  QJsonParseError error{};
  QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << r.out << r.err;
  EXPECT_TRUE(document.isObject()) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  return document.object();
}

// A simulated camera of 320 x 240 pictures at `address`.
CamsimOptions camera_options(const char* address, uint32_t fps) {
  CamsimOptions options;
  options.address = address;
  options.width = 320;
  options.height = 240;
  options.fps = fps;
  return options;
}

// The camera of camera_options, stopped with its owner.
using CamPtr = std::unique_ptr<Camsim, decltype(&camsim_stop)>;
CamPtr start_camera(const char* address, uint32_t fps) {
  return CamPtr(camsim_start(camera_options(address, fps)), camsim_stop);
}

TEST(Cli, WatchReportsTheLiveStream) {
  CamPtr cam = start_camera("127.0.0.130", 20);
  ASSERT_NE(cam, nullptr);
  // Standard output alone: the library's lines go to standard error.
  TestRun r = test_run(std::string("(") + VELMO_CLI + " watch --camera 127.0.0.130 --seconds 3 2>/dev/null)");
  CamsimStats stats = camsim_stats(cam.get());
  cam.reset();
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
                        "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" + path + "'";
  return test_run(command).out;
}

// The path the command printed on the first line of its report.
// The first path the run printed (the library's own lines on standard error
// may come before it).
std::string printed_path(const std::string& out) {
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    if (out[at] == '/') return out.substr(at, end - at);
    at = end + 1;
  }
  return "";
}

// An unfinished recording of `pictures` pictures, as a killed run leaves it.
void leave_unfinished(const std::string& path, int pictures) {
  AviFile* file = AVI_create_file(path.c_str());
  ASSERT_NE(file, nullptr);
  AVI_define_video(file, 320, 240, 15.0, "MJPG");
  std::vector<uint8_t> picture(1001, 0x42);
  for (int k = 0; k < pictures; k++) AVI_put_video_frame(file, picture.data(), picture.size());
  close(file->fd);
  std::free(file->index);
  std::free(file);
}

// A finished AVI: its RIFF size is its length - 8.
bool finished(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  uint8_t head[8] = {};
  in.read(reinterpret_cast<char*>(head), 8);
  uint32_t riff = uint32_t(head[4]) | uint32_t(head[5]) << 8 | uint32_t(head[6]) << 16 | uint32_t(head[7]) << 24;
  return std::memcmp(head, "RIFF", 4) == 0 && riff + 8 == std::filesystem::file_size(path);
}

int recorded_frames(const std::string& info, const char* size) {
  int frames = -1;
  std::sscanf(info.c_str(), (std::string("mjpeg,") + size + ",%d").c_str(), &frames);
  return frames;
}

TEST(Cli, SnapshotAndRecordSaveIntoTheMediaFolder) {
  struct Case {
    const char* address;
    CamsimContent content;
  } cases[] = {
      {"127.0.0.132", CAMSIM_CONTENT_PATTERN},
      {"127.0.0.133", CAMSIM_CONTENT_RAW},  // recorded as JPEGs made from the raw pictures
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    TempFolder temp("velmo-cli");
    const std::filesystem::path& dir = temp.path();
    // What a killed run left: record repairs it first.
    std::string leftover = (dir / "20250101_120000.avi").string();
    leave_unfinished(leftover, 3);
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
    EXPECT_EQ(probe(photo_path).rfind("mjpeg,320,240", 0), 0u) << probe(photo_path);

    TestRun video = run_cli("record --seconds 2" + common);
    EXPECT_EQ(video.status, 0) << video.out;
    EXPECT_NE(video.out.find("Repaired the unfinished recording 20250101_120000.avi (3 pictures)."), std::string::npos)
        << video.out;
    EXPECT_TRUE(finished(leftover));
    // The repair's line goes to standard error; the path is the first line of the report.
    std::string out = video.out.substr(video.out.find('\n') + 1);
    std::string info = probe(printed_path(out));
    // Two seconds at 15 fps: about 30 pictures, whatever the machine's pace.
    int frames = recorded_frames(info, "320,240");
    EXPECT_GE(frames, 20) << info;
    EXPECT_LE(frames, 40) << info;
    camsim_stop(cam);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) files += entry.is_regular_file();
    EXPECT_EQ(files, 3);
  }
}

// velmo-cli record in the background, its output (standard output and
// error) in a pipe.
struct Background {
  pid_t pid = -1;
  int out = -1;
};

Background start_cli(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    dup2(fds[1], STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(VELMO_CLI)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(VELMO_CLI, argv.data());
    _exit(127);
  }
  close(fds[1]);
  return {pid, fds[0]};
}

// Waits for the program's end: its exit status (-1 when it did not exit) and output.
TestRun finish_cli(Background run) {
  TestRun result{-1, {}};
  char buffer[4096];
  ssize_t n;
  while ((n = read(run.out, buffer, sizeof buffer)) > 0) result.out.append(buffer, size_t(n));
  close(run.out);
  int status = 0;
  waitpid(run.pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The one ".avi" in `dir` that holds at least `bytes` bytes; empty until then.
std::string recording_in(const std::filesystem::path& dir, uintmax_t bytes) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (entry.path().extension() == ".avi" && entry.file_size(ec) >= bytes) return entry.path().string();
  }
  return {};
}

// Ctrl+C, SIGTERM and SIGHUP end a recording as its time would: finished,
// its path printed, exit code 0.
TEST(Cli, RecordFinishesOnSignals) {
  CamPtr cam = start_camera("127.0.0.134", 30);
  ASSERT_NE(cam, nullptr);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    TempFolder temp("velmo-cli-signal");
    auto dir = temp.path() / "media";  // made by the recording
    Background run = start_cli({"record", "--seconds", "120", "--camera", "127.0.0.134", "--media-dir", dir.string()});
    ASSERT_GT(run.pid, 0);
    // Some pictures are in the file.
    std::string path;
    EXPECT_TRUE(test_wait_until([&] { return !(path = recording_in(dir, 20000)).empty(); }));
    kill(run.pid, sig);
    TestRun r = finish_cli(run);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(printed_path(r.out), path) << r.out;
    EXPECT_TRUE(finished(path));
    EXPECT_GT(recorded_frames(probe(path), "320,240"), 0) << probe(path);
  }
}

// A camera that falls silent for more than 3 s is warned about; when it is
// still silent at the end the file ends early, which the exit code says.
TEST(Cli, RecordWarnsWhenTheCameraFallsSilent) {
  const struct {
    const char* address;
    uint32_t every_s, silence_ms;  // frames for every_s * 1000 - silence_ms, then silence
    const char* seconds;
    int status;
    bool back;
  } cases[] = {
      {"127.0.0.135", 10, 8500, "5", 3, false},
      {"127.0.0.136", 6, 4500, "7", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    TempFolder temp("velmo-cli");
    auto dir = temp.path() / "media";  // made by the recording
    CamsimOptions options;
    options.address = c.address;
    options.width = 320;
    options.height = 240;
    options.faults.silence_every_s = c.every_s;
    options.faults.silence_ms = c.silence_ms;
    Camsim* cam = camsim_start(options);
    ASSERT_NE(cam, nullptr);
    TestRun r = run_cli(std::string("record --seconds ") + c.seconds + " --camera " + c.address + " --media-dir " +
                        dir.string());
    camsim_stop(cam);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find("no frame from " + std::string(c.address) + " for 3 s"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("frames from " + std::string(c.address) + " again") != std::string::npos, c.back) << r.out;
    std::string path = recording_in(dir, 0);
    EXPECT_TRUE(finished(path)) << path;
  }
}

// Without a camera record gives up after --seconds; a recording that cannot
// write (here a file-size limit, as on a full disk) stops, finished, and says why.
TEST(Cli, RecordFailuresAreReported) {
  auto started = std::chrono::steady_clock::now();
  TestRun none = run_cli("record --seconds 1 --camera 127.0.0.137");
  EXPECT_EQ(none.status, 1) << none.out;
  EXPECT_NE(none.out.find("no frame arrived"), std::string::npos) << none.out;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(6));

  CamsimOptions options;
  options.address = "127.0.0.138";
  options.width = 320;
  options.height = 240;
  Camsim* cam = camsim_start(options);
  ASSERT_NE(cam, nullptr);
  TempFolder temp("velmo-cli");
  auto dir = temp.path() / "media";  // made by the recording
  TestRun full = test_run("ulimit -f 300; exec " + std::string(VELMO_CLI) +
                          " record --seconds 30 --camera 127.0.0.138 --media-dir " + dir.string());
  camsim_stop(cam);
  EXPECT_EQ(full.status, 1) << full.out;
  EXPECT_NE(full.out.find(std::string("the recording stopped: ") + printed_path(full.out) + ": " + strerror(EFBIG)),
            std::string::npos)
      << full.out;
  EXPECT_GT(recorded_frames(probe(printed_path(full.out)), "320,240"), 0) << probe(printed_path(full.out));
}

TEST(Cli, RepairFinishesWhatWasLeftUnfinished) {
  TempFolder temp("velmo-cli-repair");
  const std::filesystem::path& dir = temp.path();
  std::string killed = (dir / "killed.avi").string(), missing = (dir / "missing.avi").string();
  leave_unfinished(killed, 4);
  std::filesystem::resize_file(killed, std::filesystem::file_size(killed) - 10);  // the last picture torn
  // What it did on standard output, what it could not do on standard error.
  SplitRun r = run_split("", "repair " + killed + " " + missing);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.out, killed + ": repaired, 3 pictures kept\n");
  EXPECT_EQ(r.err, missing + ": could not be repaired: " + strerror(ENOENT) + "\n");
  EXPECT_TRUE(finished(killed));
  EXPECT_EQ(std::filesystem::file_size(killed), 2048u + 3 * (8 + 1001 + 1) + 8 + 3 * 16);
  TestRun again = run_cli("repair " + killed);
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_NE(again.out.find("already finished"), std::string::npos) << again.out;
}

// The lines of `text` that are paths.
std::vector<std::string> printed_paths(const std::string& text) {
  std::vector<std::string> paths;
  for (size_t at = 0; at < text.size();) {
    std::string rest = text.substr(at);
    std::string path = printed_path(rest);
    if (path.empty()) break;
    paths.push_back(path);
    at += rest.find(path) + path.size();
  }
  return paths;
}

// What ffprobe says of a recording's rate and picture count: "15/1,N".
std::string probe_rate(const std::string& path) {
  return test_run("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=r_frame_rate,"
                  "nb_read_frames -of csv=p=0 '" + path + "'").out;
}

// A time-lapse keeps one picture a second of a 20 pictures/s camera: three
// photos, each path printed as it is saved, or a recording of three
// pictures played at 15 a second (raw pictures made into JPEGs).
TEST(Cli, TimeLapseKeepsAPictureEverySoManySeconds) {
  const struct {
    const char* address;
    CamsimContent content;
  } cases[] = {{"127.0.0.242", CAMSIM_CONTENT_PATTERN}, {"127.0.0.243", CAMSIM_CONTENT_RAW}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    CamsimOptions options = camera_options(c.address, 20);
    options.content = c.content;
    CamPtr cam(camsim_start(options), camsim_stop);
    ASSERT_NE(cam, nullptr);
    TempFolder temp("velmo-cli-time-lapse");
    std::string common = std::string(" --camera ") + c.address + " --media-dir " + temp.path().string();

    SplitRun photos = run_split(ENGLISH, "snapshot --every 1 --count 3" + common);
    EXPECT_EQ(photos.status, 0) << photos.err;
    std::vector<std::string> paths = printed_paths(photos.out);
    ASSERT_EQ(paths.size(), 3u) << photos.out;
    EXPECT_EQ(std::count(photos.out.begin(), photos.out.end(), '\n'), 3) << photos.out;
    for (const std::string& path : paths) {
      EXPECT_EQ(std::filesystem::path(path).parent_path(), temp.path());
      EXPECT_EQ(probe(path).rfind("mjpeg,320,240", 0), 0u) << path << probe(path);
    }
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(std::unique(paths.begin(), paths.end()), paths.end()) << photos.out;
    // Not a terminal: a progress line for each photo.
    EXPECT_NE(photos.err.find("Time-lapse 1 of 3 · next in 1 s\n"), std::string::npos) << photos.err;
    EXPECT_NE(photos.err.find("Time-lapse 3 of 3\n"), std::string::npos) << photos.err;

    SplitRun video = run_split(ENGLISH, "record --every 1 --seconds 3 --json" + common);
    EXPECT_EQ(video.status, 0) << video.err;
    QJsonObject result = json_of(video);
    EXPECT_EQ(result["every"].toInt(), 1);
    EXPECT_EQ(result["fps"].toInt(), 15);
    EXPECT_EQ(result["width"].toInt(), 320);
    EXPECT_EQ(result["height"].toInt(), 240);
    EXPECT_EQ(result["pictures"].toInt(), 3);
    EXPECT_FALSE(result["ends_early"].toBool());
    ASSERT_EQ(result["files"].toArray().size(), 1);
    std::string path = result["files"].toArray()[0].toString().toStdString();
    EXPECT_TRUE(finished(path));
    EXPECT_EQ(probe_rate(path), "15/1,3\n") << path;
    EXPECT_EQ(recorded_frames(probe(path), "320,240"), 3) << probe(path);
  }
}

// A camera that falls silent mid-way is warned about and waited out: the
// time-lapse goes on when its pictures come again and ends as asked, with 0.
// Frames for 1.5 s, then 3.5 s of silence, over and over.
TEST(Cli, TimeLapseWaitsOutASilentCamera) {
  const struct {
    const char* address;
    const char* args;
    int photos;  // printed paths: the photos, or the one recording
  } cases[] = {
      {"127.0.0.244", "snapshot --every 1 --count 3", 3},
      {"127.0.0.245", "record --every 1 --seconds 6", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    CamsimOptions options = camera_options(c.address, 20);
    options.faults.silence_every_s = 5;
    options.faults.silence_ms = 3500;
    CamPtr cam(camsim_start(options), camsim_stop);
    ASSERT_NE(cam, nullptr);
    TempFolder temp("velmo-cli-time-lapse");
    SplitRun r = run_split(ENGLISH, std::string(c.args) + " --camera " + c.address + " --media-dir " +
                                        temp.path().string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: no frame from " + std::string(c.address) + " for 3 s"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("frames from " + std::string(c.address) + " again"), std::string::npos) << r.err;
    std::vector<std::string> paths = printed_paths(r.out);
    ASSERT_EQ(int(paths.size()), c.photos) << r.out;
    if (c.photos == 1) {
      // Pictures before and after the silence, in a finished file.
      EXPECT_TRUE(finished(paths[0]));
      EXPECT_GE(recorded_frames(probe(paths[0]), "320,240"), 3) << probe(paths[0]);
    }
  }
}

// Ctrl+C ends a time-lapse without a count, its photos kept and printed; a
// time-lapse recording that gets no picture within its time fails with 1.
TEST(Cli, TimeLapseEndsOnCtrlCOrWithoutACamera) {
  CamPtr cam = start_camera("127.0.0.246", 20);
  ASSERT_NE(cam, nullptr);
  TempFolder temp("velmo-cli-time-lapse");
  Background run = start_cli({"snapshot", "--every", "1", "--camera", "127.0.0.246", "--media-dir",
                              temp.path().string()});
  ASSERT_GT(run.pid, 0);
  auto photos = [&] {
    int n = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(temp.path(), ec)) n += entry.path().extension() == ".jpg";
    return n;
  };
  EXPECT_TRUE(test_wait_until([&] { return photos() >= 2; }));
  kill(run.pid, SIGINT);
  TestRun r = finish_cli(run);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(int(printed_paths(r.out).size()), photos()) << r.out;
  EXPECT_NE(r.out.find("Time-lapse 2 · next in"), std::string::npos) << r.out;

  TestRun none = run_cli("record --every 1 --seconds 1 --camera 127.0.0.247 --media-dir " + temp.path().string());
  EXPECT_EQ(none.status, 1) << none.out;
  EXPECT_NE(none.out.find("no frame arrived from 127.0.0.247"), std::string::npos) << none.out;
}

TEST(Cli, BadArgumentsAndHelp) {
  struct Case {
    const char* args;
    int status;
    const char* says;
  } cases[] = {
      {"--help", 0, "usage: velmo-cli"},
      {"help", 0, "usage: velmo-cli"},
      {"--version", 0, "velmo-cli "},
      {"", 2, "usage: velmo-cli"},
      {"dance", 2, "unknown command"},
      {"watch --camera 300.1.1.1", 2, "IPv4 address"},
      {"watch --seconds 0", 2, "--seconds"},
      {"watch --camera", 2, "needs a value"},
      {"watch --colour red", 2, "unknown option"},
      {"snapshot --media-dir", 2, "needs a value"},
      {"repair", 2, "usage: velmo-cli repair FILE..."},
      // Words the command does not take are refused, before anything is sent.
      {"snapshot extra --camera 127.0.0.64", 2, "too many arguments"},
      {"watch now --camera 127.0.0.64", 2, "too many arguments"},
      {"reboot now --camera 127.0.0.64", 2, "too many arguments"},
      {"join-wifi a b c --camera 127.0.0.64", 2, "too many arguments"},
      {"snapshot --json --camera 127.0.0.64", 2, "snapshot takes no --json"},
      {"resolutions --subnet 127.0.164.0 --camera 127.0.0.64", 2, "resolutions takes no --subnet"},
      {"search --camera 127.0.0.64 --subnet 127.0.164.0", 2, "search takes no --camera"},
      {"repair --seconds 3 x.avi", 2, "repair takes no --seconds"},
      // Time-lapse options: only where they mean something, within their ranges.
      {"snapshot --every 0 --camera 127.0.0.64", 2, "--every wants a number of seconds from 1 to 86400"},
      {"record --every 86401 --camera 127.0.0.64", 2, "--every wants a number of seconds from 1 to 86400"},
      {"snapshot --every 1 --count 0 --camera 127.0.0.64", 2, "--count wants a number from 1 to 1000000"},
      {"snapshot --count 3 --camera 127.0.0.64", 2, "--count needs --every"},
      {"snapshot --every 2 --seconds 3 --camera 127.0.0.64", 2, "snapshot --every takes no --seconds"},
      {"record --every 1 --count 2 --camera 127.0.0.64", 2, "record takes no --count"},
      {"watch --every 2 --camera 127.0.0.64", 2, "watch takes no --every"},
      {"help dance", 2, "unknown command"},
      // After "--" a word that begins with '-' is an argument.
      {"set-ssid --camera 127.0.0.64 -x", 2, "unknown option '-x'"},
      {"set-ssid --camera 127.0.0.64 -- -x", 2, "the network name must be 4 to 32 bytes, not 2"},
  };
  for (const auto& c : cases) {
    TestRun r = run_cli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
  }
}

// Every command has its help, and every help ends with the one table of exit
// codes; the help is a result (standard output, exit code 0) and runs nothing.
TEST(Cli, EveryCommandHasItsHelp) {
  SplitRun all = run_split(ENGLISH, "--help");
  ASSERT_EQ(all.status, 0) << all.err;
  size_t table = all.out.find("exit codes");
  ASSERT_NE(table, std::string::npos) << all.out;
  std::string exit_codes = all.out.substr(table);
  for (const char* code : {"  0  done", "  1  failed", "  2  usage", "  3  record"}) {
    EXPECT_NE(exit_codes.find(code), std::string::npos) << code;
  }
  const char* commands[] = {"watch",  "snapshot",       "record",         "repair",      "set-ssid", "set-password",
                            "clear-password", "reboot", "set-resolution", "resolutions", "search",   "join-wifi"};
  for (const char* command : commands) {
    SCOPED_TRACE(command);
    EXPECT_NE(all.out.find(std::string("\n  ") + command), std::string::npos);
    for (const char* ask : {" --help", " -h --camera 127.0.0.64", " --seconds 0 --help"}) {
      SplitRun r = run_split(ENGLISH, command + std::string(ask));
      EXPECT_EQ(r.status, 0) << ask << r.err;
      EXPECT_EQ(r.err, "") << ask;
      EXPECT_EQ(r.out.rfind(std::string("usage: velmo-cli ") + command, 0), 0u) << ask << r.out;
      EXPECT_TRUE(r.out.ends_with(exit_codes)) << ask << r.out;
    }
    SplitRun help = run_split(ENGLISH, std::string("help ") + command);
    EXPECT_EQ(help.out, run_split(ENGLISH, command + std::string(" --help")).out);
  }
}

// The camera's answers are the window's texts: English by default, the
// camera viewer's own Chinese texts under a Chinese locale. The answer goes
// to standard output, a failure to standard error.
TEST(Cli, CameraAnswersInTheUsersLanguage) {
  CamPtr cam = start_camera("127.0.0.61", 5);
  ASSERT_NE(cam, nullptr);
  struct Case {
    const char* env;
    const char* args;  // nothing answers at 127.0.0.62
    int status;
    const char* out;
    const char* err;
  } cases[] = {
      {ENGLISH, "resolutions --camera 127.0.0.61", 0,
       "Supported resolutions:\n0: 1280 X 720\t@15\n1:  640 X 480\t@30\n2:  320 X 240\t@30\n3:  160 X 120\t@30\n", ""},
      {CHINESE, "resolutions --camera 127.0.0.61", 0,
       "支持的分辨率如下：\n0：1280 X 720\t@15\n1： 640 X 480\t@30\n2： 320 X 240\t@30\n3： 160 X 120\t@30\n", ""},
      {"LANGUAGE=zh_CN:en LC_ALL= LC_MESSAGES= LANG=C.UTF-8", "set-ssid Vantel-7 --camera 127.0.0.61", 0,
       "设置名称成功！\n", ""},
      {ENGLISH, "set-ssid Vantel-7 --camera 127.0.0.61", 0, "The Wi-Fi name is set!\n", ""},
      {CHINESE, "set-ssid Vantel-7 --camera 127.0.0.61", 0, "设置名称成功！\n", ""},
      {ENGLISH, "clear-password --camera 127.0.0.61", 0, "Done!\n", ""},
      {ENGLISH, "set-resolution 640x480 --camera 127.0.0.61", 0, "Resolution changed\n", ""},
      {CHINESE, "set-resolution 640x480 --camera 127.0.0.61", 0, "修改成功\n", ""},
      {ENGLISH, "reboot --camera 127.0.0.62", 1, "", "Setting failed!\n"},
      {CHINESE, "reboot --camera 127.0.0.62", 1, "", "设置失败！\n"},
      {ENGLISH, "resolutions --camera 127.0.0.62", 1, "", "Getting the list failed, please try again!\n"},
      {CHINESE, "resolutions --camera 127.0.0.62", 1, "", "获取失败，请重试！\n"},
      {CHINESE, "set-resolution 640x480 --camera 127.0.0.62", 1, "", "修改失败\n"},
      {ENGLISH, "join-wifi HomeNet homepass1 --camera 127.0.0.62", 1, "", "set fail.\n"},
  };
  for (const Case& c : cases) {
    SplitRun r = run_split(c.env, c.args);
    SCOPED_TRACE(std::string(c.env) + " " + c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// --json: one object on standard output, read here by a JSON parser.
TEST(Cli, JsonResults) {
  CamPtr cam = start_camera("127.0.0.63", 20);
  ASSERT_NE(cam, nullptr);

  SplitRun list = run_split(CHINESE, "resolutions --json --camera 127.0.0.63");
  EXPECT_EQ(list.status, 0) << list.err;
  QJsonObject sizes = json_of(list);
  EXPECT_EQ(sizes["camera"].toString(), "127.0.0.63");
  QJsonArray entries = sizes["resolutions"].toArray();
  ASSERT_EQ(entries.size(), 4);
  EXPECT_EQ(entries[0].toObject(), (QJsonObject{{"width", 1280}, {"height", 720}, {"fps", 15}}));
  EXPECT_EQ(entries[1].toObject(), (QJsonObject{{"width", 640}, {"height", 480}, {"fps", 30}}));

  SplitRun watch = run_split(ENGLISH, "watch --json --seconds 2 --camera 127.0.0.63");
  EXPECT_EQ(watch.status, 0) << watch.err;
  QJsonObject seen = json_of(watch);
  EXPECT_GT(seen["pictures"].toInteger(), 0);
  EXPECT_GT(seen["frames"].toObject()["udp"].toInteger(), 0);
  EXPECT_GT(seen["frames"].toObject()["tcp"].toInteger(), 0);
  EXPECT_GE(seen["largest"].toInteger(), seen["smallest"].toInteger());
  EXPECT_GT(seen["bytes"].toInteger(), 0);
  EXPECT_EQ(seen["width"].toInt(), 320);
  EXPECT_EQ(seen["height"].toInt(), 240);
  EXPECT_GE(seen["seconds"].toDouble(), 2.0);

  // record: the file's path alone on standard output, or the object.
  TempFolder temp("velmo-cli-json");
  auto dir = temp.path() / "media";  // made by the recording
  SplitRun plain = run_split(ENGLISH, "record --seconds 1 --camera 127.0.0.63 --media-dir " + dir.string());
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out, recording_in(dir, 0) + "\n");
  std::filesystem::remove_all(dir);
  SplitRun record = run_split(ENGLISH, "record --json --seconds 1 --camera 127.0.0.63 --media-dir " + dir.string());
  EXPECT_EQ(record.status, 0) << record.err;
  QJsonObject recorded = json_of(record);
  ASSERT_EQ(recorded["files"].toArray().size(), 1);
  std::string path = recorded["files"].toArray()[0].toString().toStdString();
  EXPECT_EQ(path, recording_in(dir, 0));
  EXPECT_GT(recorded["pictures"].toInteger(), 0);
  EXPECT_EQ(recorded["width"].toInt(), 320);
  EXPECT_EQ(recorded["fps"].toInt(), 15);
  EXPECT_FALSE(recorded["ends_early"].toBool());
  EXPECT_FALSE(recorded.contains("error"));
  EXPECT_TRUE(finished(path));
  cam.reset();

  // repair: one entry per file, whatever became of it.
  std::string killed = (dir / "killed \"quoted\".avi").string(), missing = (dir / "missing.avi").string();
  leave_unfinished(killed, 2);
  SplitRun repair = run_split(ENGLISH, "repair --json '" + killed + "' " + path + " " + missing);
  EXPECT_EQ(repair.status, 1) << repair.err;
  QJsonArray files = json_of(repair)["files"].toArray();
  ASSERT_EQ(files.size(), 3);
  EXPECT_EQ(files[0].toObject(),
            (QJsonObject{{"path", QString::fromStdString(killed)}, {"status", "repaired"}, {"pictures", 2}}));
  EXPECT_EQ(files[1].toObject(), (QJsonObject{{"path", QString::fromStdString(path)}, {"status", "finished"}}));
  EXPECT_EQ(files[2].toObject(), (QJsonObject{{"path", QString::fromStdString(missing)},
                                              {"status", "failed"},
                                              {"error", QString::fromLocal8Bit(strerror(ENOENT))}}));
  EXPECT_NE(repair.err.find(missing), std::string::npos) << repair.err;
}

// The search lists each camera once, however often it answers: as lines while
// it runs, or as one object at its end. (Its cameras share a /24 network of
// loopback addresses of their own.)
TEST(Cli, SearchListsEachCameraOnce) {
  CamsimOptions options;
  options.fps = 1;
  options.width = 160;
  options.height = 120;
  options.address = "127.0.164.7";
  CamPtr first(camsim_start(options), camsim_stop);
  options.address = "127.0.164.30";
  CamPtr second(camsim_start(options), camsim_stop);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Three seconds: the sweep comes round to both cameras a second time.
  SplitRun lines = run_split(ENGLISH, "search --subnet 127.0.164.0 --seconds 3");
  EXPECT_EQ(lines.status, 0) << lines.err;
  EXPECT_EQ(lines.out, "Clients List:\n1 : 127.0.164.7\n2 : 127.0.164.30\n");
  EXPECT_EQ(lines.err, "searching 127.0.164.0/24 for 3 s\n");
  SplitRun json = run_split(ENGLISH, "search --json --subnet 127.0.164.99 --seconds 3");
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json_of(json), (QJsonObject{{"network", "127.0.164.0/24"},
                                        {"seconds", 3},
                                        {"cameras", QJsonArray{"127.0.164.7", "127.0.164.30"}}}));
  first.reset();
  second.reset();
  SplitRun none = run_split(ENGLISH, "search --json --subnet 127.0.164.0 --seconds 1");
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(json_of(none)["cameras"].toArray().size(), 0);
}

}  // namespace
