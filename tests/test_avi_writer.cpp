// The AVI writer, checked byte for byte: every file is compared whole against
// the bytes its layout calls for, with zeros everywhere else.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "avi_writer.h"
#include "temp_folder.h"

namespace {

// Bytes expected at one offset of a file.
struct Field {
  // Offset from the start of the file where these bytes must appear.
  uint32_t at;
  std::vector<uint8_t> bytes;
};

// A four-character code copied as its four bytes with no terminator, so the stored tag is exactly
// the text given.
Field tag(uint32_t at, const char* four) { return {at, std::vector<uint8_t>(four, four + 4)}; }
// Little-endian, as every AVI field is: 0x12345678 is expected as 78 56 34 12.
Field u32(uint32_t at, uint32_t v) {
  return {at, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}};
}
// Little-endian 16-bit value, such as the planes and bit-count fields of the video format.
Field u16(uint32_t at, uint16_t v) { return {at, {uint8_t(v), uint8_t(v >> 8)}}; }

// The fill byte of picture k: 0x11 for the first, 0x22 for the second, and so on. Past 0xFF it
// keeps only the low byte, so k = 15 gives 0x10.
uint8_t picture_byte(size_t k) { return uint8_t(0x11 * (k + 1)); }

struct Audio {
  int32_t channels, rate, bits;
  uint32_t scale;  // sample size / 4: scale, sample size and block align
};

// What a file should hold: its streams and pictures, provisional or final.
struct Layout {
  // The defaults are what the tests pass to AVI_define_video: 640x480 at 15 frames per second.
  // That gives 66667 microseconds per frame and a rate of 15000000 over a scale of 1000000.
  int32_t width = 640, height = 480;
  uint32_t us_per_frame = 66667, rate = 15000000;
  const char* handler = "MJPG";
  std::vector<Audio> tracks;
  std::vector<uint32_t> pictures;  // lengths; picture k is filled with picture_byte(k)
  // False for a file still being written, whose header holds placeholders, a zero frame count and
  // no INFO list.
  bool final = true;
  // Cleared when the index could not be written at the end. The file is then final but carries no
  // idx1 chunk and has the has-index flag (0x10) off.
  bool index_written = true;
};

