// The recorder through its exports: pacing on an injected clock, the
// recording's lifecycle, hostile input, a stop racing a feeding thread, and
// recordings of real JPEG frames read back by ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "recorder.h"
#include "shell.h"
#include "temp_folder.h"
#include "test_pictures.h"
#include "test_support.h"
#include "zudared.h"

namespace {

std::atomic<uint32_t> fake_now{0};
uint32_t fake_clock() { return fake_now.load(std::memory_order_relaxed); }

std::vector<uint8_t> read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t le32_at(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The pictures of a finished recording in file order, read through its index;
// each index record must match the chunk it points at.
std::vector<std::string> pictures_in(const std::string& path) {
  std::vector<uint8_t> b = read_all(path);
  std::vector<std::string> pictures;
  if (b.size() < 2056) {
    ADD_FAILURE() << path << " is " << b.size() << " bytes";
    return pictures;
  }
  size_t index_at = 2044 + le32_at(b, 2040);
  EXPECT_EQ(le32_at(b, 4), b.size() - 8);
  EXPECT_EQ(std::memcmp(&b[index_at], "idx1", 4), 0);
  uint32_t count = le32_at(b, index_at + 4) / 16;
  EXPECT_EQ(index_at + 8 + count * 16, b.size());
  EXPECT_EQ(le32_at(b, 48), count);
  for (uint32_t k = 0; k < count && index_at + 24 + k * 16 <= b.size(); k++) {
    size_t at = le32_at(b, index_at + 8 + k * 16 + 8);
    uint32_t length = le32_at(b, index_at + 8 + k * 16 + 12);
    if (at + 8 + length > index_at || std::memcmp(&b[at], "00db", 4) != 0 || le32_at(b, at + 4) != length) {
      ADD_FAILURE() << "index record " << k << " points at no picture chunk";
      break;
    }
    pictures.emplace_back(reinterpret_cast<const char*>(&b[at + 8]), length);
  }
  return pictures;
}

void offer(const char* frame) { RV_AddVideoData(reinterpret_cast<const unsigned char*>(frame), int(std::strlen(frame))); }

class Recording : public testing::Test {
 protected:
  void SetUp() override { zudared_recorder().now_ms = fake_clock; }
  void TearDown() override {
    RV_StopRecord();
    zudared_recorder().now_ms = local_clock_now;
    zudared_recorder().file_limit = AVI_FILE_LIMIT;
    zudared_recorder().set_failure_callback(nullptr, nullptr);
  }
  std::string path(const char* name) const { return dir_.file(name); }

  TempFolder dir_{"velmo_rec"};
};

TEST_F(Recording, PacingToFrameSlots) {
  struct Offer {
    int32_t at;  // ms after the first frame
    const char* frame;
  };
  struct Case {
    const char* name;
    int fps;
    uint32_t start;  // clock value of the first frame
    std::vector<Offer> offers;
    int32_t slot;  // next_slot_ms after the offers, relative to `start`
    std::vector<std::string> file;  // the stop adds the last frame once more
  };
  const Case cases[] = {
      {"frames within a slot replace each other", 15, 5000, {{0, "F1"}, {40, "F2"}, {70, "F3"}}, 66,
       {"F1", "F2", "F3"}},
      {"frames every 33 ms", 15, 5000,
       {{0, "F1"}, {33, "F2"}, {66, "F3"}, {99, "F4"}, {132, "F5"}, {165, "F6"}, {198, "F7"}}, 198,
       {"F1", "F2", "F4", "F6", "F7"}},
      {"late by less than a slot", 15, 5000, {{0, "F1"}, {100, "F2"}}, 66, {"F1", "F1", "F2"}},
      {"a gap is filled with the frame that ends it", 15, 5000, {{0, "F1"}, {200, "G"}}, 198,
       {"F1", "F1", "G", "G", "G"}},
      {"live again right after a gap", 15, 5000, {{0, "F1"}, {200, "G"}, {264, "H"}}, 264,
       {"F1", "F1", "G", "G", "G", "H"}},
      {"the clock wraps", 15, 0xFFFFFFD0, {{0, "F1"}, {40, "F2"}, {70, "F3"}}, 66, {"F1", "F2", "F3"}},
      {"the clock goes back", 15, 5000, {{0, "F1"}, {-500, "F2"}}, 0, {"F1", "F2"}},
      {"one frame only", 15, 5000, {{0, "F1"}}, 0, {"F1", "F1"}},
      {"fps 0 keeps the interval", 0, 5000, {{0, "F1"}, {40, "F2"}, {70, "F3"}}, 66, {"F1", "F2", "F3"}},
      {"fps above 1000 keeps 1 ms", 2000, 5000, {{0, "F1"}, {0, "F2"}, {1, "F3"}, {3, "F4"}}, 3,
       {"F1", "F2", "F3", "F4", "F4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = path("paced.avi");
    RV_SetVideoParams(64, 48, 15);  // a 66 ms interval, unless c.fps sets another
    RV_SetVideoParams(64, 48, c.fps);
    ASSERT_EQ(RV_StartRecord(p.c_str()), 1);
    for (const Offer& o : c.offers) {
      fake_now = c.start + uint32_t(o.at);
      offer(o.frame);
    }
    EXPECT_EQ(uint32_t(zudared_recorder().next_slot_ms), c.start + uint32_t(c.slot));
    RV_StopRecord();
    EXPECT_EQ(pictures_in(p), c.file);
  }
}

TEST_F(Recording, StartTwiceKeepsTheFirstRecording) {
  std::string first = path("first.avi"), second = path("second.avi");
  RV_SetVideoParams(64, 48, 15);
  ASSERT_EQ(RV_StartRecord(first.c_str()), 1);
  fake_now = 1000;
  offer("F1");
  EXPECT_EQ(RV_StartRecord(second.c_str()), 1);
  fake_now = 1040;
  offer("F2");
  RV_StopRecord();
  EXPECT_FALSE(std::filesystem::exists(second));
  EXPECT_EQ(pictures_in(first), (std::vector<std::string>{"F1", "F2"}));
}

TEST_F(Recording, StopWithoutFramesWritesOneEmptyPicture) {
  std::string p = path("empty.avi");
  RV_SetVideoParams(64, 48, 15);
  ASSERT_EQ(RV_StartRecord(p.c_str()), 1);
  RV_StopRecord();
  EXPECT_EQ(pictures_in(p), std::vector<std::string>{""});
  // A second stop has nothing left to finish.
  auto before = read_all(p);
  RV_StopRecord();
  EXPECT_EQ(read_all(p), before);
}

TEST_F(Recording, IgnoresNullNegativeAndIdleFrames) {
  std::string p = path("hostile.avi");
  offer("IDLE");  // no recording: not kept either
  RV_SetVideoParams(64, 48, 15);
  ASSERT_EQ(RV_StartRecord(p.c_str()), 1);
  fake_now = 1000;
  RV_AddVideoData(nullptr, 4);
  RV_AddVideoData(reinterpret_cast<const unsigned char*>("NEG"), -1);
  EXPECT_EQ(zudared_recorder().next_slot_ms, 0);
  offer("F1");
  fake_now = 1100;
  RV_AddVideoData(nullptr, 0);
  RV_AddVideoData(reinterpret_cast<const unsigned char*>("NEG"), -3);
  EXPECT_EQ(zudared_recorder().next_slot_ms, 1000);
  RV_StopRecord();
  offer("AFTER");
  EXPECT_EQ(pictures_in(p), (std::vector<std::string>{"F1", "F1"}));
}

TEST_F(Recording, FileThatCannotBeCreated) {
  std::string missing = path("missing/rec.avi");
  EXPECT_EQ(RV_StartRecord(missing.c_str()), 0);
  RecorderFailure failure;
  ASSERT_TRUE(zudared_recorder().last_failure(&failure));
  EXPECT_EQ(failure.path, missing);
  EXPECT_EQ(failure.error, ENOENT);
  EXPECT_EQ(RV_StartRecord(nullptr), 0);
  EXPECT_EQ(zudared_recorder().is_open, 0);
  offer("F1");  // still idle
  EXPECT_EQ(zudared_recorder().next_slot_ms, 0);
}

TEST_F(Recording, StopClearsTheStreamParameters) {
  std::string with = path("with.avi"), without = path("without.avi");
  RV_SetVideoParams(64, 48, 15);
  RV_SetAudioParams(1, 8000, 16);
  ASSERT_EQ(RV_StartRecord(with.c_str()), 1);
  RV_StopRecord();
  ASSERT_EQ(RV_StartRecord(without.c_str()), 1);
  RV_StopRecord();
  const struct {
    size_t at;
    uint32_t with, without;
  } fields[] = {
      {0x38, 2, 1},                  // streams
      {0x40, 64, 0},                 {0x44, 48, 0},  // size
      {0x84, 15000000, 0},           // rate
      {0x70, 0x47504A4D, 0},         // handler "MJPG"
      {212, 0x5453494C, 0x5453494C}, // "LIST": audio stream list, or the INFO list
      {212 + 8, 0x6C727473, 0x4F464E49},  // "strl" or "INFO"
  };
  std::vector<uint8_t> a = read_all(with), b = read_all(without);
  ASSERT_EQ(a.size(), 2080u);
  ASSERT_EQ(b.size(), 2080u);
  for (const auto& f : fields) {
    EXPECT_EQ(le32_at(a, f.at), f.with) << "offset " << f.at;
    EXPECT_EQ(le32_at(b, f.at), f.without) << "offset " << f.at;
  }
}

// One thread feeds frames while the other stops: every frame is written whole
// or not at all, and frames after the stop find no recording.
TEST_F(Recording, StopWhileAnotherThreadFeeds) {
  std::string p = path("race.avi");
  RV_SetVideoParams(64, 48, 15);
  ASSERT_EQ(RV_StartRecord(p.c_str()), 1);
  std::atomic<int> offered{0};
  std::atomic<bool> done{false};
  std::thread feeder([&] {
    std::string frame(3000, 'J');
    while (!done.load(std::memory_order_relaxed)) {
      fake_now.fetch_add(33, std::memory_order_relaxed);
      RV_AddVideoData(reinterpret_cast<const unsigned char*>(frame.data()), int(frame.size()));
      offered.fetch_add(1, std::memory_order_relaxed);
    }
  });
  while (offered.load(std::memory_order_relaxed) < 200) std::this_thread::yield();
  RV_StopRecord();
  int at_stop = offered.load(std::memory_order_relaxed);
  while (offered.load(std::memory_order_relaxed) < at_stop + 50) std::this_thread::yield();
  done = true;
  feeder.join();
  std::vector<std::string> pictures = pictures_in(p);
  EXPECT_GE(pictures.size(), 100u);
  EXPECT_LE(int(pictures.size()), at_stop / 2 + 3);
  for (const std::string& picture : pictures) EXPECT_EQ(picture, std::string(3000, 'J'));
}

// Frames of different lengths (odd and even), one per 66 ms slot and a gap.
void offer_numbered_frames(int count) {
  for (int k = 0; k < count; k++) {
    std::string frame = "frame " + std::to_string(k) + std::string(size_t(40 + 37 * (k % 5)), char('a' + k % 26));
    fake_now = 7000 + uint32_t(66 * k) + (k == count / 2 ? 200u : 0u);
    RV_AddVideoData(reinterpret_cast<const unsigned char*>(frame.data()), int(frame.size()));
  }
}

// A file that reaches the size limit is finished and the recording goes on in
// the next free name, without a picture lost or doubled.
TEST_F(Recording, FileLimitRollsOverWithoutLosingAFrame) {
  std::string reference = path("whole.avi");
  RV_SetVideoParams(64, 48, 15);
  ASSERT_EQ(RV_StartRecord(reference.c_str()), 1);
  offer_numbered_frames(60);
  RV_StopRecord();
  std::vector<std::string> expected = pictures_in(reference);
  ASSERT_GT(expected.size(), 60u);

  constexpr uint32_t limit = 2048 + 1200;
  std::string first = path("roll.avi"), taken = path("roll_1.avi");
  std::ofstream(taken) << "someone else's";
  zudared_recorder().file_limit = limit;
  RV_SetVideoParams(64, 48, 15);
  ASSERT_EQ(RV_StartRecord(first.c_str()), 1);
  offer_numbered_frames(60);
  RV_StopRecord();

  std::vector<std::string> files = zudared_recorder().files();
  ASSERT_GE(files.size(), 4u);
  EXPECT_EQ(files[0], first);
  EXPECT_EQ(files[1], path("roll_2.avi"));
  EXPECT_EQ(files[2], path("roll_3.avi"));
  std::vector<std::string> pictures;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    EXPECT_LE(std::filesystem::file_size(file), limit);
    std::vector<uint8_t> b = read_all(file);
    ASSERT_GE(b.size(), 0xB0u);
    EXPECT_EQ(le32_at(b, 0x40), 64u);  // every file has the recording's streams
    EXPECT_EQ(le32_at(b, 0x84), 15000000u);
    for (std::string& picture : pictures_in(file)) pictures.push_back(std::move(picture));
  }
  EXPECT_EQ(pictures, expected);
  EXPECT_EQ(read_all(taken), std::vector<uint8_t>({'s', 'o', 'm', 'e', 'o', 'n', 'e', ' ', 'e', 'l', 's', 'e', '\'', 's'}));
  EXPECT_FALSE(zudared_recorder().last_failure(nullptr));
}

struct Told {
  int calls = 0;
  RecorderFailure failure;
};
void remember_failure(const RecorderFailure& failure, void* user) {
  auto* told = static_cast<Told*>(user);
  told->calls++;
  told->failure = failure;
}

// Runs in a child process under a file-size limit (SIGXFSZ ignored), as on a
// disk that fills up: the recording stops by itself, is finished with what it
// has, and the failure is told once. 0 when all of that held.
int record_until_full(const std::string& p) {
  signal(SIGXFSZ, SIG_IGN);
  rlimit lim{20000, 20000};
  if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return 2;
  Told told;
  zudared_recorder().set_failure_callback(remember_failure, &told);
  RV_SetVideoParams(64, 48, 15);
  if (RV_StartRecord(p.c_str()) != 1) return 3;
  std::string frame(1000, 'J');
  int offered = 0;
  for (; offered < 100 && zudared_recorder().is_recording(); offered++) {
    fake_now = 1000 + uint32_t(66 * offered);
    RV_AddVideoData(reinterpret_cast<const unsigned char*>(frame.data()), int(frame.size()));
  }
  if (zudared_recorder().is_recording() || offered < 15) return 4;
  RecorderFailure failure;
  if (!zudared_recorder().last_failure(&failure) || told.calls != 1) return 5;
  if (failure.path != p || failure.error != EFBIG || failure.reason != std::strerror(EFBIG)) return 6;
  if (told.failure.path != p || told.failure.error != EFBIG) return 7;
  RV_StopRecord();  // nothing left to do
  return told.calls == 1 ? 0 : 8;
}

TEST_F(Recording, WriteFailureEndsAndReportsTheRecording) {
  std::string p = path("full.avi");
  EXPECT_EXIT(std::_Exit(record_until_full(p)), testing::ExitedWithCode(0), "");
  std::vector<std::string> pictures = pictures_in(p);
  EXPECT_GE(pictures.size(), 15u);
  for (const std::string& picture : pictures) EXPECT_EQ(picture, std::string(1000, 'J'));
}

// A recording whose folder is removed stops at its next picture and says so.
TEST_F(Recording, RemovedFolderEndsTheRecording) {
  std::string folder = path("gone");
  std::filesystem::create_directory(folder);
  std::string p = folder + "/rec.avi";
  Told told;
  zudared_recorder().set_failure_callback(remember_failure, &told);
  RV_SetVideoParams(64, 48, 15);
  ASSERT_EQ(RV_StartRecord(p.c_str()), 1);
  fake_now = 1000;
  offer("F1");
  std::filesystem::remove_all(folder);
  fake_now = 1070;
  offer("F2");
  EXPECT_FALSE(zudared_recorder().is_recording());
  EXPECT_EQ(told.calls, 1);
  EXPECT_EQ(told.failure.path, p);
  EXPECT_EQ(told.failure.error, ENOENT);
  RV_StopRecord();
  EXPECT_EQ(told.calls, 1);
}

// A colour JPEG of `width` x `height`, every pixel grey `level`.
std::vector<uint8_t> grey_jpeg(int width, int height, uint8_t level) {
  return jpeg_encode(std::vector<uint8_t>(size_t(width) * height * 3, level), width, height, Sampling::s420, 90);
}

// What `command` printed (standard output and error); it must succeed.
std::string run_and_read(const std::string& command) {
  TestRun run = test_run(command);
  EXPECT_EQ(run.status, 0) << command;
  return run.out;
}

// Frames of grey levels 20, 50, 80 ... offered every 33 ms at 15 fps: the
// decoded recording shows the paced sequence, at the right size and codec.
TEST_F(Recording, FfmpegReadsRecordingOfJpegFrames) {
  constexpr int width = 64, height = 48;
  std::string p = path("real.avi");
  RV_SetVideoParams(width, height, 15);
  ASSERT_EQ(RV_StartRecord(p.c_str()), 1);
  for (int k = 0; k < 7; k++) {
    std::vector<uint8_t> jpeg = grey_jpeg(width, height, uint8_t(20 + 30 * k));
    fake_now = 90000 + uint32_t(33 * k);
    RV_AddVideoData(jpeg.data(), int(jpeg.size()));
  }
  RV_StopRecord();

  EXPECT_EQ(run_and_read("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                         "stream=codec_name,width,height,nb_read_frames -of default=noprint_wrappers=1 '" +
                         p + "'"),
            "codec_name=mjpeg\nwidth=64\nheight=48\nnb_read_frames=5\n");

  std::string raw = path("frames.gray");
  EXPECT_EQ(run_and_read("ffmpeg -nostdin -v error -i '" + p + "' -fps_mode passthrough -f rawvideo -pix_fmt gray '" +
                         raw + "'"),
            "");
  std::vector<uint8_t> pixels = read_all(raw);
  ASSERT_EQ(pixels.size(), size_t(5 * width * height));
  std::vector<int> frames;
  for (size_t f = 0; f < 5; f++) {
    long sum = 0;
    for (size_t i = 0; i < size_t(width * height); i++) sum += pixels[f * width * height + i];
    int level = int(sum / (width * height));
    frames.push_back((level - 20 + 15) / 30 + 1);  // the nearest frame number
  }
  EXPECT_EQ(frames, (std::vector<int>{1, 2, 4, 6, 7}));
}

}  // namespace
