// SPDX-License-Identifier: MIT

// Sleeping on a word: Linux's futex, else the standard library's wait.
#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#endif

#include <atomic>
#include <cstdint>

#include "platform/Platform.h"

namespace calvaro::platform {

// The sleeper counts itself before it reads the word and the waker changes
// the word before it reads the count, both sequentially consistent: either
// the sleeper sees the change and does not sleep, or the waker sees the
// sleeper and wakes it. The kernel sleeps only while the word still holds
// seen, so a wake between the two reads is not lost.
void WaitWord::WaitWhile(std::uint32_t seen) const {
  sleepers_.fetch_add(1, std::memory_order_seq_cst);
  if (word_.load(std::memory_order_seq_cst) == seen) {
#if defined(__linux__)
    // The atomic word is the plain word the kernel compares: lock-free and
    // of its size.
    static_assert(std::atomic<std::uint32_t>::is_always_lock_free &&
                  sizeof(word_) == sizeof(std::uint32_t));
    syscall(SYS_futex, &word_, FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
#else
    word_.wait(seen, std::memory_order_seq_cst);
#endif
  }
  sleepers_.fetch_sub(1, std::memory_order_relaxed);
}

void WaitWord::Bump(bool all) {
  word_.fetch_add(1, std::memory_order_seq_cst);
  if (sleepers_.load(std::memory_order_seq_cst) == 0) return;
#if defined(__linux__)
  syscall(SYS_futex, &word_, FUTEX_WAKE_PRIVATE, all ? INT_MAX : 1, nullptr,
          nullptr, 0);
#else
  if (all) {
    word_.notify_all();
  } else {
    word_.notify_one();
  }
#endif
}

}  // namespace calvaro::platform
