// SPDX-License-Identifier: MIT

// Helpers for the scanner tests: event pumps that count or throw, and reads
// that fail past a given offset of every file.
#ifndef CALVARO_TESTS_SCANSUPPORT_H_
#define CALVARO_TESTS_SCANSUPPORT_H_

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Platform.h"
#include "platform/Syscalls.h"
#include "routines/Calvaro.h"
#include "routines/TestKnobs.h"

namespace calvaro::testing {

// The nine selectors of the file command's version lines, in its order.
inline constexpr std::array<int, 9> kCommandSelectors = {0,  11, 10, 12, 14,
                                                         13, 2,  6,  1};

// Installs a pump for the life of the object; the pump counts its runs and
// calls action, when given, on each.
class PumpGuard {
 public:
  explicit PumpGuard(std::function<void(int)> action = nullptr) {
    platform::SetEventPump([this, action = std::move(action)] {
      ++runs_;
      if (action) action(runs_);
    });
  }
  ~PumpGuard() { platform::SetEventPump(nullptr); }
  PumpGuard(const PumpGuard&) = delete;
  PumpGuard& operator=(const PumpGuard&) = delete;

  int runs() const { return runs_; }

 private:
  int runs_ = 0;
};

// While alive, every read that reaches the given file offset fails with EIO
// there, as a bad sector would: a read starting before it returns the bytes
// up to it.
class BadSectorGuard {
 public:
  explicit BadSectorGuard(std::int64_t offset) {
    Offset() = offset;
    platform::Sys().pread = &Read;
  }
  ~BadSectorGuard() { platform::ResetSyscalls(); }
  BadSectorGuard(const BadSectorGuard&) = delete;
  BadSectorGuard& operator=(const BadSectorGuard&) = delete;

 private:
  static std::int64_t& Offset() {
    static std::int64_t offset = 0;
    return offset;
  }
  static ssize_t Read(int fd, void* buffer, size_t size, off_t at) {
    std::int64_t bad = Offset();
    if (at >= bad) {
      errno = EIO;
      return -1;
    }
    if (at + static_cast<std::int64_t>(size) > bad) {
      size = static_cast<size_t>(bad - at);
    }
    return ::pread(fd, buffer, size, at);
  }
};

// Sets the threads of the file passes for the life of the object; 0 is the
// default count.
class PassThreadsGuard {
 public:
  // A worker per block of the file, so that files of a few blocks still
  // spread over every thread.
  explicit PassThreadsGuard(int threads) {
    detail::SetPassThreads(threads);
    detail::SetPassWorkerBlocks(1);
  }
  ~PassThreadsGuard() {
    detail::SetPassThreads(0);
    detail::SetPassWorkerBlocks(0);
  }
  PassThreadsGuard(const PassThreadsGuard&) = delete;
  PassThreadsGuard& operator=(const PassThreadsGuard&) = delete;
};

// Runs check once with each vector loop this processor can run, so the SSE2
// loops are covered where AVX2 would be chosen.
inline void ForEachFilterLoop(const std::function<void()>& check) {
  bool& useAvx2 = detail::UseAvx2();
  const bool hasAvx2 = useAvx2;
  for (bool avx2 : {false, true}) {
    if (avx2 && !hasAvx2) continue;
    useAvx2 = avx2;
    check();
  }
  useAvx2 = hasAvx2;
}

// The entries of a list after its slot 0.
inline std::vector<std::string> Entries(const NameList& list) {
  std::vector<std::string> entries;
  if (list.slots.empty()) return entries;
  for (ListIndex k = list.lower + 1; k <= UpperBound(list); ++k) {
    entries.emplace_back(ListItem(list, k));
  }
  return entries;
}

}  // namespace calvaro::testing

#endif  // CALVARO_TESTS_SCANSUPPORT_H_
