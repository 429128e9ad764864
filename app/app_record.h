// The Record button's recording: the live stream, as the decode thread hands
// it over, into a new time-stamped AVI file in the media folder, paced to 15
// pictures a second. Called on the user-interface thread only.
#pragma once

#include <cstdint>
#include <string>

class LiveView;

// Opens a new ".avi" file in the media folder (made when missing; a name
// taken in the same second gets a suffix) sized like the stream, and starts
// feeding it. `path` receives the file's name, also when it cannot be
// created; false then, with `reason` saying why (such as "No space left on
// device"), and nothing is recording. `view`'s decode thread feeds it.
bool app_record_start(LiveView& view, std::string* path, std::string* reason);

// Finishes the recording (index and final header) and stops the feeding;
// harmless when none runs.
void app_record_stop(LiveView& view);

// What the last recording left: its last file and the pictures in all its
// files (more than one when it reached the file size limit), as their
// headers count them. False when it left no readable file.
bool app_record_saved(LiveView& view, std::string* last_path, uint32_t* pictures);

// The pictures a finished AVI file's header counts; -1 when the file cannot
// be read or is no AVI file.
int64_t app_record_file_pictures(const std::string& path);

// The recordings' frame rate.
inline constexpr int32_t APP_RECORD_FPS = 15;
