// SPDX-License-Identifier: MIT

// Taking paths and texts apart; no file is touched here.
#include <string>
#include <string_view>

#include "platform/Ascii.h"
#include "routines/Calvaro.h"

namespace calvaro {
namespace {

std::size_t SeparatorEnd(std::string_view path) {
  std::size_t p = path.rfind(kNativeSeparator);
  if (p == std::string_view::npos) p = path.rfind(kForeignSeparator);
  return p == std::string_view::npos ? 0 : p + 1;
}

}  // namespace

void SplitPath(std::string_view path, std::string& fileName,
               std::string& folder) {
  std::size_t end = SeparatorEnd(path);
  fileName.assign(path.substr(end));
  folder.assign(path.substr(0, end));
}

std::string GetFileName(std::string_view path, bool stripExtension) {
  std::string fileName(path.substr(SeparatorEnd(path)));
  if (stripExtension) {
    std::string extension = GetExtension(fileName);
    if (!extension.empty()) {
      fileName.resize(fileName.size() - extension.size() - 1);
    }
  }
  return fileName;
}

std::string GetFolder(std::string_view path) {
  return std::string(path.substr(0, SeparatorEnd(path)));
}

std::string GetExtension(std::string_view path) {
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string extension(path.substr(dot + 1));
  for (char& c : extension) c = LowerAscii(c);
  return extension;
}

// Texts are appended to, never prefixed: GCC 12 warns, wrongly, that a
// "text" + string prefix may overlap itself (-Wrestrict at -O3).
std::string TwoDigits(int n) {
  std::string text(n < 10 ? "0" : "");
  text += std::to_string(n);
  return text;
}

std::string WidenText(std::string_view text) {
  std::string wide;
  wide.reserve(text.size() * 2);
  for (char c : text) {
    wide += c;
    wide += '\0';
  }
  return wide;
}

std::string StripNulls(std::string_view text) {
  std::string stripped;
  stripped.reserve(text.size());
  for (char c : text) {
    if (c != '\0') stripped += c;
  }
  return stripped;
}

std::string WithSeparator(std::string folder) {
  // An empty folder stays empty: names joined to it stay relative, rather
  // than turning into names in the root folder.
  if (!folder.empty() && folder.back() != kNativeSeparator &&
      folder.back() != kForeignSeparator) {
    folder += kNativeSeparator;
  }
  return folder;
}

}  // namespace calvaro
