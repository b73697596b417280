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

// A slot's word: one more than its block's number (16 bits), then the offset
// in that block (16 bits) of its record; 0 is the empty text. A record is
// the text's length, seven bits a byte with the high bit set on all bytes
// but the last, then the text: one byte beside the text for any module name,
// where a word holding the length would take four more a slot. A record too
// long for a shared block has a block of its own, at offset 0.
inline constexpr std::size_t kMostBlocks = 0xFFFF;

// The record's text at bytes.
inline std::string_view RecordText(const char* bytes) {
  std::size_t length = 0;
  unsigned shift = 0;
  for (;;) {
    const auto byte = static_cast<unsigned char>(*bytes++);
    length |= static_cast<std::size_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) break;
    shift += 7;
  }
  return {bytes, length};
}

inline std::string_view SlotWordText(const NameList& list, std::uint32_t word) {
  if (word == 0) return {};
  const NameList::Block& block = list.blocks[(word >> 16) - 1];
  return RecordText(block.bytes.get() + (word & 0xFFFF));
}

// The text of the slot at position (from the list's lower bound), which must
// be within the bounds.
inline std::string_view SlotText(const NameList& list, std::size_t position) {
  return SlotWordText(list, list.slots[position]);
}

}  // namespace calvaro::detail

#endif  // CALVARO_ROUTINES_NAMELISTSLOTS_H_
