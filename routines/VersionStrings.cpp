// SPDX-License-Identifier: MIT

// Version texts: the string entries of a version resource, found by their
// UTF-16LE keys in the file's raw bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "routines/ByteFilters.h"
#include "routines/Calvaro.h"
#include "routines/FilePass.h"
#include "routines/VersionKeys.h"

namespace calvaro::detail {
namespace {

// A key, and how many NULs its search pattern takes after the widened key:
// the key's terminator and the padding to the value's 4-byte boundary, except
// for ProductName, whose pattern leaves one padding NUL before the value.
struct Key {
  std::string_view name;
  std::size_t nuls;
};
// A key's index here is its bit in a KeySet and its slot in KeyValues, and kSelectors refers to it
// by number, so reordering breaks all three. An entry has 6 bytes of header before its key:
// FileVersion's 22 bytes and its 2-byte terminator end at 30, and 2 bytes of padding reach 32,
// hence 4 NULs. Comments ends at 24, already a multiple of 4, hence 2.
constexpr std::array<Key, kKeyCount> kKeys = {{
    {"ProductName", 3},
    {"CompanyName", 4},
    {"FileVersion", 4},
    {"ProductVersion", 2},
    {"LegalCopyright", 2},
    {"FileDescription", 4},
    {"Comments", 2},
    {"OriginalFilename", 2},
    {"InternalName", 2},
}};
constexpr std::size_t kProductName = 0;
// The filter's letter set holds up to eight distinct first letters.
constexpr std::size_t FirstLetters() {
  std::size_t distinct = 0;
  for (std::size_t k = 0; k < kKeyCount; ++k) {
    bool seen = false;
    for (std::size_t j = 0; j < k; ++j) {
      seen = seen || kKeys[j].name[0] == kKeys[k].name[0];
    }
    if (!seen) ++distinct;
  }
  return distinct;
}
// The nine keys begin with six distinct letters (P, C, F, L, O, I); a new key may bring a new
// letter as long as the total stays within eight.
static_assert(FirstLetters() <= 8);

enum class Shape { kWhole, kFirstPart, kSecondPart, kRest };
struct Selector {
  std::size_t key;
  Shape shape;
};
// Indexed by the public selector number, so the order is part of the interface: selector 8 gives
// the second part of ProductVersion. A missing row would still compile and leave a zeroed one at
// the end, which reads as ProductName whole.
constexpr std::array<Selector, kVersionSelectors> kSelectors = {{
    {0, Shape::kWhole},
    {1, Shape::kWhole},
    {2, Shape::kWhole},
    {2, Shape::kFirstPart},
    {2, Shape::kSecondPart},
    {2, Shape::kRest},
    {3, Shape::kWhole},
    {3, Shape::kFirstPart},
    {3, Shape::kSecondPart},
    {3, Shape::kRest},
    {4, Shape::kWhole},
    {5, Shape::kWhole},
    {6, Shape::kWhole},
    {7, Shape::kWhole},
    {8, Shape::kWhole},
}};

// Built once, on first use, and then shared: KeySearch keeps a pointer to this array, so it has to
// outlive every search.
const std::array<std::string, kKeyCount>& Patterns() {
  static const std::array<std::string, kKeyCount> patterns = [] {
    std::array<std::string, kKeyCount> built;
    for (std::size_t k = 0; k < kKeyCount; ++k) {
      built[k] = WidenText(kKeys[k].name) + std::string(kKeys[k].nuls, '\0');
    }
    return built;
  }();
  return patterns;
}

// Takes a code point up to 0x10FFFF that is no surrogate; Utf16Until0 replaces lone ones first.
// For example, 0x20AC takes the three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The UTF-16LE text from start to the first U+0000 unit, in UTF-8; no value
// when the window ends before that unit.
std::optional<std::string> Utf16Until0(std::string_view window,
                                       std::size_t start) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(window.data());
  // Puts the unit together from single bytes, so it may start at an odd address. The caller makes
  // sure that at + 1 is inside the window.
  auto unitAt = [&](std::size_t at) -> char32_t {
    return static_cast<char32_t>(bytes[at] | bytes[at + 1] << 8);
  };
  std::size_t end = start;
  while (end + 2 <= window.size() && unitAt(end) != 0) end += 2;
  // The loop also ends when fewer than two bytes are left, or when start is already past the
  // window. An empty value passes this test and gives an empty string, not a missing one.
  if (end + 2 > window.size()) return std::nullopt;

