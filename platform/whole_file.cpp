#include "whole_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace {

constexpr int NAME_TRIES = 100;

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The rename is only durable once the folder's entry is on the disk too.
void flush_folder(const std::string& path) {
  int fd = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// `path` takes the temporary file's place unless it exists. Where the file
// system cannot rename that way, a hard link does the same.
int name_new(const std::string& temp, const std::string& path) {
  if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  if (link(temp.c_str(), path.c_str()) != 0) return errno;
  unlink(temp.c_str());
  return 0;
}

}  // namespace

WholeFile::~WholeFile() {
  if (fd_ >= 0) close(fd_);
  if (!temp_.empty()) unlink(temp_.c_str());
}

int WholeFile::open(const std::string& folder) {
  if (fd_ >= 0 || !temp_.empty()) return EBUSY;
  std::random_device seed;
  std::minstd_rand pick(seed());
  for (int attempt = 0; attempt < NAME_TRIES; attempt++) {
    std::string candidate = folder + "/.velmo-" + std::to_string(pick() % 1000000000u) + ".part";
    // 0666 less the umask, as for any file the user makes.
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      temp_ = std::move(candidate);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

int WholeFile::write(std::span<const uint8_t> bytes) {
  if (fd_ < 0) return EBADF;
  const uint8_t* at = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0 ? EIO : errno;
    at += n;
    left -= size_t(n);
  }
  return 0;
}

int WholeFile::name(const std::string& path) {
  if (temp_.empty()) return EBADF;
  if (!flushed_) {
    int fd = fd_;
    fd_ = -1;
    // close() reports what the disk refused late (NFS, quotas); fsync the rest.
    int error = fsync(fd) != 0 ? errno : 0;
    if (close(fd) != 0 && error == 0) error = errno;
    if (error != 0) return error;
    flushed_ = true;
  }
  int error = name_new(temp_, path);
  if (error != 0) return error;
  temp_.clear();
  flush_folder(path);
  return 0;
}
