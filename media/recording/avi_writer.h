// AVI files (RIFF "AVI ") with one video stream of pictures stored as handed
// over, an "idx1" index, and up to 8 declared (empty) audio streams.
//
// The first 2048 bytes of the file are the header: a provisional one is
// written whenever a stream is defined, the final one (counts, sizes, index
// flag) at AVI_end_file. Pictures go one after another from offset 2048 as
// "00db" chunks padded to an even length; their index stays in memory until
// the end. A file that is never ended keeps its provisional header and has no
// index. All integers in the file are little-endian.
//
// An AviFile is not locked: its owner serialises the calls. While it is open
// the file holds an exclusive advisory lock (flock), which tells the repair
// (avi_repair.h) and other writers that a recording is in progress. Failures
// are results (null or -1, with errno, or `error`, saying why); only a
// ninth audio stream is logged, as the caller's mistake it is.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t AVI_HEADER_SIZE = 2048;
// RIFF and "movi" sizes in the provisional header.
inline constexpr uint32_t AVI_PROVISIONAL_SIZE = 0xFEFFF003;
// The largest file, index included, that a picture may lead to.
inline constexpr uint32_t AVI_FILE_LIMIT = 0xFEFFF7FF;
// Index records the in-memory index grows by at a time.
inline constexpr int32_t AVI_INDEX_GROWTH = 4096;
inline constexpr int32_t AVI_INDEX_RECORD_SIZE = 16;
inline constexpr int32_t AVI_MAX_AUDIO_TRACKS = 8;

// One declared audio stream; no audio data is ever written.
struct AviAudioTrack {
  uint16_t format;           // format tag, always 1 (PCM)
  int32_t channels;
  int32_t rate;              // samples per second
  int32_t bits;              // bits per sample
  int32_t byte_rate_field;   // always 65536
  int32_t audio_bytes;       // always 0
};

struct AviFile {
  int fd;
  int32_t width;
  int32_t height;
  double fps;
  char compressor[5];        // the video FOURCC; four zero bytes for RGB
  int32_t video_frames;      // pictures written
  AviAudioTrack tracks[AVI_MAX_AUDIO_TRACKS];
  uint32_t position;         // end of the written data: where the next chunk goes
  int32_t index_count;
  int32_t index_capacity;
  uint8_t* index;            // index_count records of 16 bytes, in file byte order
  int32_t track_count;       // 0 to 8
  int32_t current_track;     // the track defined last
  // The largest file, index included, that a picture may lead to;
  // AVI_FILE_LIMIT unless the owner sets a smaller one.
  uint32_t file_limit;
  // errno of the last failure (EFBIG for a picture past `file_limit`); 0
  // while nothing failed.
  int error;
};

// Creates `path` (readable and writable by its owner; an existing file is not
// truncated now but at AVI_end_file), locks it and reserves the header with
// 2048 zero bytes. Null, with errno set, when the record, the file or the
// reserve cannot be made, or when the file is locked by a recording or a
// repair in progress (EWOULDBLOCK; the file is then left untouched).
AviFile* AVI_create_file(const char* path);

// Sets the video stream and writes the provisional header. A `compressor`
// beginning with "RGB" means uncompressed pictures (four zero bytes); any
// other text gives its first four characters (fewer if it is shorter).
// 0, or -1 when the header could not be written or an argument is null.
int AVI_define_video(AviFile* file, int32_t width, int32_t height, double fps, const char* compressor);

// Declares one more PCM audio stream and writes the provisional header; 0 or
// -1. A ninth stream is refused (-1) and the file keeps its eight.
int AVI_define_audio(AviFile* file, int32_t channels, int32_t rate, int32_t bits);

// Appends one picture of `length` bytes (null only when `length` is 0) and
// keeps its index record. -1, with nothing of it in the file and `error` set,
// when it would take the file past its limit, the index cannot grow or a
// write fails.
int AVI_put_video_frame(AviFile* file, const uint8_t* bytes, size_t length);

// True when a picture of `length` bytes still fits under the file's limit.
bool AVI_fits(const AviFile* file, size_t length);

// Writes the index and the final header, truncates the file to its end,
// closes it and frees `file` (also when finishing failed). 0, or -1 with
// errno saying why when any of that failed; the header then still holds the
// final counts and sizes.
int AVI_end_file(AviFile* file);

// For the repair: the provisional header `file` gets (what AVI_define_video
// and AVI_define_audio write). False when `file` claims more than 8 audio
// streams.
bool AVI_build_provisional_header(const AviFile* file, uint8_t* header);

// For the repair: turns a provisional header (as the writer made it, with
// `track_count` audio streams) into the final one, in place: the sizes, the
// frame counts, the "INFO" list and the shortened "JUNK". `riff_size` is the
// file's length - 8, `movi_size` the end of the last picture chunk - 2044.
void AVI_finish_header(uint8_t* header, int32_t track_count, uint32_t frames, uint32_t riff_size, uint32_t movi_size,
                       bool index_missing);
