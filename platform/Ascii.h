// SPDX-License-Identifier: MIT

// ASCII letter case, as Windows' own name rules ignore it: only A to Z and
// a to z have two cases, every other byte (UTF-8 ones included) has one.
// Shared by the platform layer and the unit; not part of either's services.
#ifndef CALVARO_PLATFORM_ASCII_H_
#define CALVARO_PLATFORM_ASCII_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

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

namespace ascii_detail {

// 0x20 at each byte of word that is an ASCII letter, 0 elsewhere: a byte's
// low seven bits OR 0x20 lie in 'a' to 'z' and its top bit is clear. The
// sums stay within their bytes, so no carry crosses into the next.
constexpr std::uint64_t LetterBits(std::uint64_t word) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;
  constexpr std::uint64_t kTop = 0x8080808080808080;
  const std::uint64_t folded = (word | 0x2020202020202020) & kLow7;
  const std::uint64_t fromA = folded + 0x1F1F1F1F1F1F1F1F;  // top bit: >= 'a'
  const std::uint64_t pastZ = folded + 0x0505050505050505;  // top bit: > 'z'
  return (fromA & ~pastZ & ~word & kTop) >> 2;
}

// Whether two words are equal ignoring case: where they differ, they may
// differ only in 0x20 and only at a letter of a, whose other case b then holds.
constexpr bool WordsEqualIgnoringCase(std::uint64_t a, std::uint64_t b) {
  return ((a ^ b) & ~LetterBits(a)) == 0;
}

template <std::size_t N>
std::uint64_t Load(const char* bytes) {
  if constexpr (N == 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    return word;
  } else {
    std::uint32_t word;
    std::memcpy(&word, bytes, 4);
    return word;
  }
}

}  // namespace ascii_detail

constexpr bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const std::size_t size = a.size();
  if (std::is_constant_evaluated() || size < 4) {
    for (std::size_t i = 0; i < size; ++i) {
      if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
  }
  // Eight bytes at a time (four below eight), the last word ending at the
  // text's end and overlapping the one before it, so no load leaves the texts.
  using ascii_detail::Load;
  using ascii_detail::WordsEqualIgnoringCase;
  if (size < 8) {
    return WordsEqualIgnoringCase(Load<4>(a.data()), Load<4>(b.data())) &&
           WordsEqualIgnoringCase(Load<4>(a.data() + size - 4),
                                  Load<4>(b.data() + size - 4));
  }
  for (std::size_t i = 0; i + 8 < size; i += 8) {
    if (!WordsEqualIgnoringCase(Load<8>(a.data() + i), Load<8>(b.data() + i))) {
      return false;
    }
  }
  return WordsEqualIgnoringCase(Load<8>(a.data() + size - 8),
                                Load<8>(b.data() + size - 8));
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
