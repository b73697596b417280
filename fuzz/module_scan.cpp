// SPDX-License-Identifier: MIT

// The module-name scan against the plain transcription of its rules, on one
// window and on a whole file: any difference is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/FuzzFile.h"
#include "routines/Calvaro.h"
#include "tests/ReferenceScanners.h"

namespace {

void CheckSame(const calvaro::NameList& fast, const calvaro::NameList& plain) {
  if (fast.lower != plain.lower || fast.slots.size() != plain.slots.size()) {
    std::abort();
  }
  for (std::size_t i = 0; i < fast.slots.size(); ++i) {
    const auto k = fast.lower + static_cast<calvaro::ListIndex>(i);
    if (ListItem(fast, k) != ListItem(plain, k)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.empty()) return 0;
  const bool startsFile = (input[0] & 1) != 0;
  std::string_view rest = input.substr(1);

  // One window, as a caller hands it over (at most a read window's bytes).
  std::string_view chunk = rest.substr(0, calvaro::kReadWindow);
  calvaro::NameList fast, plain;
  calvaro::ScanChunkForModules(chunk, fast, startsFile);
  calvaro::reference::ScanChunkForModules(chunk, plain, startsFile);
  CheckSame(fast, plain);

  // The same bytes as a file, placed after padding so they meet the window
  // and block edges.
  static calvaro::fuzz::FuzzFile file;
  std::size_t pad = calvaro::fuzz::TakePad(rest);
  const std::string& path = file.Fill(pad % 60000, rest);
  calvaro::NameList fastFile, plainFile;
  bool fastRead = calvaro::GetDependencies(path, fastFile);
  bool plainRead = calvaro::reference::GetDependencies(path, plainFile);
  if (fastRead != plainRead) std::abort();
  CheckSame(fastFile, plainFile);
  return 0;
}
