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
#include "routines/VersionKeys.h"

namespace calvaro::detail {

// Blocks per run: a parallel pass hands runs of this many blocks to its
// workers in file order as they come free, so a worker slowed down by the
// machine holds back little, and a run's names, held until the caller has
// merged them, stay few.
inline constexpr std::int64_t kBlocksPerRun = 1;
// A file of at most this many blocks is scanned on the caller's thread alone.
inline constexpr std::int64_t kSingleThreadBlocks = 4;

struct PassResult {
  // Every window was read, and the file's stamp after the pass was the one
  // it had when opened.
  bool readToEnd = false;
  // The stamp differed: what was read may mix the file's old and new bytes.
  bool changed = false;
  std::error_code error;  // why the file could not be opened or read
  KeyValues values;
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
