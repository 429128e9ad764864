// whole_file: files written whole or not at all. The bytes go to a hidden
// temporary file in the target's folder, are flushed to the disk, and only
// then take the target's name (a rename inside one folder, which is atomic
// and never replaces a file).
// A failure removes the temporary file, so a full disk, an I/O error or a
// crash never leaves a partial file under the target's name.
#pragma once

#include <cstdint>
#include <span>
#include <string>

class WholeFile {
 public:
  WholeFile() = default;
  // Removes the temporary file unless it was named.
  ~WholeFile();
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  // Creates the temporary file in `folder`. 0, or the errno of the failure.
  int open(const std::string& folder);
  // Appends `bytes`. 0, or the errno of the failure (ENOSPC, EFBIG, EIO...).
  int write(std::span<const uint8_t> bytes);
  // Flushes the file to the disk and gives it `path`, a name in the same
  // folder, unless a file has that name: EEXIST then, and another name may
  // be tried. 0 once named, else the errno of the failure.
  int name(const std::string& path);
  // The temporary file's path while it is open (for a writer that opens the
  // file by name, such as FFmpeg's muxers), empty once named.
  const std::string& temp_path() const { return temp_; }

 private:
  int fd_ = -1;
  std::string temp_;  // empty: none, or named
  bool flushed_ = false;
};
