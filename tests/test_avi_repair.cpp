// The repair of unfinished recordings: every file it repairs is compared
// whole with the file the writer makes when it is ended right after the same
// pictures; recordings killed at random moments are repaired and read back by
// ffprobe; finished, foreign and locked files stay as they are.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "avi_repair.h"
#include "avi_writer.h"
#include "killed_recording.h"
#include "recorder.h"
#include "shell.h"
#include "temp_folder.h"
#include "test_pictures.h"
#include "test_support.h"
#include "zudared.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_all(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// What a file declares and holds.
struct Streams {
  bool video = true;
  int audio_tracks = 0;
  int32_t width = 320, height = 240;
};

AviFile* start_file(const std::string& path, const Streams& streams) {
  AviFile* file = AVI_create_file(path.c_str());
  if (file == nullptr) return nullptr;
  if (streams.video) AVI_define_video(file, streams.width, streams.height, 15.0, "MJPG");
  for (int k = 0; k < streams.audio_tracks; k++) AVI_define_audio(file, 1, 8000, 16);
  return file;
}

// The file the writer makes of `pictures`: ended when `finish`, else left as
// a killed process leaves it (descriptor closed, nothing more written).
void make_file(const std::string& path, const Streams& streams, const std::vector<Bytes>& pictures, bool finish) {
  std::filesystem::remove(path);
  AviFile* file = start_file(path, streams);
  ASSERT_NE(file, nullptr);
  for (const Bytes& picture : pictures) ASSERT_EQ(AVI_put_video_frame(file, picture.data(), picture.size()), 0);
  if (finish) {
    ASSERT_EQ(AVI_end_file(file), 0);
  } else {
    close(file->fd);
    std::free(file->index);
    std::free(file);
  }
}

// "nb_frames nb_read_packets duration" of the file's video stream.
std::string probe(const std::string& path) {
  std::string command = "ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                        "stream=nb_frames,nb_read_packets,duration -of csv=p=0 '" + path + "'";
  return test_run(command).out;
}

std::string expected_probe(size_t pictures) {
  char text[128];
  std::snprintf(text, sizeof text, "%.6f,%zu,%zu\n", double(pictures) / 15.0, pictures, pictures);
  return text;
}

// Compares two files' bytes, naming the first difference.
void expect_same_file(const std::string& actual_path, const std::string& expected_path) {
  Bytes actual = read_all(actual_path), expected = read_all(expected_path);
  ASSERT_EQ(actual.size(), expected.size());
  auto diff = std::mismatch(actual.begin(), actual.end(), expected.begin());
  EXPECT_TRUE(diff.first == actual.end()) << "first difference at offset " << (diff.first - actual.begin());
}

class AviRepair : public testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir_.file(name); }

  TempFolder dir_{"velmo_repair"};
};

// Pictures of odd and even lengths, each filled with its own byte.
std::vector<Bytes> some_pictures() {
  std::vector<Bytes> pictures;
  for (size_t k = 0; k < 5; k++) pictures.emplace_back(size_t(300 + 51 * k), uint8_t(0x21 + k));
  return pictures;
}

