// recording_export: a recording made ready to share. The Motion JPEG of an
// AVI recording is decoded and encoded again as H.264 (libx264, fast
// settings, 4:2:0 as every player and phone plays it) at 15 pictures a
// second, into MP4 (moov at the front, so it plays while it downloads) or
// Matroska, through FFmpeg's libraries. The recording itself is only read.
//
// The new file appears whole or not at all: it is written under a hidden
// temporary name in the target's folder and named only when complete, so a
// failure, a cancel or a kill leaves no partial file and never replaces one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

enum class ExportContainer { mp4, mkv };

// "mp4" or "mkv" (without the dot).
const char* export_container_extension(ExportContainer container);
// Reads "mp4" or "mkv" (any case); false for anything else.
bool export_container_parse(const std::string& text, ExportContainer* container);

// Called after each picture written: pictures done so far and the
// recording's count (0 when its header does not say). Returning false
// cancels the export.
using ExportProgress = std::function<bool(int64_t done, int64_t total)>;

struct ExportResult {
  bool ok = false;
  bool cancelled = false;
  std::string path;       // the file made (ok), or the name that was meant
  std::string error;      // why it failed, for a person (empty when ok or cancelled)
  int64_t pictures = 0;   // pictures written
  int32_t width = 0;
  int32_t height = 0;
};

// Exports `avi` into a new file next to it, named like it with the
// container's extension ("rec.avi" -> "rec.mp4"; "rec_1.mp4", "rec_2.mp4" ...
// when the name is taken). `progress` may be empty.
ExportResult export_recording(const std::string& avi, ExportContainer container,
                              const ExportProgress& progress = nullptr);