// The header fields, then the picture chunks and (final) the index, laid out
// from 2048 on. Returns the file's length through `size`.
std::vector<Field> layout_fields(const Layout& l, uint32_t* size) {
  // End of the hdrl list: the video stream list fills 88..212, and each audio stream list takes
  // 100 bytes after it. With eight tracks e is 1012.
  uint32_t e = 212 + 100 * uint32_t(l.tracks.size());
  // Where the JUNK chunk starts. In a final file it follows an 84-byte INFO list. With no audio, e
  // is 212 and j is 296, and JUNK then holds 2028 - 296 = 1732 bytes so that it ends exactly at
  // 2036, where the movi list begins.
  uint32_t j = l.final ? e + 84 : e;
  std::vector<Field> f;
  // Picture data begins right after the "movi" tag at 2044, so the first chunk header is at 2048
  // whatever the stream count.
  uint32_t at = 2048;
  std::vector<uint32_t> offsets;
  for (size_t k = 0; k < l.pictures.size(); k++) {
    offsets.push_back(at);
    f.push_back(tag(at, "00db"));
    f.push_back(u32(at + 4, l.pictures[k]));
    f.push_back({at + 8, std::vector<uint8_t>(l.pictures[k], picture_byte(k))});
    // Chunks are padded to even length: a 10001-byte picture takes 8 + 10001 + 1 = 10010 bytes.
    // The pad byte stays zero in the expected file.
    at += 8 + l.pictures[k] + (l.pictures[k] & 1);
  }
  // The movi list size counts from the "movi" tag to the end of the last chunk, so a file with no
  // pictures has 4.
  uint32_t movi = at - 2044;
  // Only a final file with its index has idx1. Its 16-byte entries are checked for tag, absolute
  // file offset and length, and their flags word must stay zero.
  if (l.final && l.index_written) {
    f.push_back(tag(at, "idx1"));
    f.push_back(u32(at + 4, 16 * uint32_t(offsets.size())));
    at += 8;
    for (size_t k = 0; k < offsets.size(); k++, at += 16) {
      f.push_back(tag(at, "00db"));
      // The offset is absolute from the file's start (2048 for the first picture), not relative to
      // the movi list.
      f.push_back(u32(at + 8, offsets[k]));
      f.push_back(u32(at + 12, l.pictures[k]));
    }
  }
  *size = at;
  uint32_t frames = l.final ? uint32_t(l.pictures.size()) : 0;
  // 0x10 is the AVI has-index flag and 0x100 the interleaved flag. A provisional header already
  // carries both.
  uint32_t flags = l.final && !l.index_written ? 0x100 : 0x110;
  // An unfinished file carries this value in both the RIFF size and the movi list size, where a
  // finished one has real sizes.
  uint32_t placeholder = 0xFEFFF003;
  // Every header byte not listed here must be zero, including the video stream's frame rate fields
  // that are not named and the INFO list's 64-byte ISFT body.
  std::vector<Field> h = {
      tag(0, "RIFF"), u32(4, l.final ? at - 8 : placeholder), tag(8, "AVI "), tag(12, "LIST"),
      u32(16, e - 20), tag(20, "hdrl"), tag(24, "avih"), u32(28, 56), u32(32, l.us_per_frame),
      u32(44, flags), u32(48, frames), u32(56, 1 + uint32_t(l.tracks.size())), u32(64, uint32_t(l.width)),
      u32(68, uint32_t(l.height)), tag(88, "LIST"), u32(92, 116), tag(96, "strl"), tag(100, "strh"),
      u32(104, 56), tag(108, "vids"), tag(112, l.handler), u32(128, 1000000), u32(132, l.rate),
      u32(140, frames), u32(148, 0xFFFFFFFF), tag(164, "strf"), u32(168, 40), u32(172, 40),
      u32(176, uint32_t(l.width)), u32(180, uint32_t(l.height)), u16(184, 1), u16(186, 24),
      tag(188, l.handler), u32(192, uint32_t(l.width) * uint32_t(l.height) * 3), tag(j, "JUNK"),
      u32(j + 4, 2028 - j), tag(2036, "LIST"), u32(2040, l.final ? movi : placeholder), tag(2044, "movi")};
  for (size_t k = 0; k < l.tracks.size(); k++) {
    const Audio& a = l.tracks[k];
    // Audio stream list k starts 100 bytes after the previous one. Its fields at b + 40, b + 64
    // and b + 96 all hold the same scale.
    uint32_t b = 212 + 100 * uint32_t(k);
    for (Field x : {tag(b, "LIST"), u32(b + 4, 92), tag(b + 8, "strl"), tag(b + 12, "strh"), u32(b + 16, 56),
                    tag(b + 20, "auds"), u32(b + 40, a.scale), u32(b + 44, 8192000), u32(b + 60, 0xFFFFFFFF),
                    u32(b + 64, a.scale), tag(b + 76, "strf"), u32(b + 80, 16), u16(b + 84, 1),
                    u16(b + 86, uint16_t(a.channels)), u32(b + 88, uint32_t(a.rate)), u32(b + 92, 8192000),
                    u16(b + 96, uint16_t(a.scale)), u16(b + 98, uint16_t(a.bits))})
      h.push_back(x);
  }
  // Only a finished file gets the INFO list, which is why a provisional header's JUNK chunk starts
  // at e rather than e + 84.
  if (l.final) {
    for (Field x : {tag(e, "LIST"), u32(e + 4, 76), tag(e + 8, "INFO"), tag(e + 12, "ISFT"), u32(e + 16, 64)})
      h.push_back(x);
  }
  // Header fields go first so the list reads in file order. No header field overlaps the chunk
  // area from 2048 on.
  f.insert(f.begin(), h.begin(), h.end());
  return f;
}

