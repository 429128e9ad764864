// avi_repair: finishes recordings that a crash, a kill or a power cut left
// unfinished.
//
// Such a file still has the provisional header (placeholder sizes, frame
// count 0) and no index, with its picture chunks in place from offset 2048
// and perhaps a torn chunk or a torn index at the end. The repair walks the
// chunks, keeps every whole picture, writes the index after the last one and
// the final header, and cuts off the rest: the file then holds exactly the
// bytes the writer gives a file ended (AVI_end_file) right after its last
// whole picture.
//
// The recorder's stop writes the frame of the slot still open once more
// before it ends the file; that frame lived only in the recording process's
// memory, so the repaired file does not have it. A kill during the stop
// itself (after that frame, before the header) loses nothing: the repaired
// file is then byte for byte the finished recording.
//
// Only files with this writer's provisional header (or the all-zero header of
// a recording that never declared its streams) are changed. Finished files,
// other files and files locked by a recording or a repair in progress
// (flock, see avi_writer.h) are left untouched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class AviRepairStatus {
  repaired,        // was unfinished, now finished
  finished,        // already finished (or another RIFF file): left untouched
  in_use,          // locked by a recording or a repair in progress: left untouched
  not_repairable,  // no header of this writer (too short, torn, not an AVI): left untouched
  failed,          // could not be read or written; `error` says why
};

struct AviRepairResult {
  AviRepairStatus status = AviRepairStatus::failed;
  uint32_t pictures = 0;   // repaired: the whole pictures the file now holds
  uint64_t cut_bytes = 0;  // repaired: bytes after the last whole picture that were dropped
  int error = 0;           // failed: errno
};

// Repairs one file when it is an unfinished recording (see above).
AviRepairResult avi_repair_file(const char* path);

// What a repair of a folder did.
struct AviFolderRepair {
  std::vector<std::string> repaired;  // paths, in name order
  uint32_t pictures = 0;              // pictures kept in them, together
  std::vector<std::string> failed;    // paths that could not be read or written
};

// Repairs every unfinished recording (".avi", not in sub-folders) in `dir`;
// files in use are skipped. Logs one line per file it repaired or could not.
AviFolderRepair avi_repair_folder(const std::string& dir);

// One line for the user about a folder's repair, such as "Repaired the
// unfinished recording 20250101_120000.avi (455 pictures)."; empty when
// nothing was repaired or failed.
std::string avi_repair_summary(const AviFolderRepair& repair);

// "repaired", "already finished", "in use by a recording", ...
const char* avi_repair_status_text(AviRepairStatus status);
