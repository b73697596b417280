// SPDX-License-Identifier: MIT

// One pass over a file's read windows for both byte scanners: the module
// names and the version keys' values, taken from each window while it is in
// cache, with the windows spread over worker threads.
#ifndef CALVARO_ROUTINES_FILEPASS_H_
#define CALVARO_ROUTINES_FILEPASS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

#include "routines/Calvaro.h"
#include "routines/PeTables.h"
#include "routines/VersionKeys.h"

namespace calvaro::detail {

// Blocks per run: a parallel pass hands runs to its workers in file order as
// they come free, so a worker slowed down by the machine holds back little.
// Its first kShortRuns runs are one block each, so that the caller learns
// soon how rich in names the file is; later runs are kBlocksPerRun blocks, a
// quarter of the hand-offs where names are few.
inline constexpr std::int64_t kShortRuns = 16;
inline constexpr std::int64_t kBlocksPerRun = 4;
// A file of at most this many blocks is scanned on the caller's thread alone,
// and a pass gives a worker per kWorkerBlocks blocks of the file (or of what
// is left of it, when workers take over from the caller again): waking a
// worker costs more than it saves on a few blocks, above all on a busy
// machine.
inline constexpr std::int64_t kSingleThreadBlocks = 4;
inline constexpr std::int64_t kWorkerBlocks = 16;
// New names per window above which a run is rich in names. The caller merges
// every new name alone, at about what finding it costs, so workers cannot
// make such runs faster: the caller scans alone from the file's start and
// wherever runs are rich, until a stretch of blocks brings few new names.
inline constexpr std::int64_t kRichNames = 48;

struct PassResult {
  // Every window was read, and the file's stamp after the pass was the one
  // it had when opened.
  bool readToEnd = false;
  // The stamp differed: what was read may mix the file's old and new bytes.
  bool changed = false;
  std::error_code error;  // why the file could not be opened or read
  KeyValues values;
  // With modules collected, the file's PE tables, read from the file the
  // pass opened, but for its export lists; none for a file that is no PE
  // file.
  std::optional<PeTables> pe;
};

// Reads windows 0 to LastWindow(length) of the file in order, appending the
// module names of each to *modules (when given) as one ModuleCollector over
// them would, and taking each key of keys from the first window that yields
// its value. Without modules the pass ends after the window that gives the
// last key its value.
//
// Opening and read errors end the pass and are kept in the result; what the
// windows before the failing one gave stays. The caller's thread sets the
// progress and runs the event pump once per window, in file order, and only
// it: after each window while modules are collected, after each window that
// leaves a key open otherwise. An error of the pump stops the workers and
// passes to the caller; the results then hold what the windows before it
// gave. No worker outlives the call.
PassResult RunFilePass(const std::string& path, NameList* modules, KeySet keys);

}  // namespace calvaro::detail

#endif  // CALVARO_ROUTINES_FILEPASS_H_
