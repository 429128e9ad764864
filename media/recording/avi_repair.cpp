// The repair of unfinished recordings: header check, chunk walk, index and
// final header. The index goes to disk before the final header, so a repair
// cut short itself leaves a file that is still unfinished and is repaired
// again next time.
#include "avi_repair.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "avi_writer.h"
#include "log.h"
#include "platform.h"

namespace {

constexpr uint32_t STREAM_LISTS_AT = 212;
constexpr uint32_t AUDIO_LIST_SIZE = 100;
constexpr uint32_t MOVI_LIST_AT = 2036;
constexpr uint32_t MOVI_TYPE_AT = 2044;

bool tag_at(const uint8_t* header, uint32_t at, const char* four) { return std::memcmp(header + at, four, 4) == 0; }
uint32_t u32_at(const uint8_t* header, uint32_t at) { return platform_le32(header + at); }

enum class HeaderKind { provisional, zero, finished, unknown };

// What the first 2048 bytes are; for a provisional header also the number of
// audio streams it declares.
HeaderKind classify_header(const uint8_t* header, int32_t* track_count) {
  *track_count = 0;
  if (std::all_of(header, header + AVI_HEADER_SIZE, [](uint8_t b) { return b == 0; })) return HeaderKind::zero;
  if (!tag_at(header, 0, "RIFF") || !tag_at(header, 8, "AVI ")) return HeaderKind::unknown;
  if (u32_at(header, 4) != AVI_PROVISIONAL_SIZE) return HeaderKind::finished;

  uint32_t streams_end = u32_at(header, 16) + 20;
  if (streams_end < STREAM_LISTS_AT || (streams_end - STREAM_LISTS_AT) % AUDIO_LIST_SIZE != 0) return HeaderKind::unknown;
  uint32_t tracks = (streams_end - STREAM_LISTS_AT) / AUDIO_LIST_SIZE;
  if (tracks > uint32_t(AVI_MAX_AUDIO_TRACKS)) return HeaderKind::unknown;
  bool ok = tag_at(header, 12, "LIST") && tag_at(header, 20, "hdrl") && tag_at(header, 24, "avih") &&
            u32_at(header, 28) == 56 && u32_at(header, 48) == 0 && u32_at(header, 56) == 1 + tracks &&
            tag_at(header, 88, "LIST") && u32_at(header, 92) == 116 && tag_at(header, 96, "strl") &&
            tag_at(header, 100, "strh") && tag_at(header, 108, "vids") && u32_at(header, 140) == 0 &&
            tag_at(header, 164, "strf") && u32_at(header, 168) == 40 && tag_at(header, streams_end, "JUNK") &&
            u32_at(header, streams_end + 4) == MOVI_LIST_AT - 8 - streams_end && tag_at(header, MOVI_LIST_AT, "LIST") &&
            u32_at(header, MOVI_LIST_AT + 4) == AVI_PROVISIONAL_SIZE && tag_at(header, MOVI_TYPE_AT, "movi");
  for (uint32_t k = 0; ok && k < tracks; k++) {
    uint32_t at = STREAM_LISTS_AT + AUDIO_LIST_SIZE * k;
    ok = tag_at(header, at, "LIST") && u32_at(header, at + 4) == 92 && tag_at(header, at + 8, "strl") &&
         tag_at(header, at + 12, "strh") && tag_at(header, at + 20, "auds") && tag_at(header, at + 76, "strf");
  }
  if (!ok) return HeaderKind::unknown;
  *track_count = int32_t(tracks);
  return HeaderKind::provisional;
}

// All `length` bytes at `at` through `io` (pread or pwrite); false with
// errno set when it fails, EIO when it moves nothing (the file ends).
template <typename Byte, typename Io>
bool whole_at(Io io, int fd, Byte* bytes, size_t length, off_t at) {
  while (length > 0) {
    ssize_t n = io(fd, bytes, length, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes += n, length -= size_t(n), at += n;
  }
  return true;
}

bool read_at(int fd, uint8_t* bytes, size_t length, off_t at) { return whole_at(pread, fd, bytes, length, at); }

bool write_at(int fd, const uint8_t* bytes, size_t length, off_t at) { return whole_at(pwrite, fd, bytes, length, at); }

AviRepairResult failure(int error) {
  AviRepairResult result;
  result.status = AviRepairStatus::failed;
  result.error = error;
  return result;
}

AviRepairResult status_only(AviRepairStatus status) {
  AviRepairResult result;
  result.status = status;
  return result;
}

// The repair of an open, locked file.
AviRepairResult repair_fd(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return failure(errno);
  if (!S_ISREG(st.st_mode) || st.st_size < off_t(AVI_HEADER_SIZE)) return status_only(AviRepairStatus::not_repairable);
  uint64_t size = uint64_t(st.st_size);

  uint8_t header[AVI_HEADER_SIZE];
  if (!read_at(fd, header, sizeof header, 0)) return failure(errno);
  int32_t track_count = 0;
  HeaderKind kind = classify_header(header, &track_count);
  if (kind == HeaderKind::finished) return status_only(AviRepairStatus::finished);
  if (kind == HeaderKind::unknown) return status_only(AviRepairStatus::not_repairable);
  if (kind == HeaderKind::zero) {
    // A recording that never declared its streams: the writer's header for
    // a file without any.
    AviFile blank{};
    AVI_build_provisional_header(&blank, header);
  }

  // Every whole "00db" chunk from 2048 on, as the writer laid them out; the
  // first chunk that is torn, or no picture, ends the walk.
  std::vector<uint8_t> index;
  uint64_t end = AVI_HEADER_SIZE;
  bool pad_missing = false;
  uint32_t count = 0;
  while (end + 8 <= size) {
    uint8_t head[8];
    if (!read_at(fd, head, sizeof head, off_t(end))) return failure(errno);
    if (std::memcmp(head, "00db", 4) != 0) break;
    uint32_t length = platform_le32(head + 4);
    if (end + 8 + length > size) break;
    // Nothing the writer made goes past its limit.
    if ((uint64_t(count) + 2) * AVI_INDEX_RECORD_SIZE + end + length > AVI_FILE_LIMIT) break;
    uint64_t next = end + 8 + length + (length & 1);
    // The writer pads with a zero byte; anything else is not its chunk.
    if ((length & 1) != 0 && next <= size) {
      uint8_t pad = 0;
      if (!read_at(fd, &pad, 1, off_t(next - 1))) return failure(errno);
      if (pad != 0) break;
    }
    uint8_t record[AVI_INDEX_RECORD_SIZE];
    std::memcpy(record, "00db", 4);
    platform_put_le32(record + 4, 0);
    platform_put_le32(record + 8, uint32_t(end));
    platform_put_le32(record + 12, length);
    index.insert(index.end(), record, record + sizeof record);
    count++;
    pad_missing = next > size;
    end = next;
  }

  // The index chunk right after the last whole picture (and its pad byte,
  // when the cut came just before it), then the final header.
  std::vector<uint8_t> tail;
  tail.reserve(1 + 8 + index.size());
  uint64_t tail_at = end;
  if (pad_missing) {
    tail.push_back(0);
    tail_at--;
  }
  const uint8_t idx1[4] = {'i', 'd', 'x', '1'};
  tail.insert(tail.end(), idx1, idx1 + 4);
  uint8_t length[4];
  platform_put_le32(length, uint32_t(index.size()));
  tail.insert(tail.end(), length, length + 4);
  tail.insert(tail.end(), index.begin(), index.end());
  uint64_t file_end = end + 8 + index.size();
  if (!write_at(fd, tail.data(), tail.size(), off_t(tail_at)) || fdatasync(fd) != 0) return failure(errno);

  AVI_finish_header(header, track_count, count, uint32_t(file_end - 8), uint32_t(end - MOVI_TYPE_AT), false);
  if (!write_at(fd, header, sizeof header, 0) || ftruncate(fd, off_t(file_end)) != 0 || fdatasync(fd) != 0) {
    return failure(errno);
  }
  AviRepairResult result;
  result.status = AviRepairStatus::repaired;
  result.pictures = count;
  result.cut_bytes = size > end ? size - end : 0;
  return result;
}

bool is_avi_name(const char* name) {
  size_t n = std::strlen(name);
  return n > 4 && strcasecmp(name + n - 4, ".avi") == 0;
}

std::string file_name(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

AviRepairResult avi_repair_file(const char* path) {
  if (path == nullptr) return failure(EINVAL);
  int fd = open(path, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return failure(errno);
  AviRepairResult result;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    result = errno == EWOULDBLOCK ? status_only(AviRepairStatus::in_use) : failure(errno);
  } else {
    result = repair_fd(fd);
  }
  close(fd);  // also lets go of the lock
  return result;
}

AviFolderRepair avi_repair_folder(const std::string& dir) {
  AviFolderRepair repair;
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d)) {
      if (is_avi_name(entry->d_name) && (entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN)) {
        names.emplace_back(entry->d_name);
      }
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string path = dir + "/" + name;
    AviRepairResult result = avi_repair_file(path.c_str());
    if (result.status == AviRepairStatus::repaired) {
      LOG_INFO("repaired the unfinished recording %s: %u pictures kept\n", path.c_str(), result.pictures);
      repair.repaired.push_back(path);
      repair.pictures += result.pictures;
    } else if (result.status == AviRepairStatus::failed) {
      LOG_WARN("could not repair %s: %s\n", path.c_str(), std::strerror(result.error));
      repair.failed.push_back(path);
    }
  }
  return repair;
}

std::string avi_repair_summary(const AviFolderRepair& repair) {
  std::string line;
  size_t n = repair.repaired.size();
  if (n == 1) {
    line = "Repaired the unfinished recording " + file_name(repair.repaired[0]) + " (" +
           std::to_string(repair.pictures) + " pictures).";
  } else if (n > 1) {
    line = "Repaired " + std::to_string(n) + " unfinished recordings (" + std::to_string(repair.pictures) +
           " pictures).";
  }
  if (!repair.failed.empty()) {
    if (!line.empty()) line += ' ';
    line += repair.failed.size() == 1 ? "Could not repair " + file_name(repair.failed[0]) + "."
                                      : "Could not repair " + std::to_string(repair.failed.size()) + " recordings.";
  }
  return line;
}

const char* avi_repair_status_text(AviRepairStatus status) {
  switch (status) {
    case AviRepairStatus::repaired: return "repaired";
    case AviRepairStatus::finished: return "already finished, left as it is";
    case AviRepairStatus::in_use: return "in use by a recording, left as it is";
    case AviRepairStatus::not_repairable: return "not an unfinished recording, left as it is";
    case AviRepairStatus::failed: return "could not be repaired";
  }
  return "";
}
