// SPDX-License-Identifier: MIT

// The module collector on inputs shaped like dotted runs that grow a name at
// every dot: each input is a recipe of runs, extensions, separators and
// repeats, turned into a file's bytes that are scanned window by window into
// one list, by the collector and by the plain transcription of the rules.
// Any difference or a name longer than a file name aborts.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "routines/Calvaro.h"
#include "routines/ModuleCollector.h"
#include "tests/ReferenceScanners.h"

namespace {

// Bytes reaching into a third window, from the recipe.
std::string Build(std::string_view recipe) {
  constexpr std::size_t kMax = 2 * calvaro::kReadStride + 2000;
  static constexpr std::string_view kRunChars = "aB.-_+9.lLdD";
  static constexpr std::string_view kExtensions[] = {".dll", ".DLL", ".ocx",
                                                     ".OcX", ".dLl"};
  static constexpr std::string_view kSeparators[] = {std::string_view("\0", 1),
                                                     " ", "\\", "\xDF", ":"};
  std::string bytes;
  std::size_t at = 0;
  auto next = [&]() -> unsigned {
    return at < recipe.size() ? static_cast<unsigned char>(recipe[at++]) : 0;
  };
  while (at < recipe.size() && bytes.size() < kMax) {
    const unsigned op = next();
    switch (op % 6) {
      case 0:  // a run of name characters
        for (unsigned n = next(); n > 0; --n) {
          bytes += kRunChars[(n * 7 + op) % kRunChars.size()];
        }
        break;
      case 1:
        bytes += kExtensions[next() % 5];
        break;
      case 2:
        bytes += kSeparators[next() % 5];
        break;
      case 3: {  // the last bytes again, many times: "a.dlla.dll..."
        const std::size_t length =
            std::min<std::size_t>(next() + 1, bytes.size());
        const std::string tail = bytes.substr(bytes.size() - length);
        for (unsigned n = next() % 128; n > 0 && bytes.size() < kMax; --n) {
          bytes += tail;
        }
        break;
      }
      default:
        bytes += static_cast<char>(next());
        break;
    }
  }
  bytes.resize(std::min(bytes.size(), kMax));
  // The transcription walks back over a whole run at every dot, so runs are
  // cut at kLongestRun bytes to keep an input fast; that is still three
  // times the longest name.
  constexpr std::size_t kLongestRun = 3 * calvaro::kMaxModuleName;
  std::size_t run = 0;
  for (char& c : bytes) {
    const bool nameChar = std::isalnum(static_cast<unsigned char>(c)) ||
                          c == '.' || c == '-' || c == '_' || c == '+';
    run = nameChar ? run + 1 : 0;
    if (run > kLongestRun) {
      c = ' ';
      run = 0;
    }
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string bytes =
      Build(std::string_view(reinterpret_cast<const char*>(data), size));
  calvaro::NameList fast, plain, stepwise;
  for (calvaro::NameList* list : {&fast, &plain, &stepwise}) {
    AddToList(*list, "Seen.DLL", false);
  }
  calvaro::detail::ModuleCollector collector(fast);
  calvaro::detail::ModuleCollector steps(stepwise);
  for (std::size_t start = 0, index = 0;;
       start += calvaro::kReadStride, ++index) {
    const std::string_view window = std::string_view(bytes).substr(
        std::min(start, bytes.size()), calvaro::kReadWindow);
    collector.Scan(window, index == 0);
    calvaro::reference::ScanChunkForModules(window, plain, index == 0);
    // Every dot handed over, as a caller with its own filter may.
    steps.BeginWindow(window, index == 0);
    for (std::size_t dot = window.find('.'); dot != std::string_view::npos;
         dot = window.find('.', dot + 1)) {
      steps.Candidate(dot);
    }
    steps.EndWindow();
    if (start + calvaro::kReadWindow >= bytes.size()) break;
  }
  const calvaro::ListIndex upper = UpperBound(fast);
  if (UpperBound(plain) != upper || UpperBound(stepwise) != upper) std::abort();
  for (calvaro::ListIndex k = 0; k <= upper; ++k) {
    const std::string_view name = ListItem(fast, k);
    if (name != ListItem(plain, k) || name != ListItem(stepwise, k)) {
      std::abort();
    }
    if (name.size() > calvaro::kMaxModuleName) std::abort();
  }
  return 0;
}