std::vector<uint8_t> read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t le32_at(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The first assertion checks the test's own arithmetic: the size the layout adds up to must equal
// the size the case states before any file byte is compared.
void expect_file(const std::string& path, const Layout& layout, uint32_t expected_size) {
  uint32_t size = 0;
  std::vector<Field> fields = layout_fields(layout, &size);
  ASSERT_EQ(size, expected_size) << "layout of the test itself";
  std::vector<uint8_t> expected(size, 0);
  for (const Field& f : fields) std::copy(f.bytes.begin(), f.bytes.end(), expected.begin() + f.at);
  std::vector<uint8_t> actual = read_all(path);
  ASSERT_EQ(actual.size(), expected.size());
  auto diff = std::mismatch(actual.begin(), actual.end(), expected.begin());
  // The streamed message is only built when the expectation fails, so both iterators are
  // dereferenced only at a real difference.
  EXPECT_TRUE(diff.first == actual.end()) << "first difference at offset " << (diff.first - actual.begin())
                                          << ": " << int(*diff.first) << " instead of " << int(*diff.second);
}

// Writes picture k filled with picture_byte(k), matching what layout_fields expects at that chunk.
void put_pictures(AviFile* file, const std::vector<uint32_t>& lengths) {
  for (size_t k = 0; k < lengths.size(); k++) {
    std::vector<uint8_t> picture(lengths[k], picture_byte(k));
    ASSERT_EQ(AVI_put_video_frame(file, picture.data(), picture.size()), 0) << "picture " << k;
  }
}

class AviWriter : public testing::Test {
 protected:
  std::string path(const char* name) const { return dir_.file(name); }

  TempFolder dir_{"velmo_avi"};
};

// Each case is written twice, once fresh and once over 50000 bytes of 0xEE. The exact expected
// size shows the writer truncates an older longer file, and the zero expectations show none of its
// bytes survive in the header gaps.
TEST_F(AviWriter, FinishedFilesByteForByte) {
  struct Case {
    const char* name;
    std::vector<uint32_t> pictures;
    std::vector<Audio> tracks;
    uint32_t size;
  };
  // 16 bits on one channel makes a 2-byte sample, raised to the minimum of 4, so the fields hold 4
  // / 4 = 1.
  Audio mono{1, 8000, 16, 1};
  // Sizes worked from the layout: one odd picture is 2048 + 10010 + 8 + 16 = 12082. Pictures of 0,
  // 3 and 4 bytes take 8 + 12 + 12 chunk bytes plus an index of 8 + 48, giving 2136. Eight audio
  // streams still leave the JUNK chunk room, so the file stays 2056.
  const Case cases[] = {
      {"no picture", {}, {}, 2056},
      {"one odd picture", {10001}, {}, 12082},
      {"empty, odd and even pictures", {0, 3, 4}, {}, 2136},
      {"audio streams declared", {5}, {mono, {2, 44100, 24, 1}}, 2086},
      {"eight audio streams", {}, std::vector<Audio>(8, mono), 2056},
  };
  for (const Case& c : cases) {
    // Fresh, and over an older file that is longer than the new one.
    for (bool over_longer : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (over_longer ? ", over a longer file" : ""));
      std::string p = path("out.avi");
      std::filesystem::remove(p);
      if (over_longer) std::ofstream(p, std::ios::binary) << std::string(50000, '\xEE');
      AviFile* file = AVI_create_file(p.c_str());
      ASSERT_NE(file, nullptr);
      ASSERT_EQ(AVI_define_video(file, 640, 480, 15.0, "MJPG"), 0);
      for (const Audio& a : c.tracks) ASSERT_EQ(AVI_define_audio(file, a.channels, a.rate, a.bits), 0);
      put_pictures(file, c.pictures);
      ASSERT_EQ(AVI_end_file(file), 0);
      Layout layout;
      layout.pictures = c.pictures;
      layout.tracks = c.tracks;
      expect_file(p, layout, c.size);
    }
  }
}

