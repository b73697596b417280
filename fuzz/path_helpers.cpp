// SPDX-License-Identifier: MIT

// Invariants of the path helpers on any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "routines/Calvaro.h"

namespace {

std::string Lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

void Check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string path(reinterpret_cast<const char*>(data), size);
  std::string fileName, folder;
  calvaro::SplitPath(path, fileName, folder);
  // Folder and file name rebuild the path.
  Check(folder + fileName == path);
  Check(calvaro::GetFolder(path) == folder);
  Check(calvaro::GetFileName(path, false) == fileName);
  Check(folder.empty() || folder.back() == calvaro::kNativeSeparator ||
        folder.back() == calvaro::kForeignSeparator);
  // The extension is a suffix of the path, after a dot.
  std::string extension = calvaro::GetExtension(path);
  if (!extension.empty()) {
    Check(extension.size() < path.size());
    std::string tail = path.substr(path.size() - extension.size());
    Check(Lowered(tail) == extension);
    Check(path[path.size() - extension.size() - 1] == '.');
  }
  // Stripping the extension leaves a prefix of the file name.
  std::string stripped = calvaro::GetFileName(path, true);
  Check(fileName.compare(0, stripped.size(), stripped) == 0);
  // The NUL transforms undo each other.
  std::string wide = calvaro::WidenText(path);
  Check(wide.size() == 2 * path.size());
  Check(calvaro::StripNulls(wide) == calvaro::StripNulls(path));
  Check(calvaro::WithSeparator(folder) == folder);
  return 0;
}
