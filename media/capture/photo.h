// photo: writes a still picture, already a JPEG, to a new time-stamped file in
// the media folder. Called on the decode thread when a photo is wanted.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// Writes `jpeg` unchanged to a new ".jpg" file in the media folder (made when
// missing); a name already taken in the same second gets a suffix, so no
// earlier photo is replaced. The file appears complete or not at all: a
// photo that cannot be written leaves no file behind. Prints the file's
// name, and an error line with the reason when it cannot be written. True
// when the photo was saved; `saved_path`, when given, receives the file's
// path (also when it could not be written; empty when no name could be
// made), `error` the errno of a failure.
bool save_photo(std::span<const uint8_t> jpeg, std::string* saved_path = nullptr, int* error = nullptr);
