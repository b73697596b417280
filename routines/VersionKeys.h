// SPDX-License-Identifier: MIT

// The version-key side of a file pass: where the keys of a version resource's
// string entries lie in a window, and the values that follow them.
#ifndef CALVARO_ROUTINES_VERSIONKEYS_H_
#define CALVARO_ROUTINES_VERSIONKEYS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "routines/ByteFilters.h"

namespace calvaro::detail {

// The nine keys: ProductName, CompanyName, FileVersion, ProductVersion,
// LegalCopyright, FileDescription, Comments, OriginalFilename, InternalName.
inline constexpr std::size_t kKeyCount = 9;
using KeySet = unsigned;  // bit k: key k
constexpr KeySet KeyBit(std::size_t key) { return 1u << key; }

// One value per key, none where no window yielded one.
using KeyValues = std::array<std::optional<std::string>, kKeyCount>;

// The keys the selectors need (selectors outside 0 to 14 need none).
KeySet KeysOf(std::span<const int> selectors);
// Each selector's text from the values, shaped as the selector asks.
std::vector<std::string> TextsOf(const KeyValues& values,
                                 std::span<const int> selectors);

// Where keys first occur in a window. Every pattern is an ASCII letter, a
// NUL, a letter, a NUL...: positions are filtered by those NULs and the first
// letters of the keys wanted, and only the few that pass are compared.
class KeySearch {
 public:
  explicit KeySearch(KeySet wanted);

  const LetterSet& letters() const { return letters_; }

  // Writes the first position of each key of wanted (a subset of the keys
  // given to the constructor) into at; answers the keys found.
  KeySet Find(std::string_view window, KeySet wanted,
              std::array<std::size_t, kKeyCount>& at) const;
  // The keys of open that occur at pos, their position written into at.
  KeySet Compare(std::string_view window, std::size_t pos, KeySet open,
                 std::array<std::size_t, kKeyCount>& at) const;

  // The value of key found at pos; no value when it runs past the window's
  // end, so that a later window may hold it whole.
  static std::optional<std::string> ValueAt(std::string_view window,
                                            std::size_t key, std::size_t pos);

 private:
  const std::array<std::string, kKeyCount>* patterns_;  // widened keys
  std::array<KeySet, 256> byLetter_{};
  std::array<std::uint64_t, kKeyCount>
      heads_{};  // each pattern's first 8 bytes
  LetterSet letters_;
  FilterLoop loop_ = nullptr;
};

}  // namespace calvaro::detail

#endif  // CALVARO_ROUTINES_VERSIONKEYS_H_
