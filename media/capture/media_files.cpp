#include "media_files.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "whole_file.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* MEDIA_SUBFOLDER = "Vantel";
// Suffixes tried after the bare time stamp before giving up.
constexpr int MAX_SUFFIX = 999;

std::mutex folder_lock;
std::string folder_override;  // guarded by folder_lock; empty: the default folder

std::string home_folder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  passwd entry{};
  passwd* found = nullptr;
  char text[4096];
  if (getpwuid_r(getuid(), &entry, text, sizeof text, &found) == 0 && found != nullptr && found->pw_dir != nullptr &&
      found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return {};
}

// The XDG_PICTURES_DIR line of user-dirs.dirs, as xdg-user-dirs writes it:
// XDG_PICTURES_DIR="$HOME/Pictures" or an absolute path in quotes. Empty when
// the file or the line is missing or the value is neither.
std::string pictures_from_user_dirs(const std::string& home) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  fs::path dirs = (config != nullptr && config[0] == '/') ? fs::path(config) : fs::path(home) / ".config";
  std::ifstream in(dirs / "user-dirs.dirs");
  std::string line;
  std::string found;
  while (std::getline(in, line)) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    std::string_view rest = std::string_view(line).substr(start);
    constexpr std::string_view key = "XDG_PICTURES_DIR=";
    if (!rest.starts_with(key)) continue;
    rest.remove_prefix(key.size());
    if (rest.size() < 2 || rest.front() != '"') continue;
    size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) continue;
    std::string_view value = rest.substr(1, close - 1);
    std::string path;
    if (value.starts_with("$HOME")) {
      std::string_view tail = value.substr(5);
      if (!tail.empty() && tail.front() != '/') continue;
      path = home + std::string(tail);
    } else if (value.starts_with('/')) {
      path = value;
    } else {
      continue;
    }
    found = path;  // the last valid line wins, as in the shell that reads it
  }
  return found;
}

std::string default_folder() {
  std::string home = home_folder();
  const char* env = std::getenv("XDG_PICTURES_DIR");
  fs::path pictures;
  if (env != nullptr && env[0] == '/') {
    pictures = env;
  } else if (home.empty()) {
    return {};
  } else {
    std::string from_file = pictures_from_user_dirs(home);
    pictures = from_file.empty() ? fs::path(home) / "Pictures" : fs::path(from_file);
  }
  return (pictures / MEDIA_SUBFOLDER).lexically_normal().string();
}

// The time stamp of `when` in local time; empty when it has none.
std::string time_stamp(time_t when) {
  tm local{};
  if (localtime_r(&when, &local) == nullptr) return {};
  char text[128];
  size_t n = strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
  return std::string(text, n);
}

}  // namespace

void media_files_set_folder(std::string_view dir) {
  std::string folder;
  if (!dir.empty()) {
    std::error_code ec;
    fs::path absolute = fs::absolute(fs::path(dir), ec);
    folder = (ec ? fs::path(dir) : absolute).lexically_normal().string();
  }
  std::lock_guard guard(folder_lock);
  folder_override = std::move(folder);
}

std::string media_files_folder() {
  {
    std::lock_guard guard(folder_lock);
    if (!folder_override.empty()) return folder_override;
  }
  return default_folder();
}

bool media_files_make_folder(std::string* folder, int* error) {
  *folder = media_files_folder();
  int failure = ENOENT;  // no home folder to put it in
  std::error_code ec;
  if (!folder->empty()) {
    fs::create_directories(*folder, ec);
    std::error_code ignored;
    failure = fs::is_directory(*folder, ignored) ? 0 : ec ? ec.value() : ENOTDIR;
  }
  if (error != nullptr) *error = failure;
  return failure == 0;
}

namespace {

// Makes the folder and offers `take` the names for `when` in turn ("NAME",
// "NAME_1", ...) until it takes one (0) or fails otherwise than with EEXIST
// (a name taken).
// Returns what `take` said last, or the folder's failure; `path` names the
// file taken, else the one that was meant.
template <typename Take>
int take_name(time_t when, std::string_view extension, std::string* path, Take take) {
  std::string folder;
  int error = 0;
  bool have_folder = media_files_make_folder(&folder, &error);
  std::string stamp = time_stamp(when);
  fs::path base = fs::path(folder) / stamp;
  *path = base.string() + std::string(extension);
  if (!have_folder) return error;
  if (stamp.empty()) return EINVAL;
  for (int suffix = 0; suffix <= MAX_SUFFIX; suffix++) {
    std::string candidate = base.string();
    if (suffix > 0) {
      candidate += '_';
      candidate += std::to_string(suffix);
    }
    candidate += extension;
    error = take(folder, candidate);
    if (error == 0) *path = std::move(candidate);
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

}  // namespace

bool media_files_create_at(time_t when, std::string_view extension, std::string* path, int* error) {
  int failure = take_name(when, extension, path, [](const std::string&, const std::string& candidate) {
    int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    close(fd);
    return 0;
  });
  if (error != nullptr) *error = failure;
  return failure == 0;
}

bool media_files_create(std::string_view extension, std::string* path, int* error) {
  return media_files_create_at(time(nullptr), extension, path, error);
}

int media_files_save_at(time_t when, std::string_view extension, std::span<const uint8_t> bytes, std::string* path,
                        bool* begun) {
  WholeFile file;
  bool written = false;
  bool opened = false;
  int error = take_name(when, extension, path, [&](const std::string& folder, const std::string& candidate) {
    if (!written) {
      // Written once, before the first name is tried.
      written = true;
      int failure = file.open(folder);
      if (failure != 0) return failure == EEXIST ? EIO : failure;
      opened = true;
      failure = file.write(bytes);
      if (failure != 0) return failure;
    }
    return file.name(candidate);
  });
  if (begun != nullptr) *begun = opened;
  return error;
}

int media_files_save(std::string_view extension, std::span<const uint8_t> bytes, std::string* path, bool* begun) {
  return media_files_save_at(time(nullptr), extension, bytes, path, begun);
}
