// The AVI writer: header layout, picture chunks, the in-memory index and the
// finishing steps. Every write names its file offset (pwrite), so a failed
// write never leaves the descriptor somewhere the next chunk should not go.
#include "avi_writer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "log.h"
#include "platform.h"

namespace {

constexpr uint32_t AVIF_HASINDEX = 0x10;
constexpr uint32_t AVIF_ISINTERLEAVED = 0x100;
constexpr uint32_t HEADER_LISTS_START = 212;  // first audio stream list, or E
constexpr uint32_t AUDIO_LIST_SIZE = 100;
constexpr uint32_t INFO_LIST_SIZE = 84;
constexpr uint32_t MOVI_LIST_AT = 2036;
constexpr uint32_t MOVI_TYPE_AT = 2044;
constexpr uint32_t AUDIO_BYTE_RATE = 65536 * 1000 / 8;

// Writes `count` buffers at `offset` to the end, resuming after partial
// writes; false when a write fails or makes no progress.
bool write_all_at(int fd, iovec* iov, int count, off_t offset) {
  while (count > 0 && iov->iov_len == 0) iov++, count--;
  while (count > 0) {
    ssize_t written = pwritev(fd, iov, count, offset);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    offset += written;
    size_t done = size_t(written);
    while (count > 0 && done >= iov->iov_len) {
      done -= iov->iov_len;
      iov++, count--;
    }
    if (count > 0) {
      iov->iov_base = static_cast<uint8_t*>(iov->iov_base) + done;
      iov->iov_len -= done;
    }
  }
  return true;
}

bool write_bytes_at(int fd, const uint8_t* bytes, size_t length, off_t offset) {
  iovec iov{const_cast<uint8_t*>(bytes), length};
  return write_all_at(fd, &iov, 1, offset);
}

// Fills the header front to back.
struct HeaderCursor {
  uint8_t* at;
  void tag(const char* four) {
    std::memcpy(at, four, 4);
    at += 4;
  }
  void u32(uint32_t v) {
    platform_put_le32(at, v);
    at += 4;
  }
  void u16(uint16_t v) {
    platform_put_le16(at, v);
    at += 2;
  }
  void zeros(size_t n) {
    std::memset(at, 0, n);
    at += n;
  }
};

// `value` + 0.5 truncated to 32 bits; out of range saturates, NaN gives 0.
uint32_t round_to_u32(double value) {
  double rounded = value + 0.5;
  if (!(rounded >= 0.0)) return 0;
  if (rounded >= 4294967296.0) return 0xFFFFFFFF;
  return uint32_t(rounded);
}

uint32_t microseconds_per_frame(double fps) {
  return fps >= 0.001 ? round_to_u32(1000000.0 / fps) : 0;
}

uint32_t frame_rate(double fps) {
  return fps >= 0.001 ? round_to_u32(fps * 1000000.0) : 0;
}

void put_audio_list(HeaderCursor* c, const AviAudioTrack& track) {
  // Sample size in bytes, at least 4; computed wide so that no argument overflows.
  int64_t s = (int64_t(track.bits) + 7) / 8 * int64_t(track.channels);
  if (s < 4) s = 4;
  c->tag("LIST");
  c->u32(92);
  c->tag("strl");
  c->tag("strh");
  c->u32(56);
  c->tag("auds");
  c->zeros(16);
  c->u32(uint32_t(s / 4));
  c->u32(uint32_t(int64_t(track.byte_rate_field) * 1000 / 8));
  c->u32(0);
  c->u32(uint32_t(int64_t(track.audio_bytes) * 4 / s));
  c->u32(0);
  c->u32(0xFFFFFFFF);
  c->u32(uint32_t(s / 4));
  c->zeros(8);
  c->tag("strf");
  c->u32(16);
  c->u16(track.format);
  c->u16(uint16_t(track.channels));
  c->u32(uint32_t(track.rate));
  c->u32(AUDIO_BYTE_RATE);
  c->u16(uint16_t(s / 4));
  c->u16(uint16_t(track.bits));
}

}  // namespace

