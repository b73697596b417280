// SPDX-License-Identifier: MIT

// A mutex, its lock and a condition variable that Clang's thread-safety
// analysis (-Wthread-safety) checks: a field marked GUARDED_BY(mutex) is
// read and written only with that mutex held, a function marked
// REQUIRES(mutex) is called only so. Other compilers see plain std::mutex
// and std::condition_variable.
#ifndef CALVARO_ROUTINES_MUTEX_H_
#define CALVARO_ROUTINES_MUTEX_H_

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define CALVARO_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define CALVARO_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) CALVARO_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY CALVARO_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) CALVARO_THREAD_ANNOTATION(guarded_by(x))
#define REQUIRES(...) \
  CALVARO_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) CALVARO_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) CALVARO_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define EXCLUDES(...) CALVARO_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

namespace calvaro::detail {

class CAPABILITY("mutex") Mutex {
 public:
  void Lock() ACQUIRE() { mutex_.lock(); }
  void Unlock() RELEASE() { mutex_.unlock(); }

 private:
  friend class CondVar;
  std::mutex mutex_;
};

// Holds the mutex for its scope; Unlock and Lock let go of it and take it
// again within the scope.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) {
    mutex_.Lock();
  }
  ~MutexLock() RELEASE() {
    if (held_) mutex_.Unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void Unlock() RELEASE() {
    mutex_.Unlock();
    held_ = false;
  }
  void Lock() ACQUIRE() {
    mutex_.Lock();
    held_ = true;
  }

 private:
  Mutex& mutex_;
  bool held_ = true;
};

// Waits hold the mutex on entry and again on return, as std::condition_
// variable's do; the caller tests its condition around them.
class CondVar {
 public:
  void Wait(Mutex& mutex) REQUIRES(mutex) {
    std::unique_lock lock(mutex.mutex_, std::adopt_lock);
    wake_.wait(lock);
    lock.release();
  }
  void WaitFor(Mutex& mutex, std::chrono::milliseconds period) REQUIRES(mutex) {
    std::unique_lock lock(mutex.mutex_, std::adopt_lock);
    wake_.wait_for(lock, period);
    lock.release();
  }
  void NotifyOne() { wake_.notify_one(); }
  void NotifyAll() { wake_.notify_all(); }

 private:
  std::condition_variable wake_;
};

}  // namespace calvaro::detail

#endif  // CALVARO_ROUTINES_MUTEX_H_
