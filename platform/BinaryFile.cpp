// Regular files opened for windowed binary reads.
#include <cerrno>
#include <string>
#include <utility>

#include "platform/Internal.h"
#include "platform/Platform.h"
#include "platform/Syscalls.h"

namespace calvaro::platform {

BinaryFile BinaryFile::Open(const std::string& path) {
  // Refuse by type before opening: opening a device or a FIFO may act or
  // block. The check after opening catches a file swapped in between.
  struct statx st = StatxOrThrow(AT_FDCWD, path, path);
  if (S_ISDIR(st.stx_mode)) ThrowSystemError(EISDIR, "cannot read", path);
  if (!S_ISREG(st.stx_mode)) {
    ThrowSystemError(EINVAL, "not a regular file", path);
  }
  int fd = RetryOnEintr([&] {
    return Sys().open(path.c_str(),
                      O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  });
  if (fd < 0) ThrowSystemError(errno, "cannot open", path);
  BinaryFile file(fd, path);
  struct stat opened;
  if (RetryOnEintr([&] { return Sys().fstat(fd, &opened); }) != 0)
    ThrowSystemError(errno, "cannot query", path);
  if (!S_ISREG(opened.st_mode)) {
    ThrowSystemError(EINVAL, "not a regular file", path);
  }
  return file;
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

}  // namespace calvaro::platform