bool AVI_build_provisional_header(const AviFile* file, uint8_t* header) {
  if (file->track_count < 0 || file->track_count > AVI_MAX_AUDIO_TRACKS) return false;
  uint32_t streams_end = HEADER_LISTS_START + AUDIO_LIST_SIZE * uint32_t(file->track_count);
  uint32_t width = uint32_t(file->width);
  uint32_t height = uint32_t(file->height);

  HeaderCursor c{header};
  c.tag("RIFF");
  c.u32(AVI_PROVISIONAL_SIZE);
  c.tag("AVI ");
  c.tag("LIST");
  c.u32(streams_end - 20);
  c.tag("hdrl");
  c.tag("avih");
  c.u32(56);
  c.u32(microseconds_per_frame(file->fps));
  c.u32(0);  // max bytes per second
  c.u32(0);  // padding granularity
  c.u32(AVIF_ISINTERLEAVED | AVIF_HASINDEX);
  c.u32(0);  // total frames
  c.u32(0);  // initial frames
  c.u32(1 + uint32_t(file->track_count));
  c.u32(0);  // suggested buffer size
  c.u32(width);
  c.u32(height);
  c.zeros(16);

  c.tag("LIST");
  c.u32(116);
  c.tag("strl");
  c.tag("strh");
  c.u32(56);
  c.tag("vids");
  c.tag(file->compressor);
  c.zeros(12);  // flags, priority and language, initial frames
  c.u32(1000000);
  c.u32(frame_rate(file->fps));
  c.u32(0);  // start
  c.u32(0);  // length
  c.u32(0);  // suggested buffer size
  c.u32(0xFFFFFFFF);
  c.u32(0);  // sample size
  c.zeros(8);
  c.tag("strf");
  c.u32(40);
  c.u32(40);
  c.u32(width);
  c.u32(height);
  c.u16(1);
  c.u16(24);
  c.tag(file->compressor);
  c.u32(width * height * 3);
  c.zeros(16);

  for (int32_t k = 0; k < file->track_count; k++) put_audio_list(&c, file->tracks[k]);

  uint32_t junk = MOVI_LIST_AT - 8 - streams_end;
  c.tag("JUNK");
  c.u32(junk);
  c.zeros(junk);
  c.tag("LIST");
  c.u32(AVI_PROVISIONAL_SIZE);
  c.tag("movi");
  return true;
}

namespace {

// Remembers why the last operation failed.
int fail(AviFile* file, int error) {
  file->error = error != 0 ? error : EIO;
  return -1;
}

int AVI_refresh_header(AviFile* file) {
  uint8_t header[AVI_HEADER_SIZE];
  if (!AVI_build_provisional_header(file, header)) return fail(file, EINVAL);
  return write_bytes_at(file->fd, header, sizeof header, 0) ? 0 : fail(file, errno);
}

// Writes one chunk (tag, length, payload, a zero pad byte when the length is
// odd) at `position` and moves `position` past it. A failed chunk leaves
// `position` alone, so the next chunk overwrites whatever part of it landed.
int AVI_put_chunk(AviFile* file, const char* tag, const uint8_t* bytes, uint32_t length) {
  uint8_t head[8];
  std::memcpy(head, tag, 4);
  platform_put_le32(head + 4, length);
  uint8_t pad = 0;
  iovec iov[3] = {{head, sizeof head}, {const_cast<uint8_t*>(bytes), length}, {&pad, length & 1}};
  if (!write_all_at(file->fd, iov, 3, off_t(file->position))) return fail(file, errno);
  file->position += 8 + length + (length & 1);
  return 0;
}

bool AVI_reserve_index_record(AviFile* file) {
  if (file->index_count < file->index_capacity) return true;
  size_t capacity = size_t(file->index_capacity) + AVI_INDEX_GROWTH;
  auto* grown = static_cast<uint8_t*>(std::realloc(file->index, capacity * AVI_INDEX_RECORD_SIZE));
  if (grown == nullptr) {
    fail(file, ENOMEM);
    return false;
  }
  file->index = grown;
  file->index_capacity = int32_t(capacity);
  return true;
}

int AVI_add_index_record(AviFile* file, const char* tag, uint32_t flags, uint32_t offset, uint32_t length) {
  if (!AVI_reserve_index_record(file)) return -1;
  uint8_t* record = file->index + size_t(file->index_count) * AVI_INDEX_RECORD_SIZE;
  std::memcpy(record, tag, 4);
  platform_put_le32(record + 4, flags);
  platform_put_le32(record + 8, offset);
  platform_put_le32(record + 12, length);
  file->index_count++;
  return 0;
}

int AVI_close_output_file(AviFile* file) {
  uint32_t pictures_end = file->position;
  uint32_t index_bytes = uint32_t(file->index_count) * AVI_INDEX_RECORD_SIZE;
  bool index_missing = AVI_put_chunk(file, "idx1", file->index, index_bytes) != 0;
  uint8_t header[AVI_HEADER_SIZE];
  if (!AVI_build_provisional_header(file, header)) return fail(file, EINVAL);
  AVI_finish_header(header, file->track_count, uint32_t(file->video_frames), file->position - 8,
                    pictures_end - MOVI_TYPE_AT, index_missing);
  bool ok = write_bytes_at(file->fd, header, sizeof header, 0);
  if (!ok) fail(file, errno);
  // Cuts off what an older, longer file of the same name left behind.
  if (ftruncate(file->fd, off_t(file->position)) != 0) {
    fail(file, errno);
    ok = false;
  }
  return ok && !index_missing ? 0 : -1;
}

}  // namespace

