// SPDX-License-Identifier: MIT

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "routines/Calvaro.h"
#include "routines/WindowReader.h"
#include "tests/ReferenceScanners.h"
#include "tests/ScanSupport.h"
#include "tests/TestSupport.h"

namespace calvaro {
namespace {

using testing::CountOpenFds;
using testing::kCommandSelectors;
using testing::PumpGuard;
using testing::TempDir;
using namespace std::string_literals;

// Checks GetVersionString, which reads one text, and GetVersionStrings, which reads a list of them
// in one pass, against texts written out here and against the scanner in calvaro::reference. Small
// builders put together version resources or bare patterns, TempDir writes them to disk, and the
// readers are called on the resulting path. PumpGuard counts runs of the pump, which shows how
// many windows were scanned before an answer came. Several tests count descriptors before and
// after, so that a file left open fails them too.
constexpr std::int64_t kStride = kReadStride;
constexpr auto kWindow = static_cast<std::int64_t>(kReadWindow);
// Neighbouring windows share this many bytes. An entry no longer than this is whole in at least
// one window, wherever it starts; a longer one can be cut in both.
constexpr std::int64_t kOverlap = kWindow - kStride;
// Where the second read starts.
constexpr std::int64_t kSecondBlock = detail::kWindowsPerBlock * kStride;

// Lists the selectors from 0 up, so a text's index in the result is also its selector.
std::vector<int> AllSelectors() {
  std::vector<int> all;
  for (int s = 0; s < kVersionSelectors; ++s) all.push_back(s);
  return all;
}

// --- Version resources, byte by byte ---------------------------------------

std::string Le16(std::uint32_t value) {
  // Low byte first: 0x04B0 becomes B0 04. The braces build the string from two characters, so zero
  // bytes are kept.
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}
std::string Le32(std::uint32_t value) {
  return Le16(value & 0xFFFF) + Le16(value >> 16);
}
// Adds no terminator; callers append Le16(0) where they want one. A surrogate pair counts as two
// units, so 😀 takes 4 bytes.
std::string Utf16(std::u16string_view text) {
  std::string bytes;
  for (char16_t unit : text) bytes += Le16(unit);
  return bytes;
}
// Counts from the start of the string, so the result is aligned in the file only if the string
// itself lands on a 4-byte boundary.
void PadTo4(std::string& bytes) {
  while (bytes.size() % 4 != 0) bytes += '\0';
}

// One structure of a version resource: wLength, wValueLength, wType, the key
// in UTF-16LE with its terminator, zeros up to a 4-byte boundary, the value,
// and the children, each starting on a 4-byte boundary.
std::string Node(std::u16string_view key, std::string_view value,
                 std::uint32_t valueLength, bool text,
                 const std::vector<std::string>& children = {}) {
  // The length is 0 until the size is known. For "Translation" the header takes 6 bytes, the key
  // 22 and its terminator 2, which makes 30; padding brings the value to offset 32, and its 4
  // bytes give a final length of 36.
  std::string node =
      Le16(0) + Le16(valueLength) + Le16(text ? 1 : 0) + Utf16(key) + Le16(0);
  PadTo4(node);
  node += value;
  for (const std::string& child : children) {
    // Padding goes before a child and not after it, so the parent's length counts the gaps between
    // children but no padding after the last one.
    PadTo4(node);
    node += child;
  }
  // Filled in last, as it covers the value and the children. The field has 16 bits, so a node must
  // stay below 65536 bytes.
  node.replace(0, 2, Le16(static_cast<std::uint32_t>(node.size())));
  return node;
}

using Strings = std::vector<std::pair<std::u16string, std::u16string>>;

std::string StringTable(std::u16string_view language, const Strings& strings) {
  std::vector<std::string> entries;
  for (const auto& [key, value] : strings) {
    // A text value's length is counted in UTF-16 units with the terminator, not in bytes: "1.00"
    // gives 5.
    entries.push_back(Node(key, Utf16(value) + Le16(0),
                           static_cast<std::uint32_t>(value.size() + 1), true));
  }
  return Node(language, "", 0, true, entries);
}

// VS_VERSIONINFO with its fixed part, the string tables and a translation.
std::string VersionInfo(const std::vector<std::string>& tables) {
  std::string fixed = Le32(0xFEEF04BD) + Le32(0x00010000);
  for (std::uint32_t field : {0x00050001u, 0x0A280000u, 0x00010000u, 0u, 0x3Fu,
                              0u, 0x40004u, 1u, 0u, 0u, 0u}) {
    fixed += Le32(field);
  }
  std::string translation =
      Node(u"Translation", Le16(0x0409) + Le16(0x04B0), 4, false);
  // The fixed part is binary, so its length is in bytes: 13 fields of 4 bytes make 52.
  return Node(u"VS_VERSION_INFO", fixed,
              static_cast<std::uint32_t>(fixed.size()), false,
              {Node(u"StringFileInfo", "", 0, true, tables),
               Node(u"VarFileInfo", "", 0, true, {translation})});
}

// Returns a reference to one shared list, so tests that need a variation copy it. Comments has to
// stay last: OnePassGivesWhatEachCallGives drops it with pop_back.
const Strings& AuthoredStrings() {
  static const Strings strings = {
      {u"CompanyName", u"Società Calvaro S.r.l."},
      {u"FileDescription", u"Ispettore di file 文件"},
      {u"FileVersion", u"5.1.2600.0"},
      {u"InternalName", u"calvaro"},
      {u"LegalCopyright", u"© 2024 Calvaro"},
      {u"OriginalFilename", u"calvaro.exe"},
      {u"ProductName", u"Calvaro™ Ispettore"},
      {u"ProductVersion", u"1.00"},
      // Ā and 一 have a zero low byte; 😀 is a surrogate pair.
      {u"Comments", u"Ā 一 😀 fine"},
  };
  return strings;
}

// A file with a resource among other bytes, at a 4-byte boundary, as in an
// executable's resource section.
std::string Executable(const std::string& resource, std::size_t before = 4096) {
  // The two letters count towards before, so the resource starts exactly at that offset. It should
  // be a multiple of 4, and at least 94 to hold the text placed at 64.
  std::string bytes = "MZ" + std::string(before - 2, '\0');
  // The text is 30 characters long and replaces 30 bytes, so the resource's offset does not move.
  bytes.replace(64, 30, "This program cannot be run in ");
  return bytes + resource + std::string(1000, '\0') + "end";
}

// Takes the single calls as the measure for the list call, position by position, so repeated and
// invalid selectors are compared like the others.
void ExpectSameAsEachCall(const std::string& path,
                          const std::vector<int>& selectors) {
  std::vector<std::string> texts = GetVersionStrings(path, selectors);
  // A fatal check, because the loop below indexes texts by the selectors' positions.
  ASSERT_EQ(texts.size(), selectors.size());
  for (std::size_t i = 0; i < selectors.size(); ++i) {
    EXPECT_EQ(texts[i], GetVersionString(path, selectors[i]))
        << path << " selector " << selectors[i];
  }
}

TEST(GetVersionStringTest, ReadsEverySelectorOfAnAuthoredResource) {
  TempDir dir;
  std::string path = dir.Write(
      "app.exe",
      Executable(VersionInfo({StringTable(u"040904B0", AuthoredStrings())})));
  // Indexed by selector. Selectors 2 to 5 give FileVersion whole, its first part, its second part
  // and the rest; 6 to 9 do the same for ProductVersion. "1.00" has one dot, so its rest, selector
  // 9, is empty.
  const std::string expected[kVersionSelectors] = {
      "Calvaro™ Ispettore",
      "Società Calvaro S.r.l.",
      "5.1.2600.0",
      "5",
      "1",
      "2600.0",
      "1.00",
      "1",
      "00",
      "",
      "© 2024 Calvaro",
      "Ispettore di file 文件",
      "Ā 一 😀 fine",
      "calvaro.exe",
      "calvaro",
  };
  // Taken once the file is written, and compared after the single, reference and list calls, so a
  // descriptor left open by one of them shows.
  int fds = CountOpenFds();
  for (int s = 0; s < kVersionSelectors; ++s) {
    EXPECT_EQ(GetVersionString(path, s), expected[s]) << "selector " << s;
    EXPECT_EQ(calvaro::reference::GetVersionString(path, s), expected[s])
        << "selector " << s;
  }
  std::vector<std::string> texts = GetVersionStrings(path, AllSelectors());
  EXPECT_EQ(texts,
            std::vector<std::string>(std::begin(expected), std::end(expected)));
  EXPECT_EQ(CountOpenFds(), fds);
}

// The first two dots cut the text and later ones stay in the rest: "5.1.2600.0" gives "5", "1" and
// "2600.0". The parts are plain text, not numbers, so "00" keeps both zeros and
// "(xpsp.080413-2111)" is cut at its dot like the others.
TEST(GetVersionStringTest, SplitsVersionNumbersAtTheirDots) {
  struct Case {
    std::u16string value;
    const char* whole;
    const char* first;
    const char* second;
    const char* rest;
  };
  const Case cases[] = {
      {u"5.1.2600.0", "5.1.2600.0", "5", "1", "2600.0"},
      {u"1.00", "1.00", "1", "00", ""},
      // Without a dot the number is all first part.
      {u"7", "7", "7", "", ""},
      {u"", "", "", "", ""},
      {u".5", ".5", "", "5", ""},
      {u"1.", "1.", "1", "", ""},
      {u"1..2", "1..2", "1", "", "2"},
      {u"6.0 (xpsp.080413-2111)", "6.0 (xpsp.080413-2111)", "6", "0 (xpsp",
       "080413-2111)"},
      {u"١.٢", "١.٢", "١", "٢", ""},  // digits outside ASCII
  };
  TempDir dir;
  for (const Case& c : cases) {
    // Both keys get the same value, so one row of parts serves selectors 2 to 5 and 6 to 9. The
    // file is written anew for each case.
    std::string path =
        dir.Write("v.dll", Executable(VersionInfo({StringTable(
                               u"040904B0", {{u"FileVersion", c.value},
                                             {u"ProductVersion", c.value}})})));
    for (int base : {2, 6}) {
      const char* parts[] = {c.whole, c.first, c.second, c.rest};
      for (int part = 0; part < 4; ++part) {
        EXPECT_EQ(GetVersionString(path, base + part), parts[part])
            << c.whole << " selector " << base + part;
        EXPECT_EQ(calvaro::reference::GetVersionString(path, base + part),
                  parts[part])
            << c.whole << " selector " << base + part;
      }
    }
  }
}

// Writes a bare search pattern and raw value bytes, with no resource structure around them, so the
// decoding is tested apart from the builders above.
TEST(GetVersionStringTest, DecodesTheValueAsUtf16) {
  struct Case {
    const char* what;
    int selector;
    std::string afterPattern;  // the bytes that follow the search pattern
    const char* text;
  };
  // The s suffix matters: without it a literal would end at its first NUL, and the terminators
  // would be lost.
  const Case cases[] = {
      {"the padding NUL that ProductName's pattern leaves", 0,
       "\0"s + Utf16(u"Calvaro") + "\0\0"s, "Calvaro"},
      {"a ProductName value without that NUL", 0, Utf16(u"AB") + "\0\0"s, "AB"},
      {"an empty ProductName value", 0, "\0\0\0"s, ""},
      {"an empty value", 1, "\0\0"s, ""},
      {"Latin-1", 1, Utf16(u"àé©") + "\0\0"s, "àé©"},
      {"a high byte", 1, Utf16(u"x™y") + "\0\0"s, "x™y"},
      {"a zero low byte", 1, Utf16(u"ĀĀ一") + "\0\0"s, "ĀĀ一"},
      {"a pair", 1, Utf16(u"😀") + "\0\0"s, "😀"},
      // The last and first code point of each sequence length, byte by byte.
      {"U+007F", 1, Le16(0x007F) + "\0\0"s, "\x7F"},
      {"U+0080", 1, Le16(0x0080) + "\0\0"s, "\xC2\x80"},
      {"U+07FF", 1, Le16(0x07FF) + "\0\0"s, "\xDF\xBF"},
      {"U+0800", 1, Le16(0x0800) + "\0\0"s, "\xE0\xA0\x80"},
      {"U+FFFF", 1, Le16(0xFFFF) + "\0\0"s, "\xEF\xBF\xBF"},
      {"U+10000", 1, Le16(0xD800) + Le16(0xDC00) + "\0\0"s, "\xF0\x90\x80\x80"},
      {"U+10FFFF", 1, Le16(0xDBFF) + Le16(0xDFFF) + "\0\0"s,
       "\xF4\x8F\xBF\xBF"},
      {"a lone high surrogate", 1, Le16(0xD83D) + Utf16(u"x") + "\0\0"s,
       "\uFFFDx"},
      {"a lone low surrogate", 1, Le16(0xDE00) + "\0\0"s, "\uFFFD"},
      {"a pair the wrong way round", 1, Le16(0xDE00) + Le16(0xD83D) + "\0\0"s,
       "\uFFFD\uFFFD"},
      {"a high surrogate before the end", 1, Le16(0xD83D) + "\0\0"s, "\uFFFD"},
      // Units count from the value's start, whatever the file offset: a zero
      // pair across two units ends nothing.
      {"zero bytes across two units", 1, "A\0\0B\0\0"s, "A\u4200"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    // Three bytes in front put the pattern at an odd offset. The tail after the terminator would
    // show up in the text if decoding ran on too far.
    std::string path =
        dir.Write("d.bin", "\x01\x02\x03"s +
                               calvaro::reference::VersionPattern(c.selector) +
                               c.afterPattern + "tail"s);
    EXPECT_EQ(GetVersionString(path, c.selector), c.text) << c.what;
    EXPECT_EQ(calvaro::reference::GetVersionString(path, c.selector), c.text)
        << c.what;
  }
}

// FileDescription is in both tables, and the one stored first gives the text, whatever its
// language.
TEST(GetVersionStringTest, TheFirstStoredTableWins) {
  TempDir dir;
  std::string path = dir.Write(
      "two.dll",
      Executable(VersionInfo(
          {StringTable(u"040904B0", {{u"FileDescription", u"Inspector"}}),
           StringTable(u"041004B0", {{u"FileDescription", u"Ispettore"},
                                     {u"Comments", u"solo qui"}})})));
  EXPECT_EQ(GetVersionString(path, 11), "Inspector");
  // Comments is in the second table alone, so the search must go on past the first one.
  EXPECT_EQ(GetVersionString(path, 12), "solo qui");
}

// Places one CompanyName entry in a file of zeros. Length and offset are in bytes, and an entry
// that does not fit is cut at the file's end.
struct EdgeCase {
  const char* what;
  std::int64_t length;
  std::int64_t offset;  // of the pattern
  std::u16string value;
  const char* text;
  int pumps;  // windows scanned before the one that yields
};

// The text alone would not show which window found it, so the pump count is checked as well: 0
// means the first window gave the answer, 1 the second.
TEST(GetVersionStringTest, FindsEntriesAtWindowEdges) {
  const int selector = 1;  // CompanyName, 4 NULs: the value follows
  const auto pattern = static_cast<std::int64_t>(
      calvaro::reference::VersionPattern(selector).size());
  const std::u16string edge = u"Edge";  // 8 bytes, then 2 of terminator
  // The whole entry: the pattern, 8 bytes of "Edge" and 2 of terminator.
  const std::int64_t entry = pattern + 10;
  const std::u16string longValue(600, u'x');  // longer than the overlap
  const std::string longText(600, 'x');
  // An entry starting at kWindow - entry ends exactly with the first window and needs no pump.
  // Moved on by 1 or 2 bytes, its terminator is cut there, and the second window, which starts at
  // kStride, finds it whole. The long value at kStride - 100 fits neither: the first window ends
  // inside the value, and the second starts after the pattern. A text not found costs length /
  // kStride + 1 runs in these cases, so 4 for 3 * kStride and 1 for 1000 bytes.
  const EdgeCase cases[] = {
      {"at the file's first byte", 3 * kStride, 0, edge, "Edge", 0},
      {"terminator in the first window's last two bytes", 3 * kStride,
       kWindow - entry, edge, "Edge", 0},
      {"pattern in the overlap, terminator past the first window", 3 * kStride,
       kWindow - entry + 2, edge, "Edge", 1},
      {"terminator's first byte in the first window", 3 * kStride,
       kWindow - entry + 1, edge, "Edge", 1},
      {"pattern cut by the first window's end", 3 * kStride,
       kWindow - pattern / 2, edge, "Edge", 1},
      {"pattern before the overlap, value past the first window", 3 * kStride,
       kStride - 100, longValue, "", 4},
      {"a long value inside the second window", 3 * kStride, kStride + 100,
       longValue, longText.c_str(), 1},
      {"in the last, partial window only", 3 * kStride + 2000,
       2 * kStride + kWindow + 100, edge, "Edge", 3},
      {"across the first read's end", kSecondBlock + 5000,
       kSecondBlock + kOverlap - entry / 2, edge, "Edge",
       int(detail::kWindowsPerBlock)},
      {"cut by the end of the file", 1000, 1000 - pattern - 4, edge, "", 1},
  };
  TempDir dir;
  for (const EdgeCase& c : cases) {
    std::string bytes(static_cast<std::size_t>(c.length), '\0');
    std::string placed =
        calvaro::reference::VersionPattern(selector) + Utf16(c.value) + Le16(0);
    // Cuts the entry to what the file has room for, so that replace leaves the length as it is. In
    // the last case pattern + 4 bytes remain, which is "Ed" without a terminator.
    placed.resize(
        std::min(placed.size(), static_cast<std::size_t>(c.length - c.offset)));
    bytes.replace(static_cast<std::size_t>(c.offset), placed.size(), placed);
    std::string path = dir.Write("edge.bin", bytes);
    // A new guard for each case starts the count at zero. The reference then runs under the same
    // guard and must scan as many windows, hence twice the count at the end.
    PumpGuard pump;
    EXPECT_EQ(GetVersionString(path, selector), c.text) << c.what;
    EXPECT_EQ(pump.runs(), c.pumps) << c.what;
    EXPECT_EQ(calvaro::reference::GetVersionString(path, selector), c.text)
        << c.what;
    EXPECT_EQ(pump.runs(), 2 * c.pumps) << c.what;
  }
}

// Files that are missing, empty or of the wrong kind give the same answer as a file without the
// text: empty strings, one for each selector asked for, and no descriptor left open.
TEST(GetVersionStringTest, GivesEmptyTextsForWhatItCannotRead) {
  TempDir dir;
  const std::string resource =
      Executable(VersionInfo({StringTable(u"040904B0", AuthoredStrings())}));
  // Nobody writes to this pipe. A plain blocking open for reading would wait for a writer, so a
  // reader that did so would hang here instead of failing.
  std::string fifo = dir.path() + "pipe.dll";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string paths[] = {
      dir.path() + "missing.dll",
      dir.MakeDir("folder.dll"),
      dir.path() + "folder.dll",
      fifo,
      dir.Write("plain.txt", "no version resource here, shell32.dll"),
      dir.Write("empty.dll", ""),
      "",
  };
  for (const std::string& path : paths) {
    int fds = CountOpenFds();
    for (int s = 0; s < kVersionSelectors; ++s) {
      EXPECT_EQ(GetVersionString(path, s), "") << path << " selector " << s;
    }
    EXPECT_EQ(GetVersionStrings(path, AllSelectors()),
              std::vector<std::string>(kVersionSelectors))
        << path;
    EXPECT_EQ(CountOpenFds(), fds) << path;
  }

  std::string good = dir.Write("good.dll", resource);
  // -1 and 15 lie just outside the valid range, 0 to 14.
  for (int selector : {-1, 15, 1000}) {
    EXPECT_EQ(GetVersionString(good, selector), "") << selector;
  }
  // An invalid selector keeps its place in the result with an empty text, so the texts still line
  // up with the request.
  EXPECT_EQ(GetVersionStrings(good, std::vector<int>{-1, 0, 15}),
            (std::vector<std::string>{"", "Calvaro™ Ispettore", ""}));
}

// A dot file is hidden on this platform; the user chose it, so it is read.
TEST(GetVersionStringTest, ReadsHiddenFiles) {
  TempDir dir;
  const std::string path = dir.Write(
      ".zlib1.dll",
      Executable(VersionInfo({StringTable(u"040904B0", AuthoredStrings())})) +
          " KERNEL32.dll msvcrt.dll");
  // Makes sure the file really counts as hidden; otherwise the reads below would show nothing
  // about hidden files.
  ASSERT_NE(GetAttributes(path, false) & platform::kHidden, 0u);
  NameList list;
  EXPECT_TRUE(GetDependencies(path, list));
  EXPECT_EQ(testing::Entries(list),
            (std::vector<std::string>{"KERNEL32.dll", "msvcrt.dll"}));
  EXPECT_EQ(GetVersionString(path, 2), "5.1.2600.0");
  // The index is a position in kCommandSelectors, not a selector number.
  EXPECT_EQ(GetVersionStrings(path, kCommandSelectors)[1],
            "Ispettore di file 文件");
}

// Root may read a file whatever its mode, so the reading has to happen as another user for chmod 0
// to matter.
TEST(GetVersionStringTest, GivesEmptyTextsForAFileItMayNotRead) {
  TempDir dir;
  std::string path = dir.Write(
      "locked.dll",
      Executable(VersionInfo({StringTable(u"040904B0", AuthoredStrings())})));
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  // The check may run in a child process, where a failed expectation would not reach this one. It
  // returns one bool instead, which covers both the text and the descriptors.
  std::optional<bool> empty = testing::RunUnprivileged([&] {
    int fds = CountOpenFds();
    return GetVersionString(path, 0).empty() && CountOpenFds() == fds;
  });
  if (!empty) GTEST_SKIP() << "cannot drop privileges here";
  EXPECT_TRUE(*empty);
}

// Compares the list call with single calls over files that have the texts early, late, in part or
// not at all, then counts pump runs to show that the list call reads the file once.
TEST(GetVersionStringsTest, OnePassGivesWhatEachCallGives) {
  TempDir dir;
  Strings partial = AuthoredStrings();
  partial.pop_back();  // no Comments
  // Ten strides of zeros push a resource into later windows when put in front, and keep the scan
  // going when put behind.
  const std::string tail(10 * kStride, '\0');
  const std::string files[] = {
      dir.Write("full.dll", Executable(VersionInfo({StringTable(
                                u"040904B0", AuthoredStrings())}))),
      dir.Write(
          "partial.dll",
          Executable(VersionInfo({StringTable(u"040904B0", partial)})) + tail),
      dir.Write("late.dll", tail + Executable(VersionInfo({StringTable(
                                       u"040904B0", AuthoredStrings())}))),
      dir.Write("none.dll", tail),
      dir.Write("empty.dll", ""),
  };
  // The third list mixes a repeated selector, invalid ones and an order that is not ascending; the
  // fourth asks for nothing and must get nothing.
  const std::vector<int> lists[] = {
      AllSelectors(),
      {kCommandSelectors.begin(), kCommandSelectors.end()},
      {12, 12, 3, -4, 4, 99, 0},
      {},
  };
  for (const std::string& path : files) {
    for (const std::vector<int>& selectors : lists) {
      ExpectSameAsEachCall(path, selectors);
    }
  }

  // One pass: it ends when every selector has its text, and a text found
  // nowhere costs one reading of the file, not one per selector.
  const std::int64_t windows = 11;  // 10 strides and a bit: windows 0 to 10
  const std::vector<int> nine(kCommandSelectors.begin(),
                              kCommandSelectors.end());
  struct Case {
    const std::string& path;
    int pumps;
  };
  // The full file has its texts in the first window, so the pump does not run. The other two lack
  // at least one, so the scan goes to the end: 11 runs in all, where a pass for each selector
  // would multiply that.
  for (const Case& c : {Case{files[0], 0}, Case{files[1], int(windows)},
                        Case{files[3], int(windows)}}) {
    PumpGuard pump;
    GetVersionStrings(c.path, nine);
    EXPECT_EQ(pump.runs(), c.pumps) << c.path;
  }
}

// A file of mixed bytes with version entries, whole or broken, around every
// window and read edge.
std::string GeneratedFile(std::mt19937& rng, std::int64_t length) {
  // The last two are cut-off keys, which begin like a real one but must not match.
  const std::u16string keys[] = {
      u"ProductName",    u"CompanyName",      u"FileVersion",
      u"ProductVersion", u"LegalCopyright",   u"FileDescription",
      u"Comments",       u"OriginalFilename", u"InternalName",
      u"ProductNam",     u"Product"};
  // Among them the first and last unit of each UTF-8 length, and the edges
  // of the surrogates.
  const char16_t units[] = {u'A',   u'z',   u'.',   u'5',   u'à',   u'™',
                            0x0100, 0x4E00, 0xD83D, 0xDE00, 0x0001, 0xFFFF,
                            0x2E00, 0x002E, 0x007F, 0x0080, 0x07FF, 0x0800,
                            0xD800, 0xDBFF, 0xDC00, 0xDFFF};
  auto entry = [&] {
    std::string bytes = Utf16(keys[rng() % std::size(keys)]);
    // Adds 0 to 5 NULs, so some entries have the padding that a pattern needs and others fall
    // short of it.
    bytes.append(rng() % 6, '\0');
    std::u16string value(rng() % 12, u' ');
    for (char16_t& unit : value) unit = units[rng() % std::size(units)];
    bytes += Utf16(value);
    // About one entry in five gets no terminator, so its value runs on into whatever bytes follow.
    if (rng() % 5 != 0) bytes += Le16(0);
    return bytes;
  };

  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(length));
  while (bytes.size() < static_cast<std::size_t>(length)) {
    std::size_t run = 1 + rng() % 2000;
    switch (rng() % 4) {
      case 0:
        // Bytes from 0 to 3 hold many zeros, and so many chance terminators.
        for (std::size_t i = 0; i < run; ++i) bytes += char(rng() % 4);
        break;
      case 1:
        for (std::size_t i = 0; i < run; ++i) bytes += char(rng());
        break;
      case 2:  // UTF-16 text of key letters
        for (std::size_t i = 0; i < run; ++i) {
          // The capitals are the first letters of the keys, which gives the search many false
          // starts.
          bytes += "PCFLOIrome"[rng() % 10];
          bytes += '\0';
        }
        break;
      default:
        bytes += entry();
        break;
    }
  }
  // The last run usually overshoots. Cutting it gives the exact length, and may leave a broken
  // entry at the file's end.
  bytes.resize(static_cast<std::size_t>(length));
  for (std::int64_t start = 0; start < length; start += kStride) {
    for (std::int64_t edge : {start, start + kWindow}) {
      std::string placed = entry();
      // Starts the entry 0 to 39 bytes before the edge, so that it often lies across it. At edge 0
      // only a draw of 0 fits; other draws are skipped.
      std::int64_t at = edge - static_cast<std::int64_t>(rng() % 40);
      if (at < 0 || at + static_cast<std::int64_t>(placed.size()) > length) {
        continue;
      }
      // Overwrites as many bytes as it places, so the length and the other offsets stay put.
      bytes.replace(static_cast<std::size_t>(at), placed.size(), placed);
    }
  }
  return bytes;
}

// The lengths run from less than one window to beyond the start of the third read, so entries meet
// both kinds of edge.
TEST(GetVersionStringsTest, MatchesTheRulesOnGeneratedFiles) {
  TempDir dir;
  const std::int64_t lengths[] = {100, kWindow + 7, 4 * kStride,
                                  kSecondBlock + 3 * kStride,
                                  2 * kSecondBlock + kOverlap};
  testing::ForEachFilterLoop([&] {
    // Seeded inside the callback, so each run of it sees the same files. The engine's sequence is
    // fixed by the C++ standard and is used without distributions, so a failure can be repeated
    // elsewhere.
    std::mt19937 rng(1601);
    int found = 0;
    for (std::int64_t length : lengths) {
      for (int variant = 0; variant < 4; ++variant) {
        std::string path = dir.Write("gen.bin", GeneratedFile(rng, length));
        std::vector<std::string> texts =
            GetVersionStrings(path, AllSelectors());
        for (int s = 0; s < kVersionSelectors; ++s) {
          std::string plain = calvaro::reference::GetVersionString(path, s);
          ASSERT_EQ(GetVersionString(path, s), plain)
              << "length " << length << " selector " << s;
          ASSERT_EQ(texts[static_cast<std::size_t>(s)], plain)
              << "length " << length << " selector " << s;
          if (!plain.empty()) ++found;
        }
      }
    }
    // Two readers that both found nothing would agree as well. Of the 300 comparisons, 5 lengths
    // by 4 files by 15 selectors, more than 60 must therefore have a text.
    EXPECT_GT(found, 60) << "the files should hold many values";
  });
}

// A type of its own, so that EXPECT_THROW cannot be satisfied by an exception from somewhere else.
struct Stop {};

// The file holds no entry, so the scan would go on through its five strides if the pump did not
// throw. Both the single and the list call must let the exception through unchanged.
TEST(GetVersionStringsTest, AnErrorOfThePumpReachesTheCaller) {
  TempDir dir;
  std::string path = dir.Write("none.dll", std::string(5 * kStride, '\0'));
  int fds = CountOpenFds();
  {
    PumpGuard pump([](int runs) {
      if (runs == 3) throw Stop();
    });
    EXPECT_THROW(GetVersionString(path, 0), Stop);
    // The count includes the run that threw, and the scan must not pump again after it.
    EXPECT_EQ(pump.runs(), 3);
  }
  {
    PumpGuard pump([](int) { throw Stop(); });
    EXPECT_THROW(GetVersionStrings(path, AllSelectors()), Stop);
  }
  // The exceptions left both calls midway, so this shows that unwinding closed the file.
  EXPECT_EQ(CountOpenFds(), fds);
}

// A failed read is not reported as an error: texts already found are returned, and those not yet
// reached stay empty.
TEST(GetVersionStringsTest, AReadErrorKeepsTheTextsFoundBefore) {
  TempDir dir;
  std::string early = Executable(
      VersionInfo({StringTable(u"040904B0", {{u"CompanyName", u"Prima"}})}));
  std::string late =
      VersionInfo({StringTable(u"040904B0", {{u"Comments", u"Dopo"}})});
  // Two blocks of zeros keep the late entry well beyond the bad place, so it cannot be reached
  // before the read fails.
  std::string bytes = early + std::string(2 * kSecondBlock, '\0') + late;
  std::string path = dir.Write("bad.dll", bytes);
  int fds = CountOpenFds();
  // Past the first read's windows with the early entry, before the late one.
  testing::BadSectorGuard sector(5 * kStride);
  EXPECT_EQ(GetVersionString(path, 1), "Prima");
  EXPECT_EQ(GetVersionString(path, 12), "");
  // Asked for in the opposite order to the file's, so the result must follow the request and not
  // the order of finding. The failure on 12 must not cost 1 its text.
  EXPECT_EQ(GetVersionStrings(path, std::vector<int>{12, 1}),
            (std::vector<std::string>{"", "Prima"}));
  EXPECT_EQ(calvaro::reference::GetVersionString(path, 1), "Prima");
  EXPECT_EQ(CountOpenFds(), fds);
}

}  // namespace
}  // namespace calvaro