// A fresh file is 2048 zero bytes. Defining the video fills in the provisional header without
// growing it.
TEST_F(AviWriter, UnfinishedFileKeepsProvisionalHeader) {
  std::string p = path("open.avi");
  AviFile* file = AVI_create_file(p.c_str());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(read_all(p), std::vector<uint8_t>(2048, 0));
  ASSERT_EQ(AVI_define_video(file, 320, 240, 15.0, "MJPG"), 0);
  Layout layout;
  layout.width = 320;
  layout.height = 240;
  layout.final = false;
  expect_file(p, layout, 2048);
  // Pictures go after the header without touching it.
  layout.pictures = {7, 10};
  put_pictures(file, layout.pictures);
  // Pictures of 7 and 10 bytes take 8 + 7 + 1 and 8 + 10.
  expect_file(p, layout, 2048 + 16 + 18);
  ASSERT_EQ(AVI_end_file(file), 0);
  layout.final = true;
  // Ending adds an idx1 chunk of 8 + 2 x 16 bytes and rewrites the header as final.
  expect_file(p, layout, 2048 + 16 + 18 + 8 + 32);
}

// Reads microseconds per frame at 0x20 and the video rate at 0x84 over the fixed scale of 1000000
// at 0x80. 29.97 gives 1e6 / 29.97 = 33366.7, rounded to 33367, and 29970000. Negative, NaN and
// 0.0005 frames per second leave both fields zero. Rates too high for 32 bits store 0xFFFFFFFF
// with zero microseconds.
TEST_F(AviWriter, FrameRateFields) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double fps;
    uint32_t us_per_frame, rate;
  } cases[] = {
      {15, 66667, 15000000},         {0.0005, 0, 0}, {0.001, 1000000000, 1000}, {29.97, 33367, 29970000},
      {-15, 0, 0},                   {nan, 0, 0},    {1e7, 0, 0xFFFFFFFF},       {inf, 0, 0xFFFFFFFF},
      {4294.967295, 233, 4294967295},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fps);
    std::string p = path("fps.avi");
    AviFile* file = AVI_create_file(p.c_str());
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(AVI_define_video(file, 640, 480, c.fps, "MJPG"), 0);
    ASSERT_EQ(AVI_end_file(file), 0);
    std::vector<uint8_t> b = read_all(p);
    // No pictures: header plus an empty idx1 chunk.
    ASSERT_EQ(b.size(), 2056u);
    EXPECT_EQ(le32_at(b, 0x20), c.us_per_frame);
    EXPECT_EQ(le32_at(b, 0x80), 1000000u);
    EXPECT_EQ(le32_at(b, 0x84), c.rate);
  }
}