  std::string value;
  value.reserve((end - start) / 2);
  for (std::size_t at = start; at < end; at += 2) {
    char32_t unit = unitAt(at);
    // The low half must come before the terminator too, hence at + 2 < end. D83D DE00 gives
    // 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (unit >= 0xD800 && unit <= 0xDBFF && at + 2 < end &&
        unitAt(at + 2) >= 0xDC00 && unitAt(at + 2) <= 0xDFFF) {
      AppendUtf8(value,
                 0x10000 + ((unit - 0xD800) << 10) + (unitAt(at + 2) - 0xDC00));
      // Skips the low half, which would otherwise come out as a lone surrogate on the next round.
      at += 2;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      AppendUtf8(value, 0xFFFD);  // a surrogate without its pair
    } else {
      AppendUtf8(value, unit);
    }
  }
  return value;
}

std::string Shaped(const std::string& value, Shape shape) {
  if (shape == Shape::kWhole) return value;
  std::size_t first = value.find('.');
  if (first == std::string::npos) {
    // A number without a dot is all first part.
    return shape == Shape::kFirstPart ? value : std::string();
  }
  std::size_t second = value.find('.', first + 1);
  switch (shape) {
    case Shape::kFirstPart:
      return value.substr(0, first);
    case Shape::kSecondPart:
      // "1.2" has no second dot: its second part is "2" and its rest is empty.
      return second == std::string::npos
                 ? value.substr(first + 1)
                 : value.substr(first + 1, second - first - 1);
    default:
      return second == std::string::npos ? std::string()
                                         : value.substr(second + 1);
  }
}

bool Valid(int selector) {
  return selector >= 0 && selector < kVersionSelectors;
}

// Does no range check, so Valid() has to be asked first.
const Selector& SelectorOf(int selector) {
  return kSelectors[static_cast<std::size_t>(selector)];
}

}  // namespace

KeySearch::KeySearch(KeySet wanted) : patterns_(&Patterns()) {
  for (std::size_t k = 0; k < kKeyCount; ++k) {
    if ((wanted & KeyBit(k)) == 0) continue;
    auto letter = static_cast<unsigned char>(kKeys[k].name[0]);
    letters_.Add(letter);
    // Keys may share a first letter: P stands for both ProductName and ProductVersion, so the bits
    // are added up.
    byLetter_[letter] |= KeyBit(k);
    std::memcpy(&heads_[k], Patterns()[k].data(), sizeof heads_[k]);
  }
  // The loop is chosen for the finished letter set, so this has to follow the last Add.
  loop_ = WideLettersLoop(letters_);
}

KeySet KeySearch::Find(std::string_view window, KeySet wanted,
                       std::array<std::size_t, kKeyCount>& at) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(window.data());
  const std::size_t size = window.size();
  KeySet found = 0;
  std::size_t pos = Filter(loop_, window, letters_, [&](std::size_t candidate) {
    // Dropping the keys already found keeps the first position of each; a later occurrence does
    // not overwrite it. Returning true ends the filtering once nothing is left to find.
    found |= Compare(window, candidate, wanted & ~found, at);
    return found == wanted;
  });
  if (found == wanted) return found;
  // Takes up the positions from where the filter stopped, with the same NUL test byte by byte.
  // Four bytes are enough to make that test stay inside the window, and Compare checks the full
  // length.
  for (; pos + 4 <= size; ++pos) {
    if (bytes[pos + 1] != 0 || bytes[pos + 3] != 0) continue;
    found |= Compare(window, pos, wanted & ~found, at);
    if (found == wanted) return found;
  }
  return found;
}

