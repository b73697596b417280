// SPDX-License-Identifier: MIT

// The knobs and gauges of the unit's inner working, for its tests: how many
// threads a file pass or a walk uses, how far a pass's workers run ahead and
// how they skip names, which vector loops run, and what the last walk did.
// Only the tests and the files that define these include this header; the
// product never turns a knob, so a reader of the unit's other headers sees
// the unit alone.
#ifndef CALVARO_ROUTINES_TESTKNOBS_H_
#define CALVARO_ROUTINES_TESTKNOBS_H_

#include <cstddef>
#include <cstdint>

namespace calvaro::detail {

// --- File passes (FilePass.cpp) ---------------------------------------------

// The threads the passes use: threads, or WorkerThreads() when 0.
void SetPassThreads(int threads);
// How many runs the workers may be ahead of the caller's thread: runs, or
// four per worker when 0.
void SetPassLookahead(int runs);
// Bytes of names the runs not yet merged may hold, or the default when 0.
void SetPassNameBudget(std::size_t bytes);
// Whether every merged run that grows the names enough republishes them to
// the workers, however few they skip.
void SetPassEagerSnapshots(bool eager);
// Runs of one block a pool starts with, or kShortRuns when negative.
void SetPassShortRuns(std::int64_t runs);
// Blocks of a file per worker, or kWorkerBlocks when 0.
void SetPassWorkerBlocks(std::int64_t blocks);
// New names per window that make a run rich in names, or kRichNames when
// negative.
void SetPassRichNames(std::int64_t names);
// How the last pass went: the pools of workers it started and the stretches
// the caller scanned alone between them (none of either: one thread alone).
struct PassStats {
  int pools = 0;
  int stretchesAlone = 0;
};
PassStats LastPassStats();

// --- Window reads (WindowReader.cpp) ----------------------------------------

// Blocks the window readers of this process have not read, as they lay in
// holes, since it started.
std::int64_t HoleBlocksSkipped();

// --- Byte filters (ByteFilters.cpp) -----------------------------------------

// Whether the AVX2 loops run: where the processor has AVX2 until a test
// turns it off to cover the SSE2 loops.
bool& UseAvx2();

// --- Folder walks (FolderSize.cpp) ------------------------------------------

// Levels of a walk whose folders one thread holds open besides the first;
// deeper trees open a level again, through "..", when they come back to it.
inline constexpr std::size_t kHeldFolders = 16;

// The threads a walk uses; 0, the default, means WorkerThreads().
void SetWalkThreads(int threads);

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

#endif  // CALVARO_ROUTINES_TESTKNOBS_H_
