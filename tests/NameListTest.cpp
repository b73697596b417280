#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "routines/Calvaro.h"

namespace calvaro {
namespace {

std::vector<std::string> Slots(const NameList& list) { return list.slots; }

TEST(NameListTest, AppendsAfterTheEmptySlotInOrder) {
  NameList list;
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
  EXPECT_FALSE(AddToList(list, "KERNEL32.DLL", true));
  EXPECT_FALSE(AddToList(list, "Kernel32.Dll", true));
  EXPECT_EQ(UpperBound(list), 1);
  // Only ASCII letters fold: these are other names.
  EXPECT_TRUE(AddToList(list, "kernel32.dl", true));
  EXPECT_TRUE(AddToList(list, "k\xc3\xa9rnel32.dll", true));
  EXPECT_TRUE(AddToList(list, "KERNEL32.DLL", false));
  EXPECT_EQ(UpperBound(list), 4);
  EXPECT_EQ(ListItem(list, 4), "KERNEL32.DLL");
}

TEST(NameListTest, FindsTheLowestMatchingSlot) {
  NameList list;
  ListIndex index = -7;
  EXPECT_TRUE(FindInList("", list, index));  // the empty slot 0
  EXPECT_EQ(index, 0);

  for (const char* item : {"user32.dll", "GDI32.DLL", "User32.DLL"}) {
    AddToList(list, item, false);
  }
  EXPECT_TRUE(FindInList("USER32.dll", list, index));
  EXPECT_EQ(index, 1);
  EXPECT_TRUE(FindInList("gdi32.dll", list, index));
  EXPECT_EQ(index, 2);

  index = -7;
  EXPECT_FALSE(FindInList("user32", list, index));
  EXPECT_FALSE(FindInList("user32.dll ", list, index));
  EXPECT_EQ(index, -7) << "index is written only when found";
}

TEST(NameListTest, AListWithoutBoundsTakesItsFirstItemInSlotZero) {
  NameList list;
  list.slots.clear();
  list.lower = 5;
  EXPECT_THROW(UpperBound(list), std::out_of_range);
  ListIndex index = -7;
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
    AddToList(list, "m" + std::to_string(i) + ".dll", false);
  }
  EXPECT_EQ(UpperBound(list), kCount);
  ListIndex index = 0;
  EXPECT_TRUE(FindInList("M40000.DLL", list, index));
  EXPECT_EQ(index, kCount);
  EXPECT_EQ(ListItem(list, 32768), "m32768.dll");
}

}  // namespace
}  // namespace calvaro
