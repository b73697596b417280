// SPDX-License-Identifier: MIT

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Ascii.h"
#include "routines/Calvaro.h"
#include "routines/ModuleCollector.h"

namespace calvaro {
namespace {

// Copies the list's texts out, slot 0 included, so a default list gives one empty string. The list
// must have bounds, since UpperBound throws on a cleared one.
std::vector<std::string> Slots(const NameList& list) {
  std::vector<std::string> slots;
  // UpperBound is the last index in use, not a count, so the loop includes it.
  for (ListIndex k = list.lower; k <= UpperBound(list); ++k) {
    slots.emplace_back(ListItem(list, k));
  }
  return slots;
}

TEST(NameListTest, AppendsAfterTheEmptySlotInOrder) {
  NameList list;
  // A default list already holds an empty text in slot 0, so the first added name lands in slot 1.
  EXPECT_EQ(UpperBound(list), 0);
  for (const char* item : {"a", "B", "c"}) {
    EXPECT_TRUE(AddToList(list, item, true)) << item;
  }
  EXPECT_EQ(UpperBound(list), 3);
  EXPECT_EQ(Slots(list), (std::vector<std::string>{"", "a", "B", "c"}));
  EXPECT_EQ(ListItem(list, 2), "B");
}

TEST(NameListTest, RejectsADuplicateInAnyCaseOnlyWhenAsked) {
  NameList list;
  ASSERT_TRUE(AddToList(list, "kernel32.dll", true));
  // The third argument turns the duplicate check on. A refused add returns false and leaves the
  // upper bound where it was.
  EXPECT_FALSE(AddToList(list, "KERNEL32.DLL", true));
  EXPECT_FALSE(AddToList(list, "Kernel32.Dll", true));
  EXPECT_EQ(UpperBound(list), 1);
  // Only ASCII letters fold: these are other names.
  EXPECT_TRUE(AddToList(list, "kernel32.dl", true));
  // The two escaped bytes are one accented letter in UTF-8. The second escape ends at the r, which
  // is no hex digit.
  EXPECT_TRUE(AddToList(list, "k\xc3\xa9rnel32.dll", true));
  EXPECT_TRUE(AddToList(list, "KERNEL32.DLL", false));
  // Four adds went in: the first name, the shorter one, the accented one, and the duplicate added
  // with the check off.
  EXPECT_EQ(UpperBound(list), 4);
  EXPECT_EQ(ListItem(list, 4), "KERNEL32.DLL");
}

TEST(NameListTest, FindsTheLowestMatchingSlot) {
  NameList list;
  // No slot has the index -7, so a search that leaves the variable alone can be told from one that
  // wrote it.
  ListIndex index = -7;
  EXPECT_TRUE(FindInList("", list, index));  // the empty slot 0
  EXPECT_EQ(index, 0);

  for (const char* item : {"user32.dll", "GDI32.DLL", "User32.DLL"}) {
    AddToList(list, item, false);
  }
  // Slots 1 and 3 both match this name; the lower one must be reported.
  EXPECT_TRUE(FindInList("USER32.dll", list, index));
  EXPECT_EQ(index, 1);
  EXPECT_TRUE(FindInList("gdi32.dll", list, index));
  EXPECT_EQ(index, 2);

  index = -7;
  EXPECT_FALSE(FindInList("user32", list, index));
  // Neither a prefix nor a trailing space matches: the whole text counts.
  EXPECT_FALSE(FindInList("user32.dll ", list, index));
  EXPECT_EQ(index, -7) << "index is written only when found";
}

// Texts compared eight bytes at a time: every byte value, at the first,
// middle and last place of texts of lengths about the word sizes, against the
// same text with that byte in its other case or replaced by each other byte;
// only a letter's two cases are equal.
TEST(NameListTest, FindsATextInAnyCaseOnlyWhereItDiffersInALettersCase) {
  for (std::size_t length : std::initializer_list<std::size_t>{
           1, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 24}) {
    // At length 1 the three places are all 0; at length 3 they are 0, 1 and 2.
    for (std::size_t at : {std::size_t{0}, length / 2, length - 1}) {
      for (int stored = 0; stored < 256; ++stored) {
        std::string text(length, 'a');
        for (std::size_t i = 0; i < length; ++i) {
          // The pattern is rotated by the length, so the neighbours of the tested byte vary. A
          // text of 3 bytes starts at index 3, the underscore.
          text[i] = "aB0_.-+z"[(i + length) % 8];
        }
        // The value 0 puts a NUL inside the text, so adding and finding must go by length and not
        // stop at a terminator.
        text[at] = static_cast<char>(stored);
        NameList list;
        AddToList(list, text, false);
        for (int asked = 0; asked < 256; ++asked) {
          std::string item = text;
          item[at] = static_cast<char>(asked);
          // The cases of a letter differ in bit 0x20 alone, as 0x41 and 0x61 do. The isalpha tests
          // are needed because 0x40 and 0x60 differ in the same bit and are no letters.
          const bool twoCases = stored == asked || (std::isalpha(stored) != 0 &&
                                                    std::isalpha(asked) != 0 &&
                                                    (stored ^ asked) == 0x20);
          ListIndex index = -1;
          // Slot 0 is empty and the texts are not, so only slot 1 can match. The assertion ends
          // the test at the first mismatch among over two million lookups.
          ASSERT_EQ(FindInList(item, list, index), twoCases)
              << length << " bytes, " << stored << " against " << asked
              << " at " << at;
        }
      }
    }
  }
}

TEST(NameListTest, AListWithoutBoundsTakesItsFirstItemInSlotZero) {
  NameList list;
  ClearList(list);
  // A leftover lower bound must not matter: the next add sets it back to 0.
  list.lower = 5;
  EXPECT_THROW(UpperBound(list), std::out_of_range);
  ListIndex index = -7;
  // The empty text is found in a default list but not here, because a cleared list has no slot 0.
  EXPECT_FALSE(FindInList("", list, index));

  EXPECT_TRUE(AddToList(list, "first", true));
  EXPECT_EQ(list.lower, 0);
  EXPECT_EQ(UpperBound(list), 0);
  EXPECT_EQ(ListItem(list, 0), "first");
}

TEST(NameListTest, HoldsMoreNamesThanSixteenBitIndexesReach) {
  NameList list;
  constexpr ListIndex kCount = 40000;
  for (ListIndex i = 1; i <= kCount; ++i) {
    // Slot 0 is taken by the empty text, so the number in each name equals its slot.
    AddToList(list, "m" + std::to_string(i) + ".dll", false);
  }
  EXPECT_EQ(UpperBound(list), kCount);
  ListIndex index = 0;
  EXPECT_TRUE(FindInList("M40000.DLL", list, index));
  EXPECT_EQ(index, kCount);
  // 32768 is the first index a signed 16-bit integer can't hold.
  EXPECT_EQ(ListItem(list, 32768), "m32768.dll");
}

// Texts of every size the arena places differently: empty, small, filling a
// block, and longer than the largest block (a block of its own).
std::vector<std::string> TextsOfEverySize() {
  std::vector<std::string> texts;
  int n = 0;
  for (std::size_t length :
       std::initializer_list<std::size_t>{0, 1, 7, 255, 256, 4000, 65535, 65536,
                                          65537, 200000, 3, 0, 70000, 1}) {
    // Each text has its own fill letter: the third, of 7 bytes, is six c and a Z. Both texts of
    // length 1 end up as a lone Z.
    std::string text(length, static_cast<char>('a' + n++ % 26));
    // Calling back() on an empty string is undefined, hence the test.
    if (!text.empty()) text.back() = 'Z';
    texts.push_back(text);
  }
  return texts;
}

TEST(NameListTest, KeepsTextsOfEverySizeAndTheirViewsAsItGrows) {
  NameList list;
  std::vector<std::string_view> views;
  const std::vector<std::string> texts = TextsOfEverySize();
  for (int round = 0; round < 3; ++round) {
    for (const std::string& text : texts) {
      AddToList(list, text, false);
      // The view is taken right after the add and read only after all the adds, so stored texts
      // must not move while the list grows.
      views.push_back(ListItem(list, UpperBound(list)));
    }
  }
  // Slot 0 isn't among the views, so 42 views (14 texts, 3 rounds) mean an upper bound of 42.
  ASSERT_EQ(UpperBound(list), static_cast<ListIndex>(views.size()));
  for (std::size_t i = 0; i < views.size(); ++i) {
    // View 15 belongs to text 1 of the second round and to slot 16.
    const std::string& text = texts[i % texts.size()];
    EXPECT_EQ(views[i], text) << "view taken before later texts, " << i;
    EXPECT_EQ(ListItem(list, static_cast<ListIndex>(i) + 1), text) << i;
  }
  EXPECT_EQ(ListItem(list, 0), "");
  EXPECT_THROW(ListItem(list, -1), std::out_of_range);
  EXPECT_THROW(ListItem(list, UpperBound(list) + 1), std::out_of_range);
}

TEST(NameListTest, ReplacesAnItemLeavingTheOthers) {
  NameList list;
  for (const char* item : {"a.dll", "b.dll", "c.dll"}) {
    AddToList(list, item, false);
  }
  const std::string longText(100000, 'L');
  SetListItem(list, 2, "/some/folder/b.dll");
  SetListItem(list, 3, longText);
  // The new text is a view into the list's own storage, so replacing must not destroy its source
  // before it is copied.
  SetListItem(list, 1, ListItem(list, 2));  // a text of the list itself
  SetListItem(list, 0, "");
  EXPECT_EQ(Slots(list),
            (std::vector<std::string>{"", "/some/folder/b.dll",
                                      "/some/folder/b.dll", longText}));
  // The upper bound is 3: replacing doesn't append, so one slot past the end throws.
  EXPECT_THROW(SetListItem(list, 4, "x"), std::out_of_range);
  EXPECT_THROW(SetListItem(list, -1, "x"), std::out_of_range);
  ListIndex index = 0;
  EXPECT_TRUE(FindInList("/SOME/FOLDER/B.DLL", list, index));
  // Slots 1 and 2 now hold the same text, and the search sees the replaced one.
  EXPECT_EQ(index, 1);
}

TEST(NameListTest, ACopyIsIndependent) {
  NameList list;
  for (const std::string& text : TextsOfEverySize()) {
    AddToList(list, text, false);
  }
  NameList copy = list;
  // This append and the one to the original below take the same index, 15, in their own lists.
  // Shared storage would let one overwrite the other.
  AddToList(copy, "only.copy", false);
  SetListItem(copy, 1, "changed");
  AddToList(list, "only.list", false);
  EXPECT_EQ(ListItem(list, UpperBound(list)), "only.list");
  EXPECT_EQ(ListItem(list, 1), "");
  EXPECT_EQ(ListItem(copy, UpperBound(copy)), "only.copy");
  EXPECT_EQ(ListItem(copy, 1), "changed");
  // Slot 1 and the last slot differ on purpose; everything between must still be equal.
  for (ListIndex k = 2; k < UpperBound(list); ++k) {
    EXPECT_EQ(ListItem(copy, k), ListItem(list, k)) << k;
  }

  NameList unbounded;
  ClearList(unbounded);
  // Assignment over a filled list must carry the missing bounds over as well.
  copy = unbounded;
  EXPECT_THROW(UpperBound(copy), std::out_of_range);
}

// The frozen copy the workers skip names by holds short names in its cells
// and longer ones, or ones of other characters, as pointers: every length
// and both forms answer as the list would, in any case.
TEST(NameListTest, AFrozenCopyHoldsTheListsNamesInAnyCase) {
  NameList list;
  std::vector<std::string> names;
  const std::string letters = "aB3_x-Y.9+zQ";
  for (std::size_t length = 1; length <= 24; ++length) {
    std::string name;
    for (std::size_t i = 0; i < length; ++i) {
      // The step 7 shares no factor with the 12 letters, so a name runs through all of them before
      // repeating. Length 2 gives indexes 2 and 9.
      name += letters[(i * 7 + length) % letters.size()];
    }
    names.push_back(name);
  }
  // '@' and DEL fold like '`' and '_' would: such texts stay pointers.
  for (const char* other : {"x@y.dll", "x\x7Fy.dll",
                            "\x7F"
                            "ab.dll",
                            "a\\b.dll"}) {
    // The third text is split into two literals because its hex escape would otherwise swallow the
    // a and b that follow.
    names.emplace_back(other);
  }
  for (const std::string& name : names) AddToList(list, name, false);
  const detail::FrozenNameSet set(list);
  // The list has 29 slots, but the set counts 28 names: the empty slot 0 is left out.
  EXPECT_EQ(set.size(), names.size());
  // The caller hands in the hash. A name in its other case is hashed on its own, so the hash has
  // to ignore case too.
  auto holds = [&](const std::string& name) {
    return set.Contains(name, detail::FoldedNameSet::Hash(name));
  };
  auto flipped = [](std::string name) {
    for (char& c : name) {
      if (std::isalpha(static_cast<unsigned char>(c))) c ^= 0x20;
    }
    return name;
  };
  // It is asked only of names of name characters, as the collector finds.
  for (const std::string& name : names) {
    if (name.find_first_of("@\x7F\\") != name.npos) continue;
    EXPECT_TRUE(holds(name)) << name;
    EXPECT_TRUE(holds(flipped(name))) << name;
    // One character off, at either end, or one more or fewer: not held.
    if (name.size() > 1) {
      std::string first = name;
      // A digit has no other case, so the changed name can't equal the old one by folding.
      first.front() = first.front() == '0' ? '1' : '0';
      std::string last = name;
      last.back() = last.back() == '0' ? '1' : '0';
      for (const std::string& other :
           {first, last, name + "a", name.substr(0, name.size() - 1)}) {
        // A changed name may happen to be another listed one, so the expected answer comes from a
        // plain scan.
        const bool listed =
            std::find_if(names.begin(), names.end(),
                         [&](const std::string& each) {
                           return EqualsIgnoringCase(each, other);
                         }) != names.end();
        EXPECT_EQ(holds(other), listed) << name << " / " << other;
      }
    }
  }
  // The underscore is 0x5F and DEL is 0x7F, one bit apart like a letter's cases. The listed names
  // with DEL must not answer for these.
  EXPECT_FALSE(holds("_ab.dll"));
  EXPECT_FALSE(holds("x_y.dll"));
  EXPECT_FALSE(holds("X_Y.DLL"));
}

}  // namespace
}  // namespace calvaro
