// SPDX-License-Identifier: MIT

// The version-text search and its selector shaping against the plain
// transcription of the rules, for every selector, one at a time and in one
// pass: any difference is a finding.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzFile.h"
#include "routines/Calvaro.h"
#include "tests/ReferenceScanners.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  static calvaro::fuzz::FuzzFile file;
  std::size_t pad = calvaro::fuzz::TakePad(input);
  const std::string& path = file.Fill(pad % 60000, input);

  std::array<int, calvaro::kVersionSelectors> selectors;
  for (int s = 0; s < calvaro::kVersionSelectors; ++s) {
    selectors[static_cast<std::size_t>(s)] = s;
  }
  std::vector<std::string> together =
      calvaro::GetVersionStrings(path, selectors);
  if (together.size() != selectors.size()) std::abort();
  for (int s = 0; s < calvaro::kVersionSelectors; ++s) {
    std::string alone = calvaro::GetVersionString(path, s);
    if (alone != calvaro::reference::GetVersionString(path, s)) std::abort();
    if (alone != together[static_cast<std::size_t>(s)]) std::abort();
  }
  return 0;
}
