// Drives the AVI writer with arbitrary stream parameters (sizes, frame rate,
// compressor text, audio streams) and a sequence of pictures of arbitrary
// lengths, including lengths that cannot fit and jumps of the write position
// up to the file limit (the file is sparse there). After the end the file is
// read back: its header sizes and counts, its index and every chunk the index
// names must agree with the pictures the writer accepted.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "avi_writer.h"
#include "platform.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
  template <typename T>
  T take() {
    T value{};
    size_t n = size < sizeof(T) ? size : sizeof(T);
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
  }
  bool empty() const { return size == 0; }
};

struct Picture {
  uint32_t offset;
  uint32_t length;
};

const std::string& file_path() {
  static const std::string path = "/tmp/fuzz_avi_writer." + std::to_string(getpid()) + ".avi";
  return path;
}

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz_avi_writer: %s\n", what);
  std::abort();
}

uint32_t read_le32(int fd, uint64_t at) {
  uint8_t b[4] = {};
  check(pread(fd, b, 4, off_t(at)) == 4, "short read");
  return platform_le32(b);
}

bool read_tag(int fd, uint64_t at, const char* tag) {
  char b[4] = {};
  return pread(fd, b, 4, off_t(at)) == 4 && std::memcmp(b, tag, 4) == 0;
}

// Reads the finished file back against the pictures that were accepted.
void verify(const std::vector<Picture>& pictures, int32_t tracks, uint32_t end) {
  int fd = open(file_path().c_str(), O_RDONLY);
  check(fd >= 0, "cannot reopen the file");
  check(lseek(fd, 0, SEEK_END) == off_t(end), "file length is not the end of the data");
  check(read_tag(fd, 0, "RIFF") && read_le32(fd, 4) == end - 8, "RIFF size");
  check(read_le32(fd, 48) == pictures.size() && read_le32(fd, 140) == pictures.size(), "frame counts");
  check(read_le32(fd, 56) == uint32_t(1 + tracks), "stream count");
  uint32_t streams_end = 212 + 100 * uint32_t(tracks);
  check(read_tag(fd, streams_end + 8, "INFO") && read_tag(fd, streams_end + 84, "JUNK"), "INFO and JUNK");
  check(read_tag(fd, 2036, "LIST") && read_tag(fd, 2044, "movi"), "movi list");
  uint64_t index_at = 2044 + uint64_t(read_le32(fd, 2040));
  check(read_le32(fd, 44) == 0x110, "index flag");
  check(read_tag(fd, index_at, "idx1") && read_le32(fd, index_at + 4) == 16 * pictures.size(), "idx1 header");
  check(index_at + 8 + 16 * pictures.size() == end, "index is not last");
  for (size_t k = 0; k < pictures.size(); k++) {
    uint64_t record = index_at + 8 + 16 * k;
    check(read_tag(fd, record, "00db") && read_le32(fd, record + 4) == 0, "index record tag");
    check(read_le32(fd, record + 8) == pictures[k].offset, "index record offset");
    check(read_le32(fd, record + 12) == pictures[k].length, "index record length");
    check(read_tag(fd, pictures[k].offset, "00db"), "chunk tag");
    check(read_le32(fd, pictures[k].offset + 4) == pictures[k].length, "chunk length");
    if (pictures[k].length & 1) {
      uint8_t pad = 1;
      check(pread(fd, &pad, 1, off_t(pictures[k].offset) + 8 + pictures[k].length) == 1 && pad == 0, "pad byte");
    }
  }
  close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  AviFile* file = AVI_create_file(file_path().c_str());
  check(file != nullptr, "cannot create the file");

  int32_t width = in.take<int32_t>();
  int32_t height = in.take<int32_t>();
  double fps = in.take<double>();
  char compressor[6] = {};
  std::memcpy(compressor, in.data, in.size < 5 ? in.size : 5);
  in.take<uint32_t>();
  in.take<uint8_t>();
  if (in.take<uint8_t>() & 1) check(AVI_define_video(file, width, height, fps, compressor) == 0, "define video");

  int32_t tracks = 0;
  std::vector<Picture> pictures;
  size_t written = 0;
  for (int op = 0; op < 64 && !in.empty(); op++) {
    uint8_t kind = in.take<uint8_t>();
    if (kind < 0xE0) {
      // A picture of up to 64 KiB, in a buffer of exactly its length.
      uint32_t length = in.take<uint16_t>();
      if (written + length > (1u << 20)) break;
      std::vector<uint8_t> bytes(length, kind);
      uint64_t needed = (uint64_t(pictures.size()) + 2) * 16 + file->position + length;
      uint32_t offset = file->position;
      int result = AVI_put_video_frame(file, bytes.data(), bytes.size());
      check(result == (needed <= AVI_FILE_LIMIT ? 0 : -1), "picture accepted against the limit");
      if (result == 0) {
        pictures.push_back({offset, length});
        written += length;
        check(file->position == offset + 8 + length + (length & 1), "position after a picture");
      } else {
        check(file->position == offset, "position after a refused picture");
      }
    } else if (kind < 0xF0) {
      // A length no buffer here has: it must be refused before any byte is read.
      uint64_t length = in.take<uint64_t>();
      uint64_t needed = (uint64_t(pictures.size()) + 2) * 16 + file->position;
      if (needed <= AVI_FILE_LIMIT && length <= AVI_FILE_LIMIT - needed)
        length = AVI_FILE_LIMIT - 0x7FF + length % 0x10000;  // needed is above 0x7FF
      static const uint8_t byte = 0;
      check(AVI_put_video_frame(file, &byte, size_t(length)) == -1, "oversized picture accepted");
    } else if (kind < 0xF8) {
      // As if the pictures before had filled the file up to near its limit.
      uint32_t target = (AVI_FILE_LIMIT - in.take<uint16_t>()) & ~1u;
      if (target > file->position) file->position = target;
    } else if (kind < 0xFC) {
      if (tracks < AVI_MAX_AUDIO_TRACKS) {
        int32_t channels = in.take<int32_t>(), rate = in.take<int32_t>(), bits = in.take<int32_t>();
        check(AVI_define_audio(file, channels, rate, bits) == 0, "define audio");
        tracks++;
      }
    } else {
      width = in.take<int32_t>();
      fps = in.take<double>();
      check(AVI_define_video(file, width, height, fps, compressor) == 0, "define video again");
    }
  }

  uint32_t end_of_pictures = file->position;
  check(AVI_end_file(file) == 0, "end file");
  verify(pictures, tracks, end_of_pictures + 8 + 16 * uint32_t(pictures.size()));
  unlink(file_path().c_str());
  return 0;
}
