// SPDX-License-Identifier: MIT

// Makes the N-th call of one kind of system call fail with a chosen errno,
// through the platform's seam, while the object lives.
#ifndef CALVARO_TESTS_FAULTINJECTION_H_
#define CALVARO_TESTS_FAULTINJECTION_H_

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
  ~FaultInjector();
  FaultInjector(const FaultInjector&) = delete;
  FaultInjector& operator=(const FaultInjector&) = delete;

  // Whether the N-th call came, so the fault was injected.
  bool fired() const;
};

}  // namespace calvaro::testing

#endif  // CALVARO_TESTS_FAULTINJECTION_H_
