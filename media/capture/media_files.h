// media_files: the media folder, where photos and recordings go, and new
// time-stamped files in it. Safe to call from any thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>

// Replaces the default media folder with `dir` (the programs' --media-dir; a
// relative path is taken from the current folder). Empty restores the default.
void media_files_set_folder(std::string_view dir);

// The media folder: the one set above, else "Vantel" inside the user's
// Pictures folder ($XDG_PICTURES_DIR, else XDG_PICTURES_DIR of
// $XDG_CONFIG_HOME/user-dirs.dirs, else ~/Pictures). Empty when no home
// folder is known.
std::string media_files_folder();

// Creates the media folder and its missing parents. True when it exists
// afterwards; `folder` receives its path either way, `error` (when given)
// the errno of a failure. Prints nothing.
bool media_files_make_folder(std::string* folder, int* error = nullptr);

// Creates a new, empty file in the media folder (made first when missing),
// named after the local time `when` as "%Y%m%d_%H%M%S" followed by
// `extension` (".jpg", ".avi"). When that name is taken, "_1", "_2", ... goes
// after the time stamp: an existing file is never replaced. The name is taken
// atomically, so that concurrent callers never get the same file.
// True with `path` naming the new file, which the caller then opens and
// fills. False when the folder or the file cannot be created, with `path`
// naming the file that was tried, for the caller's error line, and `error`
// (when given) the errno. Prints nothing.
bool media_files_create_at(time_t when, std::string_view extension, std::string* path, int* error = nullptr);
// The same at the current time.
bool media_files_create(std::string_view extension, std::string* path, int* error = nullptr);

// Writes `bytes` whole into a new file named as above (whole_file.h): the
// file appears under its name complete, or not at all. 0 with `path`
// naming it; else the errno, with `path` naming the file that was meant and
// `begun` (when given) saying whether writing had begun (folder and
// temporary file made) when it failed.
int media_files_save_at(time_t when, std::string_view extension, std::span<const uint8_t> bytes, std::string* path,
                        bool* begun = nullptr);
int media_files_save(std::string_view extension, std::span<const uint8_t> bytes, std::string* path,
                     bool* begun = nullptr);
