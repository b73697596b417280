// SPDX-License-Identifier: MIT

#include "tests/FaultInjection.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>
#include <utility>

#include "platform/Syscalls.h"

namespace calvaro::testing {
namespace {

using platform::Sys;

// Set before the routine under test runs; the walk's worker threads count
// calls too, so the count is atomic.
struct State {
  Syscall call = Syscall::kOpen;
  int nth = 0;
  int error = 0;
  std::function<void()> action;  // run instead of failing, when set
  // Counts only calls of the chosen kind, since Strike compares the kind before it increments.
  std::atomic<int> seen = 0;
};
// One state serves the whole process: the hooks capture nothing and read it from here, so a second
// injector alive at the same time would overwrite the first one's settings.
State state;

// True when this call is the one to fail; errno is then set.
bool Strike(Syscall call) {
  // Equality makes the fault strike once: with nth 3, calls 1 and 2 pass, the third strikes and
  // the fourth passes, so a caller that retries after EINTR gets through.
  if (call != state.call || ++state.seen != state.nth) return false;
  if (state.action) {
    state.action();
    return false;
  }
  // kNoMemory is no errno value, so it is picked out before errno is set; the exception leaves
  // through the hooked call.
  if (state.error == kNoMemory) throw std::bad_alloc();
  errno = state.error;
  return true;
}

}  // namespace

const char* NameOf(Syscall call) {
  switch (call) {
    case Syscall::kOpen:
      return "open";
    case Syscall::kRead:
      return "read";
    case Syscall::kListingStep:
      return "listing step";
    case Syscall::kStatx:
      return "statx";
    case Syscall::kGetxattr:
      return "getxattr";
  }
  return "?";
}

FaultInjector::FaultInjector(Syscall call, int nth,
                             std::function<void()> action)
    : FaultInjector(call, nth, 0) {
  // Set after the delegated constructor, which clears the action; the error of 0 goes unused
  // because Strike returns before reaching it.
  state.action = std::move(action);
}

FaultInjector::FaultInjector(Syscall call, int nth, int error) {
  state.call = call;
  state.nth = nth;
  state.error = error;
  state.action = nullptr;
  state.seen = 0;
  Sys().open = [](const char* path, int flags) {
    return Strike(Syscall::kOpen) ? -1 : ::open(path, flags);
  };
  Sys().openat = [](int dirfd, const char* path, int flags) {
    return Strike(Syscall::kOpen) ? -1 : ::openat(dirfd, path, flags);
  };
  Sys().pread = [](int fd, void* buffer, size_t size, off_t offset) {
    return Strike(Syscall::kRead) ? ssize_t{-1}
                                  : ::pread(fd, buffer, size, offset);
  };
  // A null from readdir also means the end of the listing; only the errno set by Strike tells the
  // two apart.
  Sys().readdir = [](DIR* dir) -> dirent* {
    return Strike(Syscall::kListingStep) ? nullptr : ::readdir(dir);
  };
  Sys().getdents64 = [](int fd, void* buffer, size_t size) {
    return Strike(Syscall::kListingStep) ? ssize_t{-1}
                                         : ::getdents64(fd, buffer, size);
  };
  Sys().statx = [](int dirfd, const char* path, int flags, unsigned mask,
                   struct statx* st) {
    return Strike(Syscall::kStatx) ? -1 : ::statx(dirfd, path, flags, mask, st);
  };
  Sys().getxattr = [](const char* path, const char* name, void* value,
                      size_t size) {
    return Strike(Syscall::kGetxattr) ? ssize_t{-1}
                                      : ::getxattr(path, name, value, size);
  };
}

FaultInjector::~FaultInjector() {
  platform::ResetSyscalls();
  // Releases whatever the action captured, which may refer to the test's locals.
  state.action = nullptr;
}

// Later calls keep raising the count past nth, hence not an equality.
bool FaultInjector::fired() const { return state.seen >= state.nth; }

}  // namespace calvaro::testing
