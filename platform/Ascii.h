// SPDX-License-Identifier: MIT

// ASCII letter case, as Windows' own name rules ignore it: only A to Z and
// a to z have two cases, every other byte (UTF-8 ones included) has one.
// Shared by the platform layer and the unit; not part of either's services.
#ifndef CALVARO_PLATFORM_ASCII_H_
#define CALVARO_PLATFORM_ASCII_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace calvaro {

constexpr bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

constexpr char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

constexpr bool StartsIgnoringCase(std::string_view text,
                                  std::string_view start) {
  return text.size() >= start.size() &&
         EqualsIgnoringCase(text.substr(0, start.size()), start);
}

// The name with every ASCII letter in one case, the other bytes as they are.
inline std::string UpperAsciiName(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = UpperAscii(c);
  return upper;
}

inline std::string LowerAsciiName(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = LowerAscii(c);
  return lower;
}

// Whether name is entry as written, all upper or all lower case: the forms
// a name is looked for in before any other case.
inline bool IsOneCaseForm(std::string_view name, std::string_view entry) {
  return name == entry || name == UpperAsciiName(entry) ||
         name == LowerAsciiName(entry);
}

}  // namespace calvaro

#endif  // CALVARO_PLATFORM_ASCII_H_
