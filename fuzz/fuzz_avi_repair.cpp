// Drives the repair with arbitrary files: either the input as it is, or the
// writer's provisional header (with 0 to 8 audio streams) followed by the
// input, so that the chunk walk meets every kind of torn, oversized or
// foreign chunk. Afterwards: a file the repair did not repair is unchanged; a
// repaired one is a finished AVI whose index names exactly its picture
// chunks, with the picture bytes untouched, and a second repair leaves it
// alone.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "avi_repair.h"
#include "avi_writer.h"
#include "platform.h"

namespace {

const std::string& file_path() {
  // In memory where possible: the repair flushes the file twice.
  static const std::string path =
      std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/fuzz_avi_repair." + std::to_string(getpid()) + ".avi";
  return path;
}

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz_avi_repair: %s\n", what);
  std::abort();
}

std::vector<uint8_t> read_file() {
  std::vector<uint8_t> bytes;
  FILE* in = std::fopen(file_path().c_str(), "rb");
  check(in != nullptr, "cannot read the file back");
  uint8_t buffer[65536];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, in)) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(in);
  return bytes;
}

void write_file(const std::vector<uint8_t>& bytes) {
  FILE* out = std::fopen(file_path().c_str(), "wb");
  check(out != nullptr, "cannot write the file");
  check(bytes.empty() || std::fwrite(bytes.data(), bytes.size(), 1, out) == 1, "short write");
  std::fclose(out);
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) { return platform_le32(&b[at]); }

void verify_repaired(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, uint32_t pictures) {
  check(after.size() >= 2056 && std::memcmp(after.data(), "RIFF", 4) == 0, "RIFF");
  check(le32(after, 4) == after.size() - 8, "RIFF size");
  check(le32(after, 48) == pictures && le32(after, 140) == pictures, "frame counts");
  size_t index_at = 2044 + size_t(le32(after, 2040));
  check(index_at + 8 + 16 * size_t(pictures) == after.size(), "index is not last");
  check(std::memcmp(&after[index_at], "idx1", 4) == 0 && le32(after, index_at + 4) == 16 * pictures, "idx1 header");
  size_t at = 2048;
  for (uint32_t k = 0; k < pictures; k++) {
    size_t record = index_at + 8 + 16 * size_t(k);
    uint32_t length = le32(after, record + 12);
    check(std::memcmp(&after[record], "00db", 4) == 0 && le32(after, record + 4) == 0, "index record");
    check(le32(after, record + 8) == at, "chunks one after another");
    check(std::memcmp(&after[at], "00db", 4) == 0 && le32(after, at + 4) == length, "chunk header");
    check(at + 8 + length <= before.size() && std::memcmp(&after[at], &before[at], 8 + length) == 0,
          "picture bytes changed");
    at += 8 + length;
    if (length & 1) check(after[at++] == 0, "pad byte");
  }
  check(at == index_at, "index right after the pictures");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> before;
  if (size > 0 && data[0] < 0xC0) {
    // The writer's provisional header, then the rest of the input.
    AviFile* file = AVI_create_file(file_path().c_str());
    check(file != nullptr, "cannot create the file");
    if (data[0] & 1) check(AVI_define_video(file, 640, 480, 15.0, "MJPG") == 0, "define video");
    for (int k = 0; k < (data[0] >> 1) % 9; k++) check(AVI_define_audio(file, 1, 8000, 16) == 0, "define audio");
    close(file->fd);
    std::free(file->index);
    std::free(file);
    before = read_file();
    before.resize(AVI_HEADER_SIZE);
    before.insert(before.end(), data + 1, data + size);
  } else {
    before.assign(data, data + size);
  }
  write_file(before);

  AviRepairResult result = avi_repair_file(file_path().c_str());
  std::vector<uint8_t> after = read_file();
  if (result.status == AviRepairStatus::repaired) {
    verify_repaired(before, after, result.pictures);
    check(avi_repair_file(file_path().c_str()).status == AviRepairStatus::finished, "repaired twice");
    check(read_file() == after, "a finished file changed");
  } else {
    check(result.status != AviRepairStatus::failed, "the repair failed on a readable file");
    check(after == before, "a file that was not repaired changed");
  }
  unlink(file_path().c_str());
  return 0;
}
