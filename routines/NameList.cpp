// The name list: a bounded array of texts with slot 0 left empty.
#include <stdexcept>
#include <string>
#include <string_view>

#include "routines/Calvaro.h"

namespace calvaro {
namespace {

char Fold(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

}  // namespace

ListIndex UpperBound(const NameList& list) {
  if (list.slots.empty()) throw std::out_of_range("list without bounds");
  return list.lower + static_cast<ListIndex>(list.slots.size()) - 1;
}

std::string_view ListItem(const NameList& list, ListIndex index) {
  return list.slots.at(static_cast<std::size_t>(index - list.lower));
}

bool FindInList(std::string_view item, const NameList& list, ListIndex& index) {
  for (std::size_t i = 0; i < list.slots.size(); ++i) {
    if (EqualsIgnoringCase(list.slots[i], item)) {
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
  list.slots.emplace_back(item);
  return true;
}

}  // namespace calvaro