// The code appears twice: as the stream handler at 0x70 and as the compression field of the video
// format at 0xBC. "RGB" and "RGB24" store four zero bytes, longer text keeps its first four
// characters, and shorter text is padded with zeros.
TEST_F(AviWriter, CompressorFields) {
  const struct {
    const char* text;
    const char* stored;  // four bytes
  } cases[] = {
      {"MJPG", "MJPG"}, {"RGB", "\0\0\0\0"}, {"RGB24", "\0\0\0\0"}, {"H264x", "H264"},
      {"XY", "XY\0\0"}, {"", "\0\0\0\0"},    {"RG", "RG\0\0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string p = path("fourcc.avi");
    AviFile* file = AVI_create_file(p.c_str());
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(AVI_define_video(file, 8, 8, 15.0, c.text), 0);
    ASSERT_EQ(AVI_end_file(file), 0);
    std::vector<uint8_t> b = read_all(p);
    ASSERT_EQ(b.size(), 2056u);
    EXPECT_EQ(std::memcmp(&b[0x70], c.stored, 4), 0);
    EXPECT_EQ(std::memcmp(&b[0xBC], c.stored, 4), 0);
  }
}

// Worked cases: 6 channels of 24 bits make 3 x 6 = 18, stored as 4. Zero or negative channels fall
// back to the minimum of 4, stored as 1. 0x7FFFFFFF bits give (0x7FFFFFFF + 7) / 8 = 0x10000000
// bytes, times 2 channels, divided by 4 = 0x08000000. This value only comes out if the sum is not
// done in 32-bit signed arithmetic.
TEST_F(AviWriter, AudioSampleSize) {
  // s = ((bits + 7) / 8) x channels, at least 4; the fields hold s / 4.
  const Audio cases[] = {
      {1, 8000, 16, 1}, {1, 8000, 8, 1},  {2, 48000, 32, 2},        {6, 48000, 24, 4},
      {0, 8000, 16, 1}, {-2, 8000, 16, 1}, {2, 8000, 0x7FFFFFFF, 0x08000000},
  };
  for (const Audio& a : cases) {
    SCOPED_TRACE(testing::Message() << a.channels << " channels, " << a.bits << " bits");
    std::string p = path("audio.avi");
    AviFile* file = AVI_create_file(p.c_str());
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(AVI_define_audio(file, a.channels, a.rate, a.bits), 0);
    ASSERT_EQ(AVI_end_file(file), 0);
    std::vector<uint8_t> b = read_all(p);
    ASSERT_EQ(b.size(), 2056u);
    // The 32-bit scale at +40 and the sample size at +64 hold the full value.
    EXPECT_EQ(le32_at(b, 212 + 40), a.scale);
    EXPECT_EQ(le32_at(b, 212 + 64), a.scale);
    // Block align at +96 is 16 bits wide, so it keeps only the low half: 0x08000000 stores 0.
    EXPECT_EQ(b[212 + 96] | b[212 + 97] << 8, int(a.scale & 0xFFFF));
    EXPECT_EQ(le32_at(b, 212 + 88), uint32_t(a.rate));
  }
}

// Eight audio streams fill the header. A ninth call fails without changing the track count, and
// the finished file is byte for byte the eight-stream layout.
TEST_F(AviWriter, NinthAudioStreamIsRefused) {
  std::string p = path("tracks.avi");
  AviFile* file = AVI_create_file(p.c_str());
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(AVI_define_video(file, 640, 480, 15.0, "MJPG"), 0);
  for (int k = 0; k < 8; k++) ASSERT_EQ(AVI_define_audio(file, 1, 8000, 16), 0);
  EXPECT_EQ(AVI_define_audio(file, 1, 8000, 16), -1);
  EXPECT_EQ(file->track_count, 8);
  ASSERT_EQ(AVI_end_file(file), 0);
  Layout layout;
  layout.tracks = std::vector<Audio>(8, Audio{1, 8000, 16, 1});
  expect_file(p, layout, 2056);
}

// While a file is being written, nobody else may write it: a second writer
// (or the repair) finds it locked and leaves it as it is.
TEST_F(AviWriter, OpenFileIsLocked) {
  std::string p = path("locked.avi");
  AviFile* file = AVI_create_file(p.c_str());
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(AVI_define_video(file, 640, 480, 15.0, "MJPG"), 0);
  put_pictures(file, {5});
  std::vector<uint8_t> before = read_all(p);
  // Cleared first so the check below sees the errno of the refused create and nothing left over.
  errno = 0;
  EXPECT_EQ(AVI_create_file(p.c_str()), nullptr);
  EXPECT_EQ(errno, EWOULDBLOCK);
  // The refused create must not truncate or touch the file being written.
  EXPECT_EQ(read_all(p), before);
  ASSERT_EQ(AVI_end_file(file), 0);
  // Ending the first writer releases the lock, so the same path can be created again.
  AviFile* again = AVI_create_file(p.c_str());
  EXPECT_NE(again, nullptr);
  AVI_end_file(again);
}

// The position is set straight into the handle, so the file becomes sparse and the test never
// writes gigabytes. The refused cases show the length is compared without a 32-bit wrap: 2048 +
// 0xFFFFFFFF - 2000 would wrap to 47.
TEST_F(AviWriter, FileLimitRefusesWholePictures) {
  constexpr uint32_t limit = 0xFEFFF7FF;
  const struct {
    uint32_t position;
    size_t length;
    bool accepted;
  } cases[] = {
      // Picture, its index record and the index chunk's header end exactly at the limit.
      {limit - 32 - 99, 99, true},
      {limit - 32 - 99, 100, false},
      // Lengths that would wrap a 32-bit sum back below the limit.
      {2048, 0xFFFFFFFF - 2000, false},
      {2048, std::numeric_limits<size_t>::max(), false},
      {2048, limit, false},
  };
  std::vector<uint8_t> picture(100, 0x5A);  // longer than any accepted length, shorter than the rest
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "position " << c.position << ", length " << c.length);
    std::string p = path("limit.avi");
    std::filesystem::remove(p);
    AviFile* file = AVI_create_file(p.c_str());
    ASSERT_NE(file, nullptr);
    file->position = c.position;  // as if the pictures before had been written (sparse)
    EXPECT_EQ(AVI_put_video_frame(file, picture.data(), c.length), c.accepted ? 0 : -1);
    // A refused picture adds no frame and no index entry.
    EXPECT_EQ(file->video_frames, c.accepted ? 1 : 0);
    EXPECT_EQ(file->index_count, c.accepted ? 1 : 0);
    // A refused picture writes nothing, so the file stays at its 2048-byte header.
    EXPECT_EQ(std::filesystem::file_size(p), c.accepted ? c.position + 8 + c.length + (c.length & 1) : 2048);
    AVI_end_file(file);
  }
}

