#include "cli_media.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app_codec.h"
#include "media_files.h"
#include "photo.h"
#include "zudared.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int RAW_FORMAT = 4;
constexpr int RECORD_FPS = 15;

// The preview for as long as the object lives.
struct Preview {
  bool started = RV_StartPreview() == 1;
  ~Preview() { RV_StopPreview(); }
};

// Waits for the next frame until `deadline`; its size, or 0.
int next_frame(std::vector<unsigned char>* buffer, Clock::time_point deadline) {
  while (Clock::now() < deadline) {
    int64_t stamp = 0;
    int size = RV_GetVideoFrame(buffer->data(), &stamp);
    if (size > 0) return size;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return 0;
}

// A raw picture, not a JPEG: the camera's format 4 and no JPEG start marker.
bool is_raw(const std::vector<unsigned char>& frame, int size) {
  int format = 0, width = 0, height = 0;
  RV_GetVideoParams(&format, &width, &height);
  bool jpeg = size >= 2 && frame[0] == 0xFF && frame[1] == 0xD8;
  return format == RAW_FORMAT && !jpeg;
}

}  // namespace

int cli_snapshot(const CliOptions& options, FILE* out) {
  Preview preview;
  if (!preview.started) {
    fprintf(out, "start preview fail, try again.\n");
    return 2;
  }
  std::vector<unsigned char> frame(RV_FRAME_BUFFER_SIZE);
  int size = next_frame(&frame, Clock::now() + std::chrono::seconds(options.seconds));
  if (size <= 0) {
    fprintf(out, "no frame arrived from %s\n", options.camera.c_str());
    return 1;
  }

  std::span<const uint8_t> jpeg(frame.data(), size_t(size));
  std::vector<uint8_t> converted;
  if (is_raw(frame, size)) {
    RawConverter* conv = app_codec_create();
    converted.resize(APP_CODEC_JPEG_BLOCK);
    int32_t jpeg_size = 0;
    if (conv != nullptr && app_codec_to_rgb(conv, jpeg) == APP_CODEC_HEIGHT) {
      jpeg_size = app_codec_to_jpeg(app_codec_rgb(conv), converted);
    }
    app_codec_destroy(conv);
    if (jpeg_size <= 0) {
      fprintf(out, "the raw picture could not be converted\n");
      return 1;
    }
    jpeg = std::span<const uint8_t>(converted.data(), size_t(jpeg_size));
  }

  std::string path;
  if (!save_photo(jpeg, &path)) {
    fprintf(out, "the photo could not be saved in %s\n", media_files_folder().c_str());
    return 1;
  }
  fprintf(out, "%s\n", path.c_str());
  return 0;
}

int cli_record(const CliOptions& options, FILE* out) {
  Preview preview;
  if (!preview.started) {
    fprintf(out, "start preview fail, try again.\n");
    return 2;
  }
  // The stream's size is known with its first frame.
  std::vector<unsigned char> frame(RV_FRAME_BUFFER_SIZE);
  int size = next_frame(&frame, Clock::now() + std::chrono::seconds(10));
  if (size <= 0) {
    fprintf(out, "no frame arrived from %s\n", options.camera.c_str());
    return 1;
  }
  if (is_raw(frame, size)) {
    fprintf(out, "the camera sends raw pictures, which are not recorded\n");
    return 1;
  }

  std::string path;
  if (!media_files_create(".avi", &path)) {
    fprintf(out, "the recording could not be created: %s\n", path.c_str());
    return 1;
  }
  int format = 0, width = 0, height = 0;
  RV_GetVideoParams(&format, &width, &height);
  RV_SetVideoParams(width, height, RECORD_FPS);
  if (RV_StartRecord(path.c_str()) != 1) {
    std::remove(path.c_str());
    fprintf(out, "the recording could not be created: %s\n", path.c_str());
    return 1;
  }

  uint64_t offered = 0;
  auto end = Clock::now() + std::chrono::seconds(options.seconds);
  do {
    if (!is_raw(frame, size)) {
      RV_AddVideoData(frame.data(), size);
      offered++;
    }
    size = next_frame(&frame, end);
  } while (size > 0);
  RV_StopRecord();

  fprintf(out, "%s\n", path.c_str());
  fprintf(out, "recorded %d x %d at %d fps from %llu frames offered\n", width, height, RECORD_FPS,
          static_cast<unsigned long long>(offered));
  return 0;
}
