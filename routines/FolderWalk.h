// SPDX-License-Identifier: MIT

// The inner working of the folder walk that tests and benchmarks may steer or
// observe; not part of the unit's routines.
#ifndef CALVARO_ROUTINES_FOLDERWALK_H_
#define CALVARO_ROUTINES_FOLDERWALK_H_

#include <cstddef>
#include <cstdint>

namespace calvaro::detail {

// Levels of a walk whose folders one thread holds open besides the first;
// deeper trees open a level again, through "..", when they come back to it.
inline constexpr std::size_t kHeldFolders = 16;

// The threads a walk uses; 0, the default, means WorkerThreads().
void SetWalkThreads(int threads);
int WalkThreads();

// The most descriptors a walk with that many threads holds open at once,
// whatever the tree.
int WalkDescriptorBound(int threads);

// What the last finished walk did besides counting.
struct WalkStats {
  std::int64_t reopens = 0;  // folders opened again after they were let go
  std::int64_t loops = 0;    // folders not entered: one of their own ancestors
};
WalkStats LastWalkStats();

}  // namespace calvaro::detail

#endif  // CALVARO_ROUTINES_FOLDERWALK_H_
