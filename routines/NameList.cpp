// SPDX-License-Identifier: MIT

// The name list: a bounded array of texts with slot 0 left empty, the texts
// kept end to end in an arena.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "platform/Ascii.h"
#include "routines/Calvaro.h"
#include "routines/NameListSlots.h"

namespace calvaro {
namespace {

using detail::kMostBlocks;

// Blocks double from kFirstBlock, small since a folder walk holds a list for
// every level it is in, up to kLargestBlock, whose every offset a slot word
// can hold; a longer record gets a block of its own (see NameListSlots.h for
// the slot word and the record).
constexpr std::size_t kFirstBlock = 32;
constexpr std::size_t kLargestBlock = std::size_t{1} << 16;

std::string_view Text(const NameList& list, std::uint32_t word) {
  return detail::SlotWordText(list, word);
}

NameList::Block& NewBlock(NameList& list, std::size_t size) {
  if (list.blocks.size() >= kMostBlocks) throw std::length_error("name list");
  list.blocks.push_back({std::make_unique_for_overwrite<char[]>(size), size});
  return list.blocks.back();
}

std::size_t HeaderSize(std::size_t length) {
  std::size_t size = 1;
  for (; length >= 0x80; length >>= 7) ++size;
  return size;
}

void WriteRecord(char* at, std::string_view text) {
  std::size_t length = text.size();
  for (; length >= 0x80; length >>= 7) {
    *at++ = static_cast<char>(0x80 | (length & 0x7F));
  }
  *at++ = static_cast<char>(length);
  std::memcpy(at, text.data(), text.size());
}

std::uint32_t Word(const NameList& list, std::size_t offset) {
  return static_cast<std::uint32_t>(list.blocks.size() << 16 | offset);
}

// Copies text into the arena and answers its slot word. Bytes already in the
// arena never move, so text may be one of the list's own.
std::uint32_t Store(NameList& list, std::string_view text) {
  if (text.empty()) return 0;
  const std::size_t record = HeaderSize(text.size()) + text.size();
  if (record > kLargestBlock) {
    NameList::Block& own = NewBlock(list, record);
    WriteRecord(own.bytes.get(), text);
    own.used = record;  // full: the next text opens a fresh block
    return Word(list, 0);
  }
  if (list.blocks.empty() ||
      list.blocks.back().size - list.blocks.back().used < record) {
    const std::size_t last = list.blocks.empty() ? 0 : list.blocks.back().size;
    NewBlock(list, std::clamp(std::max(last * 2, record), kFirstBlock,
                              kLargestBlock));
  }
  NameList::Block& block = list.blocks.back();
  const std::size_t offset = block.used;
  WriteRecord(block.bytes.get() + offset, text);
  block.used += record;
  return Word(list, offset);
}

std::size_t Position(const NameList& list, ListIndex index) {
  const ListIndex position = index - list.lower;
  if (position < 0 || static_cast<std::size_t>(position) >= list.slots.size()) {
    throw std::out_of_range("list index outside the bounds");
  }
  return static_cast<std::size_t>(position);
}

}  // namespace

NameList::NameList(const NameList& other) : slots(), lower(other.lower) {
  slots.reserve(other.slots.size());
  for (std::uint32_t word : other.slots) {
    slots.push_back(Store(*this, Text(other, word)));
  }
}

NameList& NameList::operator=(const NameList& other) {
  if (this != &other) *this = NameList(other);
  return *this;
}

ListIndex UpperBound(const NameList& list) {
  if (list.slots.empty()) throw std::out_of_range("list without bounds");
  return list.lower + static_cast<ListIndex>(list.slots.size()) - 1;
}

std::string_view ListItem(const NameList& list, ListIndex index) {
  return Text(list, list.slots[Position(list, index)]);
}

void SetListItem(NameList& list, ListIndex index, std::string_view item) {
  const std::size_t position = Position(list, index);
  list.slots[position] = Store(list, item);
}

void ClearList(NameList& list) {
  list.slots.clear();
  list.blocks.clear();
}

bool FindInList(std::string_view item, const NameList& list, ListIndex& index) {
  for (std::size_t i = 0; i < list.slots.size(); ++i) {
    if (EqualsIgnoringCase(Text(list, list.slots[i]), item)) {
      index = list.lower + static_cast<ListIndex>(i);
      return true;
    }
  }
  return false;
}

bool AddToList(NameList& list, std::string_view item, bool rejectDuplicates) {
  ListIndex found;
  if (rejectDuplicates && FindInList(item, list, found)) return false;
  // A list without bounds starts at slot 0: its first item takes the slot the
  // system otherwise leaves empty.
  if (list.slots.empty()) list.lower = 0;
  const std::uint32_t word = Store(list, item);
  // Half as large again, not twice: a list just grown past a million names
  // keeps 2 MB of spare slot words rather than 4.
  if (list.slots.size() == list.slots.capacity()) {
    list.slots.reserve(list.slots.size() + list.slots.size() / 2 + 1);
  }
  list.slots.push_back(word);
  return true;
}

}  // namespace calvaro