TEST_F(AviRepair, UnfinishedFilesBecomeWhatTheWriterEndsThemAs) {
  const std::vector<Bytes> pictures = some_pictures();
  // Where picture k's chunk starts in the file (2048 + the padded chunks before).
  auto chunk_at = [&](size_t k) {
    size_t at = 2048;
    for (size_t i = 0; i < k; i++) at += 8 + pictures[i].size() + (pictures[i].size() & 1);
    return at;
  };
  struct Case {
    const char* name;
    Streams streams;
    size_t cut;      // the file's length after the crash; 0: as written
    Bytes tail;      // bytes a crash left after the pictures
    size_t kept;     // whole pictures in the repaired file
  };
  const Case cases[] = {
      {"every picture whole", {}, 0, {}, 5},
      {"cut in the last picture", {}, chunk_at(4) + 8 + 100, {}, 4},
      {"cut in the last chunk's header", {}, chunk_at(4) + 5, {}, 4},
      {"cut before an odd picture's pad byte", {}, chunk_at(3) + 8 + pictures[3].size(), {}, 4},
      {"cut right after the header", {}, 2048, {}, 0},
      {"a torn index from an interrupted finish", {}, 0, {'i', 'd', 'x', '1', 80, 0, 0, 0, '0', '0'}, 5},
      {"zeros after the pictures", {}, 0, Bytes(3000, 0), 5},
      {"audio streams declared", {true, 2}, chunk_at(2) + 20, {}, 2},
      {"streams never declared", {false, 0}, 0, {}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = path("cut.avi"), reference = path("reference.avi");
    make_file(p, c.streams, pictures, false);
    if (c.cut != 0) std::filesystem::resize_file(p, c.cut);
    if (!c.tail.empty()) {
      std::ofstream(p, std::ios::binary | std::ios::app)
          .write(reinterpret_cast<const char*>(c.tail.data()), std::streamsize(c.tail.size()));
    }
    AviRepairResult result = avi_repair_file(p.c_str());
    EXPECT_EQ(result.status, AviRepairStatus::repaired);
    EXPECT_EQ(result.pictures, c.kept);
    make_file(reference, c.streams, std::vector<Bytes>(pictures.begin(), pictures.begin() + long(c.kept)), true);
    expect_same_file(p, reference);
    // A repaired file is finished: a second repair leaves it alone.
    Bytes repaired = read_all(p);
    EXPECT_EQ(avi_repair_file(p.c_str()).status, AviRepairStatus::finished);
    EXPECT_EQ(read_all(p), repaired);
  }
}

// A recording killed while its stop was finishing it (the last frame written
// once more, the index on its way, the header still provisional) comes back
// as exactly the file the stop would have finished.
TEST_F(AviRepair, KilledWhileStoppingGivesTheStoppedFile) {
  std::string stopped = path("stopped.avi");
  static uint32_t now = 5000;
  zudared_recorder().now_ms = [] { return now; };
  RV_SetVideoParams(320, 240, 15);
  ASSERT_EQ(RV_StartRecord(stopped.c_str()), 1);
  for (const Bytes& frame : some_pictures()) {
    now += 70;
    RV_AddVideoData(frame.data(), int(frame.size()));
  }
  RV_StopRecord();
  zudared_recorder().now_ms = local_clock_now;
  Bytes finished = read_all(stopped);
  std::string provisional = path("provisional.avi");
  make_file(provisional, {}, {}, false);
  Bytes header = read_all(provisional);
  size_t index_at = 2044 + (finished[2040] | finished[2041] << 8 | size_t(finished[2042]) << 16);
  for (size_t cut : {index_at, index_at + 5, index_at + 8 + 20, finished.size()}) {
    SCOPED_TRACE(cut);
    std::string p = path("killed.avi");
    Bytes killed(finished.begin(), finished.begin() + long(cut));
    std::copy(header.begin(), header.end(), killed.begin());
    write_all(p, killed);
    EXPECT_EQ(avi_repair_file(p.c_str()).status, AviRepairStatus::repaired);
    expect_same_file(p, stopped);
  }
}

TEST_F(AviRepair, LeavesOtherFilesAlone) {
  const std::vector<Bytes> pictures = some_pictures();
  std::string finished = path("finished.avi");
  make_file(finished, {}, pictures, true);
  std::string unfinished = path("unfinished.avi");
  make_file(unfinished, {}, pictures, false);
  Bytes provisional = read_all(unfinished);
  Bytes torn_header = provisional;
  std::fill(torn_header.begin() + 100, torn_header.begin() + 2048, 0);  // a header write cut short
  const struct {
    const char* name;
    Bytes bytes;
    AviRepairStatus status;
  } cases[] = {
      {"finished", read_all(finished), AviRepairStatus::finished},
      {"header cut short", Bytes(1000, 0), AviRepairStatus::not_repairable},
      {"provisional header cut short", Bytes(provisional.begin(), provisional.begin() + 2000),
       AviRepairStatus::not_repairable},
      {"header torn", torn_header, AviRepairStatus::not_repairable},
      {"not an AVI", Bytes(5000, 'x'), AviRepairStatus::not_repairable},
      {"empty", {}, AviRepairStatus::not_repairable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = path("other.avi");
    write_all(p, c.bytes);
    EXPECT_EQ(avi_repair_file(p.c_str()).status, c.status);
    EXPECT_EQ(read_all(p), c.bytes);
  }
  AviRepairResult missing = avi_repair_file(path("missing.avi").c_str());
  EXPECT_EQ(missing.status, AviRepairStatus::failed);
  EXPECT_EQ(missing.error, ENOENT);
}

// A recording in progress holds its lock: the folder's repair passes it by
// and it goes on undisturbed, while a killed recording beside it is repaired.
TEST_F(AviRepair, FolderRepairSkipsTheRecordingInProgress) {
  const std::vector<Bytes> pictures = some_pictures();
  std::string killed = path("20250101_100000.avi"), finished = path("20250101_090000.avi");
  std::string live = path("20250101_110000.avi"), note = path("notes.txt");
  make_file(killed, {}, pictures, false);
  make_file(finished, {}, pictures, true);
  write_all(note, Bytes(3000, 0));
  Bytes finished_bytes = read_all(finished);

  AviFile* recording = start_file(live, {});
  ASSERT_NE(recording, nullptr);
  ASSERT_EQ(AVI_put_video_frame(recording, pictures[0].data(), pictures[0].size()), 0);
  Bytes live_bytes = read_all(live);
  EXPECT_EQ(avi_repair_file(live.c_str()).status, AviRepairStatus::in_use);

  AviFolderRepair repair = avi_repair_folder(dir_.path());
  EXPECT_EQ(repair.repaired, std::vector<std::string>{killed});
  EXPECT_EQ(repair.pictures, 5u);
  EXPECT_TRUE(repair.failed.empty());
  EXPECT_EQ(avi_repair_summary(repair), "Repaired the unfinished recording 20250101_100000.avi (5 pictures).");
  EXPECT_EQ(read_all(live), live_bytes);
  EXPECT_EQ(read_all(finished), finished_bytes);
  EXPECT_EQ(read_all(note), Bytes(3000, 0));

  ASSERT_EQ(AVI_put_video_frame(recording, pictures[1].data(), pictures[1].size()), 0);
  ASSERT_EQ(AVI_end_file(recording), 0);
  std::string reference = path("reference.avi");
  make_file(reference, {}, {pictures[0], pictures[1]}, true);
  expect_same_file(live, reference);
  EXPECT_EQ(avi_repair_summary(AviFolderRepair{}), "");
}

// The recorder in a child process, killed (SIGKILL) at a random moment. The
// child takes one frame per go-ahead and reports how many pictures its file
// holds after it; the parent kills it a random fraction of a frame's time
// after a go-ahead. The repaired file holds every picture reported, is the
// writer's file of those pictures byte for byte, and ffprobe reads its frame
// count and duration.
TEST_F(AviRepair, RecordingsKilledAtRandomMoments) {
  std::vector<Bytes> frames;
  for (uint32_t k = 0; k < 4; k++) frames.push_back(jpeg_encode(picture_scene(640, 480, k), 640, 480, Sampling::s420, 95));
  std::mt19937 random(20251212);
  constexpr int FRAMES_PER_RUN = 30;
  for (int round = 0; round < 12; round++) {
    SCOPED_TRACE(round);
    std::string p = path("killed.avi");
    int32_t reported = record_and_kill(p, frames, FRAMES_PER_RUN, random);
    ASSERT_GE(reported, 0);

    AviRepairResult result = avi_repair_file(p.c_str());
    ASSERT_EQ(result.status, AviRepairStatus::repaired);
    // Every picture reported, and at most the one being written when it died.
    EXPECT_GE(int32_t(result.pictures), reported);
    EXPECT_LE(int32_t(result.pictures), reported + 1);
    // The recorder wrote frame 0 first, then each frame once its slot ended.
    std::vector<Bytes> written;
    for (uint32_t k = 0; k < result.pictures; k++) written.push_back(frames[(k == 0 ? 0 : k - 1) % frames.size()]);
    std::string reference = path("reference.avi");
    Streams streams;
    streams.width = 640;
    streams.height = 480;
    make_file(reference, streams, written, true);
    expect_same_file(p, reference);
    EXPECT_EQ(probe(p), expected_probe(result.pictures));
  }
}

}  // namespace
