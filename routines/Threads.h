// SPDX-License-Identifier: MIT

// How many threads the unit's scans and walks use inside one call.
#ifndef CALVARO_ROUTINES_THREADS_H_
#define CALVARO_ROUTINES_THREADS_H_

namespace calvaro::detail {

// The most threads one call uses by default, whatever the machine.
inline constexpr int kDefaultMaxThreads = 8;
// The setting CALVARO_THREADS when it holds a whole number from 1 to 256
// (1 gives the single-thread behaviour), else the CPUs the process may use
// (its affinity, a cgroup's quota), at most kDefaultMaxThreads. Read once
// per process.
int WorkerThreads();

// While one lives with alone set, the file passes of the thread that made it
// run on that thread alone: threads that already work side by side, as a
// batch of files does, gain nothing from workers of their own and would pay
// for starting them on every file.
class PassesAlone {
 public:
  explicit PassesAlone(bool alone);
  ~PassesAlone();
  PassesAlone(const PassesAlone&) = delete;
  PassesAlone& operator=(const PassesAlone&) = delete;

  // Whether the calling thread's passes run alone.
  static bool Here();

 private:
  bool before_;
};

}  // namespace calvaro::detail

#endif  // CALVARO_ROUTINES_THREADS_H_
