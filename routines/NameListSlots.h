// SPDX-License-Identifier: MIT

// The layout of a name list's slot words, for the list's routines and the
// module collector's duplicate set, which reads texts by slot without the
// bounds checks of ListItem.
#ifndef CALVARO_ROUTINES_NAMELISTSLOTS_H_
#define CALVARO_ROUTINES_NAMELISTSLOTS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "routines/Calvaro.h"

namespace calvaro::detail {

// A slot's word: block (24 bits), offset in it (16 bits), length (24 bits).
// A text too long for a shared block has a block of its own, marked by
// kOwnBlock in place of its length.
inline constexpr std::uint64_t kOwnBlock = 0xFFFFFF;

inline std::string_view SlotWordText(const NameList& list, std::uint64_t word) {
  const std::size_t length = word & 0xFFFFFF;
  if (length == 0) return {};
  const NameList::Block& block = list.blocks[word >> 40];
  if (length == kOwnBlock) return {block.bytes.get(), block.used};
  return {block.bytes.get() + ((word >> 24) & 0xFFFF), length};
}

// The text of the slot at position (from the list's lower bound), which must
// be within the bounds.
inline std::string_view SlotText(const NameList& list, std::size_t position) {
  return SlotWordText(list, list.slots[position]);
}

}  // namespace calvaro::detail

#endif  // CALVARO_ROUTINES_NAMELISTSLOTS_H_
