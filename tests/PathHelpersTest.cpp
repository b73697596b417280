// SPDX-License-Identifier: MIT

#include <gtest/gtest.h>

#include <string>

#include "routines/Calvaro.h"

namespace calvaro {
namespace {

// Runs the path and text helpers of routines/Calvaro.h over tables of inputs and compares the
// results byte for byte. Splitting is checked twice, through SplitPath and through GetFileName and
// GetFolder, so the two routes have to agree on each path. The paths are only text here: no file
// is opened, nothing is shared between the tests, and they can run in any order.
TEST(PathHelpersTest, SplitsAtTheNativeSeparatorFirst) {
  struct Case {
    const char* path;
    const char* fileName;
    const char* folder;
  };
  const Case cases[] = {
      {"C:\\dir\\file.txt", "file.txt", "C:\\dir\\"},
      {"file", "file", ""},
      {"C:/dir/file.TXT", "file.TXT", "C:/dir/"},
      // The native '/' wins; the backslash is an ordinary name character.
      {"C:\\a/b", "b", "C:\\a/"},
      {"/home/ann/a\\b.txt", "a\\b.txt", "/home/ann/"},
      {"/", "", "/"},
      {"", "", ""},
      {"dir/", "", "dir/"},
      {"/tmp/caff\xc3\xa8.txt", "caff\xc3\xa8.txt", "/tmp/"},
  };
  for (const Case& c : cases) {
    std::string fileName = "old", folder = "old";
    // Both outputs start as "old", so SplitPath has to overwrite them even where the answer is
    // empty, as it is for "".
    SplitPath(c.path, fileName, folder);
    EXPECT_EQ(fileName, c.fileName) << c.path;
    EXPECT_EQ(folder, c.folder) << c.path;
    EXPECT_EQ(GetFileName(c.path, false), c.fileName) << c.path;
    EXPECT_EQ(GetFolder(c.path), c.folder) << c.path;
  }
}

TEST(PathHelpersTest, ExtensionIsTheTailAfterTheLastDotAnywhere) {
  struct Case {
    const char* path;
    const char* extension;
  };
  const Case cases[] = {
      {"C:\\dir\\file.txt", "txt"},
      {"C:/dir/file.TXT", "txt"},
      {"C:\\my.dir\\file", "dir\\file"},
      {"/my.dir/readme", "dir/readme"},
      {"name.", ""},
      {"file", ""},
      {".profile", "profile"},
      {"archive.tar.gz", "gz"},
      // Only ASCII letters are lowered; other bytes pass through.
      {"photo.J\xc3\x89PG", "j\xc3\x89pg"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetExtension(c.path), c.extension) << c.path;
  }
}

TEST(PathHelpersTest, FileNameWithoutExtension) {
  struct Case {
    const char* path;
    const char* stripped;
  };
  // The folder goes first, so the dot in "/a.b/readme" does not count. A dot at the very end
  // stays, while ".profile" is all extension and leaves nothing.
  const Case cases[] = {
      {"archive.tar.gz", "archive.tar"},
      {".profile", ""},
      {"name.", "name."},
      {"/a.b/readme", "readme"},
      {"C:\\dir\\File.TXT", "File"},
      {"/tmp/\xc3\xa0.txt", "\xc3\xa0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetFileName(c.path, true), c.stripped) << c.path;
  }
}

TEST(PathHelpersTest, TwoDigitsAndNulTransforms) {
  EXPECT_EQ(TwoDigits(7), "07");
  EXPECT_EQ(TwoDigits(0), "00");
  EXPECT_EQ(TwoDigits(12), "12");
  // Two digits are the least, not the most: a longer number is not cut.
  EXPECT_EQ(TwoDigits(2002), "2002");

  EXPECT_EQ(WidenText(""), "");
  // The length 4 is needed because a string built from the bare literal would end at its first
  // NUL.
  EXPECT_EQ(WidenText("Ab"), std::string("A\0b\0", 4));
  EXPECT_EQ(StripNulls(std::string("\0\0\0", 3)), "");
  EXPECT_EQ(StripNulls(std::string("\0a\0b\0", 5)), "ab");
  EXPECT_EQ(StripNulls(WidenText("key")), "key");
}

TEST(PathHelpersTest, WithSeparatorAppendsTheNativeOneOnlyWhenMissing) {
  EXPECT_EQ(WithSeparator("/data"), "/data/");
  EXPECT_EQ(WithSeparator("/data/"), "/data/");
  EXPECT_EQ(WithSeparator("C:\\Windows\\System\\"), "C:\\Windows\\System\\");
  // An empty folder stays empty; a separator would turn it into the root.
  EXPECT_EQ(WithSeparator(""), "");
}

}  // namespace
}  // namespace calvaro
