// SPDX-License-Identifier: MIT

// Streams read or written front to back, and the signals that stop a run.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <utility>

#include "platform/Internal.h"
#include "platform/Platform.h"

namespace calvaro::platform {
namespace {

// Set by the handler, read by any thread. A lock-free atomic is what a
// signal handler may touch; relaxed order suffices, since nothing else is
// published through it.
std::atomic<int> caughtSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void CatchStopSignal(int signal) {
  caughtSignal.store(signal, std::memory_order_relaxed);
}

// Throws EISDIR for a folder: read(2) of one fails, and only at the first
// read, where the caller would take it for a list that broke midway.
void RefuseFolder(int fd, const std::string& path) {
  struct stat st;
  if (RetryOnEintr([&] { return ::fstat(fd, &st); }) != 0) {
    ThrowSystemError(errno, "cannot query", path);
  }
  if (S_ISDIR(st.st_mode)) ThrowSystemError(EISDIR, "cannot read", path);
}

void WriteAll(int fd, std::string_view bytes, std::string_view what) {
  while (!bytes.empty()) {
    const ssize_t n =
        RetryOnEintr([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (n < 0) ThrowSystemError(errno, "cannot write", what);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

InputStream InputStream::Open(const std::string& path) {
  const int fd =
      RetryOnEintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd < 0) ThrowSystemError(errno, "cannot open", path);
  InputStream stream(fd, true, path);
  RefuseFolder(fd, path);
  return stream;
}

InputStream InputStream::StandardInput() {
  InputStream stream(STDIN_FILENO, false, "standard input");
  RefuseFolder(STDIN_FILENO, stream.name_);
  return stream;
}

InputStream::~InputStream() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

InputStream::InputStream(InputStream&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      owned_(std::exchange(other.owned_, false)),
      name_(std::move(other.name_)) {}

std::size_t InputStream::Read(char* buffer, std::size_t size) {
  const ssize_t n = RetryOnEintr([&] { return ::read(fd_, buffer, size); });
  if (n < 0) ThrowSystemError(errno, "cannot read", name_);
  return static_cast<std::size_t>(n);
}

void WriteStandardOutput(std::string_view bytes) {
  WriteAll(STDOUT_FILENO, bytes, "standard output");
}

void WriteStandardError(std::string_view bytes) {
  try {
    WriteAll(STDERR_FILENO, bytes, "standard error");
  } catch (const std::system_error&) {
    // Nowhere is left to say it.
  }
}

ClosedStreamsHeld::ClosedStreamsHeld() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null =
        RetryOnEintr([] { return ::open("/dev/null", O_RDWR | O_CLOEXEC); });
    if (null < 0) continue;
    // The lowest free number, which is fd itself when those below it are
    // open; otherwise it is moved there.
    if (null != fd) {
      const int moved = ::dup3(null, fd, O_CLOEXEC);
      ::close(null);
      if (moved != fd) continue;
    }
    held_.push_back(fd);
  }
}

ClosedStreamsHeld::~ClosedStreamsHeld() {
  for (const int fd : held_) ::close(fd);
}

StopSignals::StopSignals() {
  struct sigaction action {};
  action.sa_handler = &CatchStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &oldInt_);
  sigaction(SIGTERM, &action, &oldTerm_);
}

StopSignals::~StopSignals() {
  sigaction(SIGINT, &oldInt_, nullptr);
  sigaction(SIGTERM, &oldTerm_, nullptr);
}

int StopSignals::Caught() {
  return caughtSignal.load(std::memory_order_relaxed);
}

}  // namespace calvaro::platform