// Runs in a child process under a file-size limit of 2150 bytes: writes past
// it fail part way (SIGXFSZ ignored), like a disk that fills up. 0 when every
// call gave the expected result.
int write_until_full(const std::string& p) {
  // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with an error instead of ending the
  // process, as POSIX specifies.
  signal(SIGXFSZ, SIG_IGN);
  // The header (2048) plus the first picture (58) reach 2106. The 1008-byte second chunk can only
  // land in part. The 28-byte third chunk fits again at 2134, and the index (8 + 2 x 16) then
  // exceeds 2150.
  rlimit lim{2150, 2150};
  if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return 2;
  AviFile* file = AVI_create_file(p.c_str());
  if (file == nullptr || AVI_define_video(file, 640, 480, 15.0, "MJPG") != 0) return 3;
  std::vector<uint8_t> first(50, picture_byte(0)), big(1000, 0x77), second(20, picture_byte(1));
  if (AVI_put_video_frame(file, first.data(), first.size()) != 0) return 4;
  // Lands in part, up to the limit; the next picture takes its place.
  if (AVI_put_video_frame(file, big.data(), big.size()) != -1) return 5;
  if (AVI_put_video_frame(file, second.data(), second.size()) != 0) return 6;
  // The index no longer fits.
  if (AVI_end_file(file) != -1) return 7;
  return 0;
}

TEST_F(AviWriter, FailedWritesLeaveNoTrace) {
  std::string p = path("full.avi");
  // A death test runs the body in a child, so the size limit and signal setting never reach the
  // test process. _Exit hands back the code without running destructors or exit handlers.
  EXPECT_EXIT(std::_Exit(write_until_full(p)), testing::ExitedWithCode(0), "");
  Layout layout;
  layout.pictures = {50, 20};
  layout.index_written = false;
  // The cut-off picture leaves no trace: only 50 and 20 remain, as chunks at 2048 and 2106. The
  // header is still final, with its counts and sizes, but without the has-index flag.
  expect_file(p, layout, 2048 + 58 + 28);
}

// Null handles and paths fail with -1 or nullptr, and so do a folder that does not exist and a
// null compressor code.
TEST_F(AviWriter, RefusesWhatItCannotUse) {
  EXPECT_EQ(AVI_create_file(path("missing/folder.avi").c_str()), nullptr);
  EXPECT_EQ(AVI_create_file(nullptr), nullptr);
  EXPECT_EQ(AVI_define_video(nullptr, 1, 1, 15.0, "MJPG"), -1);
  EXPECT_EQ(AVI_define_audio(nullptr, 1, 8000, 16), -1);
  EXPECT_EQ(AVI_put_video_frame(nullptr, nullptr, 0), -1);
  EXPECT_EQ(AVI_end_file(nullptr), -1);
  std::string p = path("null.avi");
  AviFile* file = AVI_create_file(p.c_str());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(AVI_define_video(file, 1, 1, 15.0, nullptr), -1);
  EXPECT_EQ(AVI_put_video_frame(file, nullptr, 5), -1);
  EXPECT_EQ(AVI_put_video_frame(file, nullptr, 0), 0);  // an empty picture needs no bytes
  EXPECT_EQ(file->video_frames, 1);
  EXPECT_EQ(AVI_end_file(file), 0);
  // Header, one empty chunk (8), and idx1 with its 8-byte header and one 16-byte entry.
  EXPECT_EQ(std::filesystem::file_size(p), 2048u + 8 + 8 + 16);
}

}  // namespace
