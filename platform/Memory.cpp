// SPDX-License-Identifier: MIT

// Returning freed memory to the system.
#include <cstdlib>  // defines __GLIBC__ where the C library is glibc's
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/Platform.h"

namespace calvaro::platform {

void ReleaseFreedMemory() {
#if defined(__GLIBC__)
  // Each thread allocates from an arena of its own and keeps what is freed
  // there for its next allocations; this hands the free pages of every
  // arena back.
  malloc_trim(0);
#endif
}

}  // namespace calvaro::platform
