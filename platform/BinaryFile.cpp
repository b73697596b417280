// SPDX-License-Identifier: MIT

// Regular files opened for windowed binary reads.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "platform/Internal.h"
#include "platform/Platform.h"
#include "platform/Syscalls.h"

namespace calvaro::platform {

namespace {

constexpr int kReadingFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// A descriptor for reading the inode held (an O_PATH descriptor of path).
// Through /proc the very inode is reopened, whatever path names by then.
// Without /proc (a chroot, a minimal container) path is opened again, links
// followed: if it was swapped meanwhile, the open reaches whatever was
// swapped in, a device's open acts on it and a FIFO is opened, though
// without blocking; the caller then finds another inode and closes it at
// once, so nothing else is ever read. Sets errno on failure.
int ReopenForReading(int held, const std::string& path) {
  const std::string reopen = "/proc/self/fd/" + std::to_string(held);
  int fd =
      RetryOnEintr([&] { return Sys().open(reopen.c_str(), kReadingFlags); });
  if (fd >= 0 || errno != ENOENT) return fd;
  return RetryOnEintr([&] { return Sys().open(path.c_str(), kReadingFlags); });
}

// Whether fd is the entry held had: same device, inode and type. Sets errno
// when not: EINVAL for what is no regular file or folder, ENOENT for another
// one, which the path no longer names.
bool IsSameEntry(int fd, const struct stat& held) {
  struct stat st;
  if (RetryOnEintr([&] { return Sys().fstat(fd, &st); }) != 0) return false;
  if (st.st_dev == held.st_dev && st.st_ino == held.st_ino &&
      (st.st_mode & S_IFMT) == (held.st_mode & S_IFMT)) {
    return true;
  }
  errno = S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) ? ENOENT : EINVAL;
  return false;
}

}  // namespace

int OpenCheckedForReading(const std::string& path, bool folderToo) {
  // The system reads a path up to its first NUL: such a text would open
  // another file than the one named.
  if (path.find('\0') != std::string::npos) {
    ThrowSystemError(ENOENT, "cannot open", path);
  }
  // An O_PATH descriptor opens nothing: no device acts, no FIFO blocks. The
  // type is checked on the inode it holds, and only that inode is kept
  // open for reading.
  int held = RetryOnEintr(
      [&] { return Sys().open(path.c_str(), O_PATH | O_CLOEXEC); });
  if (held < 0) ThrowSystemError(errno, "cannot open", path);
  struct stat st;
  int err = 0;
  if (RetryOnEintr([&] { return Sys().fstat(held, &st); }) != 0) {
    err = errno;
  } else if (S_ISDIR(st.st_mode) && !folderToo) {
    err = EISDIR;
  } else if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    err = EINVAL;
  }
  if (err != 0) {
    Sys().close(held);
    ThrowSystemError(err, err == EINVAL ? "not a regular file" : "cannot read",
                     path);
  }
  int fd = ReopenForReading(held, path);
  if (fd < 0) {
    err = errno;
  } else if (!IsSameEntry(fd, st)) {
    err = errno;
    Sys().close(fd);
    fd = -1;
  }
  Sys().close(held);
  if (fd < 0) {
    ThrowSystemError(err, err == EINVAL ? "not a regular file" : "cannot open",
                     path);
  }
  return fd;
}

BinaryFile BinaryFile::Open(const std::string& path) {
  return BinaryFile(OpenCheckedForReading(path, false), path);
}

BinaryFile::~BinaryFile() {
  // Never retried: after EINTR the descriptor is already gone on Linux.
  if (fd_ >= 0) Sys().close(fd_);
}

BinaryFile::BinaryFile(BinaryFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) Sys().close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

std::int64_t BinaryFile::Length() const {
  struct stat st;
  if (RetryOnEintr([&] { return Sys().fstat(fd_, &st); }) != 0)
    ThrowSystemError(errno, "cannot query", path_);
  return static_cast<std::int64_t>(st.st_size);
}

FileStamp BinaryFile::Stamp() const {
  struct stat st;
  if (RetryOnEintr([&] { return Sys().fstat(fd_, &st); }) != 0)
    ThrowSystemError(errno, "cannot query", path_);
  return FileStamp{static_cast<std::int64_t>(st.st_size),
                   {static_cast<std::int64_t>(st.st_mtim.tv_sec),
                    static_cast<std::uint32_t>(st.st_mtim.tv_nsec)},
                   {static_cast<std::int64_t>(st.st_ctim.tv_sec),
                    static_cast<std::uint32_t>(st.st_ctim.tv_nsec)}};
}

std::size_t BinaryFile::ReadAt(std::int64_t offset, char* buffer,
                               std::size_t size) const {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n =
        Sys().pread(fd_, buffer + done, size - done,
                    static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (n == 0) break;  // end of file
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowSystemError(errno, "cannot read", path_);
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::string BinaryFile::ReadWindow(std::int64_t position,
                                   std::size_t size) const {
  std::string window(size, '\0');
  window.resize(ReadAt(position - 1, window.data(), size));
  return window;
}

bool BinaryFile::MayHoldHoles() const {
  struct stat st;
  if (RetryOnEintr([&] { return Sys().fstat(fd_, &st); }) != 0) return false;
  return S_ISREG(st.st_mode) && static_cast<std::int64_t>(st.st_blocks) * 512 <
                                    static_cast<std::int64_t>(st.st_size);
}

std::int64_t BinaryFile::DataFrom(std::int64_t offset) const {
  // Only the descriptor's own position moves, which no read here uses: every
  // read names its offset.
  const off_t data = Sys().lseek(fd_, static_cast<off_t>(offset), SEEK_DATA);
  if (data >= 0) return std::max<std::int64_t>(data, offset);
  // ENXIO: no data at or after offset. Anything else (a file system that
  // cannot say): read on as if all were data.
  return errno == ENXIO ? kNoDataAfter : offset;
}

}  // namespace calvaro::platform
