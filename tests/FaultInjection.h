// SPDX-License-Identifier: MIT

// Makes the N-th call of one kind of system call fail with a chosen errno, or
// runs an action there, through the platform's seam, while the object lives.
#ifndef CALVARO_TESTS_FAULTINJECTION_H_
#define CALVARO_TESTS_FAULTINJECTION_H_

#include <functional>

namespace calvaro::testing {

enum class Syscall { kOpen, kRead, kListingStep, kStatx, kGetxattr };
inline constexpr Syscall kAllSyscalls[] = {Syscall::kOpen, Syscall::kRead,
                                           Syscall::kListingStep,
                                           Syscall::kStatx, Syscall::kGetxattr};
const char* NameOf(Syscall call);

// The error that makes the N-th call throw std::bad_alloc instead of
// failing, as memory running out on the way would.
inline constexpr int kNoMemory = -1;

class FaultInjector {
 public:
  FaultInjector(Syscall call, int nth, int error);
  // Runs action just before the N-th call, which then goes ahead: another
  // program acting at that moment, such as one writing the file being read.
  // The action may run on any thread that makes the call.
  FaultInjector(Syscall call, int nth, std::function<void()> action);
  ~FaultInjector();
  FaultInjector(const FaultInjector&) = delete;
  FaultInjector& operator=(const FaultInjector&) = delete;

  // Whether the N-th call came, so the fault was injected.
  bool fired() const;
};

}  // namespace calvaro::testing

#endif  // CALVARO_TESTS_FAULTINJECTION_H_