void AVI_finish_header(uint8_t* header, int32_t track_count, uint32_t frames, uint32_t riff_size, uint32_t movi_size,
                       bool index_missing) {
  uint32_t streams_end = HEADER_LISTS_START + AUDIO_LIST_SIZE * uint32_t(track_count);
  platform_put_le32(header + 4, riff_size);
  platform_put_le32(header + 44, index_missing ? AVIF_ISINTERLEAVED : AVIF_ISINTERLEAVED | AVIF_HASINDEX);
  platform_put_le32(header + 48, frames);
  platform_put_le32(header + 140, frames);
  // The INFO list takes the place of the JUNK chunk's start; JUNK follows it.
  HeaderCursor c{header + streams_end};
  c.tag("LIST");
  c.u32(76);
  c.tag("INFO");
  c.tag("ISFT");
  c.u32(64);
  c.zeros(64);
  c.tag("JUNK");
  c.u32(MOVI_LIST_AT - 8 - (streams_end + INFO_LIST_SIZE));
  platform_put_le32(header + MOVI_LIST_AT + 4, movi_size);
}

AviFile* AVI_create_file(const char* path) {
  if (path == nullptr) return nullptr;
  auto* file = static_cast<AviFile*>(std::calloc(1, sizeof(AviFile)));
  if (file == nullptr) return nullptr;
  // The process's file-creation mask applies to the mode as usual.
  file->fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (file->fd < 0) {
    std::free(file);
    return nullptr;
  }
  // Another recording, or a repair, has this file: leave it alone.
  static const uint8_t zeros[AVI_HEADER_SIZE] = {};
  if (flock(file->fd, LOCK_EX | LOCK_NB) != 0 || !write_bytes_at(file->fd, zeros, sizeof zeros, 0)) {
    int error = errno;
    close(file->fd);
    std::free(file);
    errno = error;
    return nullptr;
  }
  file->position = AVI_HEADER_SIZE;
  file->track_count = 0;
  file->current_track = 0;
  file->file_limit = AVI_FILE_LIMIT;
  return file;
}

int AVI_define_video(AviFile* file, int32_t width, int32_t height, double fps, const char* compressor) {
  if (file == nullptr || compressor == nullptr) return -1;
  file->width = width;
  file->height = height;
  file->fps = fps;
  std::memset(file->compressor, 0, sizeof file->compressor);
  if (std::strncmp(compressor, "RGB", 3) != 0) {
    for (int i = 0; i < 4 && compressor[i] != '\0'; i++) file->compressor[i] = compressor[i];
  }
  return AVI_refresh_header(file);
}

int AVI_define_audio(AviFile* file, int32_t channels, int32_t rate, int32_t bits) {
  if (file == nullptr) return -1;
  if (file->track_count >= AVI_MAX_AUDIO_TRACKS) {
    LOG_ERROR("error - only %d audio tracks supported\n", AVI_MAX_AUDIO_TRACKS);
    return fail(file, EINVAL);
  }
  file->current_track = file->track_count;
  file->track_count++;
  AviAudioTrack& track = file->tracks[file->current_track];
  track.channels = channels;
  track.rate = rate;
  track.bits = bits;
  track.format = 1;
  track.byte_rate_field = 65536;
  track.audio_bytes = 0;
  return AVI_refresh_header(file);
}

int AVI_put_video_frame(AviFile* file, const uint8_t* bytes, size_t length) {
  if (file == nullptr || (bytes == nullptr && length > 0)) return -1;
  if (!AVI_fits(file, length)) return fail(file, EFBIG);
  if (!AVI_reserve_index_record(file)) return -1;
  uint32_t offset = file->position;
  if (AVI_put_chunk(file, "00db", bytes, uint32_t(length)) != 0) return -1;
  AVI_add_index_record(file, "00db", 0, offset, uint32_t(length));
  file->video_frames++;
  return 0;
}

bool AVI_fits(const AviFile* file, size_t length) {
  // Room for this chunk, its index record and the index chunk's header.
  // Counted wide, and the length checked alone first: nothing can wrap.
  if (file == nullptr) return false;
  uint32_t limit = file->file_limit;
  if (length > limit) return false;
  uint64_t needed = (uint64_t(uint32_t(file->index_count)) + 2) * AVI_INDEX_RECORD_SIZE + file->position + length;
  return needed <= limit;
}

int AVI_end_file(AviFile* file) {
  if (file == nullptr) return -1;
  int result = AVI_close_output_file(file);
  int error = file->error;
  close(file->fd);  // also lets go of the lock
  std::free(file->index);
  std::free(file);
  if (result != 0) errno = error;
  return result;
}