KeySet KeySearch::Compare(std::string_view window, std::size_t pos, KeySet open,
                          std::array<std::size_t, kKeyCount>& at) const {
  // pos must lie inside the window. A letter that starts no wanted key gives an empty set, and the
  // loop below does not run.
  KeySet candidates = byLetter_[static_cast<unsigned char>(window[pos])] & open;
  KeySet found = 0;
  const std::array<std::string, kKeyCount>& patterns = *patterns_;
  for (std::size_t k = 0; candidates != 0; ++k, candidates >>= 1) {
    if ((candidates & 1) == 0) continue;
    const std::string& pattern = patterns[k];
    // A key cut off by the window's end does not count as found. This test also keeps the 8-byte
    // read below within the window.
    if (window.size() - pos < pattern.size()) continue;
    // Every pattern is longer than 8 bytes: its first 8 sift the candidates.
    std::uint64_t head;
    std::memcpy(&head, window.data() + pos, sizeof head);
    // Eight bytes hold just four letters, and ProductName and ProductVersion both start with
    // "Prod", so a matching head still needs the full comparison.
    if (head == heads_[k] &&
        std::memcmp(window.data() + pos, pattern.data(), pattern.size()) == 0) {
      at[k] = pos;
      found |= KeyBit(k);
    }
  }
  return found;
}

std::optional<std::string> KeySearch::ValueAt(std::string_view window,
                                              std::size_t key,
                                              std::size_t pos) {
  std::size_t start = pos + Patterns()[key].size();
  // The 3-NUL pattern ends at byte 31 of the entry; stepping over one NUL brings start to 32,
  // where the value's units begin. Without the step they would be read one byte off.
  if (key == kProductName && start < window.size() && window[start] == '\0') {
    ++start;  // the padding NUL the 3-NUL pattern leaves
  }
  return Utf16Until0(window, start);
}

// Selectors of the same key fold into one bit: 3, 4 and 5 all need just key 2, so the file is
// searched for it once.
KeySet KeysOf(std::span<const int> selectors) {
  KeySet keys = 0;
  for (int selector : selectors) {
    if (Valid(selector)) keys |= KeyBit(SelectorOf(selector).key);
  }
  return keys;
}

// Gives one text per selector, in the order asked and with repeats kept. An invalid selector and a
// key without a value both give an empty string, the same as an empty value does.
std::vector<std::string> TextsOf(const KeyValues& values,
                                 std::span<const int> selectors) {
  std::vector<std::string> texts;
  texts.reserve(selectors.size());
  for (int selector : selectors) {
    const std::optional<std::string>* value =
        Valid(selector) ? &values[SelectorOf(selector).key] : nullptr;
    texts.push_back(value != nullptr && value->has_value()
                        ? Shaped(**value, SelectorOf(selector).shape)
                        : std::string());
  }
  return texts;
}

}  // namespace calvaro::detail

namespace calvaro {

std::string GetVersionString(const std::string& path, int selector) {
  // front() is sound because TextsOf answers one text for the one selector, even an invalid one.
  return GetVersionStrings(path, std::span<const int>(&selector, 1)).front();
}

// One pass over the file serves all the selectors. With none valid the path is not looked at, so a
// wrong path goes unreported and the texts are empty.
std::vector<std::string> GetVersionStrings(const std::string& path,
                                           std::span<const int> selectors) {
  const detail::KeySet keys = detail::KeysOf(selectors);
  detail::KeyValues values;
  // No key wanted, no file opened.
  if (keys != 0) values = detail::RunFilePass(path, nullptr, keys).values;
  return detail::TextsOf(values, selectors);
}

}  // namespace calvaro
