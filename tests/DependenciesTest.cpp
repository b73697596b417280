// SPDX-License-Identifier: MIT

#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "platform/Syscalls.h"
#include "routines/Calvaro.h"
#include "routines/ModuleCollector.h"
#include "routines/WindowReader.h"
#include "tests/ReferenceScanners.h"
#include "tests/ScanSupport.h"
#include "tests/TestSupport.h"

namespace calvaro {
namespace {

using testing::CountOpenFds;
using testing::Entries;
using testing::PumpGuard;
using testing::TempDir;
using Names = std::vector<std::string>;
using namespace std::string_literals;

constexpr std::int64_t kStride = kReadStride;
constexpr auto kWindow = static_cast<std::int64_t>(kReadWindow);
constexpr std::int64_t kOverlap = kWindow - kStride;
// The reader takes a block of windows per read; the second read starts here.
constexpr std::int64_t kSecondBlock = detail::kWindowsPerBlock * kStride;

Names ScanChunk(std::string_view chunk, bool startsFile = false) {
  NameList list;
  ScanChunkForModules(chunk, list, startsFile);
  return Entries(list);
}

// length bytes of NULs (no name characters) with texts written at offsets.
std::string Bytes(
    std::int64_t length,
    const std::vector<std::pair<std::int64_t, std::string>>& placed = {}) {
  std::string bytes(static_cast<std::size_t>(length), '\0');
  for (const auto& [offset, text] : placed) {
    bytes.replace(static_cast<std::size_t>(offset), text.size(), text);
  }
  return bytes;
}

TEST(ScanChunkForModulesTest, TakesNamesEndingInTheExtensions) {
  struct Case {
    std::string chunk;
    Names names;
  };
  const Case cases[] = {
      {"\0KERNEL32.DLL"s, {"KERNEL32.DLL"}},
      {" msvcrt.dll ", {"msvcrt.dll"}},
      {"C:\\WINDOWS\\SYSTEM\\COMDLG32.OCX", {"COMDLG32.OCX"}},
      {" Mixed_Case-2.dLl", {"Mixed_Case-2.dLl"}},
      {" MFC42.LOC.DLL", {"MFC42.LOC.DLL"}},
      // '+' is a name character: mingw-w64's C++ runtime, a "C++" inside a
      // longer run, a name of '+' alone.
      {"\0libstdc++-6.dll"s, {"libstdc++-6.dll"}},
      {" Qt_C++.Bridge-2.OCX", {"Qt_C++.Bridge-2.OCX"}},
      {" ++.dll", {"++.dll"}},
      // Its neighbours in ASCII are not: '*' before it, ',' between it and
      // '-', '/' after '.'.
      {" a*b.dll c,d.dll e/f.dll", {"b.dll", "d.dll", "f.dll"}},
      // Each ".DLL" ends a name of its own.
      {" A.DLL.DLL", {"A.DLL", "A.DLL.DLL"}},
      {" x.DLLX", {"x.DLL"}},
      // ".DLL" names of a window first, then ".OCX" names.
      {" b.ocx a.dll c.OCX d.DLL", {"a.dll", "d.DLL", "b.ocx", "c.OCX"}},
      {" ABC.DLL abc.dll Abc.Dll", {"ABC.DLL"}},
      // Long names: alike in their first bytes, or in all but case.
      {" ABCDEFGHIJKLMNOPQRSTUVWXYZ.dll abcdefghijklmnopqrstuvwxyz.DLL"
       " ABCDEFGHIJKLMNOPQRSTUVWXYz.dlL ABCDEFGHIJKLMNOPQRSTUVWXYZ0.dll"
       " ABCDEFGHIJKLMNOPQRSTUVW.dll",
       {"ABCDEFGHIJKLMNOPQRSTUVWXYZ.dll", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0.dll",
        "ABCDEFGHIJKLMNOPQRSTUVW.dll"}},
      // Alike in their first 22 bytes, and their hashes agree in the bits
      // that place and tag them in the duplicate set of a short list.
      {" LONG_MODULE_NAME_PREFIX_00012739.DLL "
       "LONG_MODULE_NAME_PREFIX_000A1742.DLL",
       {"LONG_MODULE_NAME_PREFIX_00012739.DLL",
        "LONG_MODULE_NAME_PREFIX_000A1742.DLL"}},
      // Bytes outside ASCII stop the walk, and no upper-casing shifts it.
      {"\xDFshell32.dll", {"shell32.dll"}},
      {"\xDF\xDF\xDF\xDF.dll \xDFx.dll", {"x.dll"}},
      {"caf\xE9t.dll", {"t.dll"}},
      // Nothing before the dot, or only a character outside the set.
      {" .DLL", {}},
      {":.DLL", {}},
      {"\0.dll"s, {}},
      // Not the extensions.
      {" a.DL", {}},
      {" a.dl", {}},
      {" a.D\0LL"s, {}},
      {" a.\xC4LL", {}},
      {" a.OCY b.DOC", {}},
      // UTF-16 text: a NUL between the letters.
      {"\0K\0E\0R\0N\0E\0L\0.\0D\0L\0L\0\0"s, {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScanChunk(c.chunk), c.names) << c.chunk;
    NameList reference;
    calvaro::reference::ScanChunkForModules(c.chunk, reference, false);
    EXPECT_EQ(Entries(reference), c.names) << c.chunk;
  }
}

TEST(ScanChunkForModulesTest, ANameAtTheFirstByteNeedsTheFileStart) {
  EXPECT_EQ(ScanChunk("shell32.dll"), Names{});
  EXPECT_EQ(ScanChunk("shell32.dll", true), Names{"shell32.dll"});
  EXPECT_EQ(ScanChunk("x.ocx y.dll", true), (Names{"y.dll", "x.ocx"}));
  EXPECT_EQ(ScanChunk(".dll", true), Names{});
}

// A file name holds at most kMaxModuleName bytes, so a longer run names no
// module; the names the same run yields at earlier dots stay.
TEST(ScanChunkForModulesTest, SkipsNamesLongerThanAFileName) {
  const auto named = [](std::size_t length, char letter) {
    return std::string(length - 4, letter) + ".dll";
  };
  struct Case {
    std::string chunk;
    Names names;
  };
  const Case cases[] = {
      {" " + named(kMaxModuleName - 1, 'a'), {named(kMaxModuleName - 1, 'a')}},
      {" " + named(kMaxModuleName, 'b'), {named(kMaxModuleName, 'b')}},
      {" " + named(kMaxModuleName + 1, 'c'), {}},
      {" " + named(kMaxModuleName + 1, 'd') + " x.ocx", {"x.ocx"}},
      {" " + std::string(kMaxModuleName + 1, 'e') + ".OCX.dll", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScanChunk(c.chunk), c.names) << c.chunk;
    NameList reference;
    calvaro::reference::ScanChunkForModules(c.chunk, reference, false);
    EXPECT_EQ(Entries(reference), c.names) << c.chunk;
  }

  // "a.dll" 60 times after a NUL: a name ends at every dot, 5 bytes longer
  // each time, and those of 5 to 255 bytes are taken.
  std::string run;
  for (int i = 0; i < 60; ++i) run += "a.dll";
  Names growing;
  for (std::size_t length = 5; length <= kMaxModuleName; length += 5) {
    growing.push_back(run.substr(0, length));
  }
  ASSERT_EQ(growing.size(), 51u);
  for (bool startsFile : {false, true}) {
    const std::string chunk = "\0"s + run;
    EXPECT_EQ(ScanChunk(chunk, startsFile), growing);
    NameList reference;
    calvaro::reference::ScanChunkForModules(chunk, reference, startsFile);
    EXPECT_EQ(Entries(reference), growing);
  }
  // The same run at the very start of the file.
  EXPECT_EQ(ScanChunk(run, true), growing);
}

TEST(ScanChunkForModulesTest, SkipsNamesTheListHoldsInAnyCase) {
  NameList list;
  AddToList(list, "kernel32.DLL", false);
  AddToList(list, "not a module", false);
  ScanChunkForModules(" KERNEL32.dll user32.dll USER32.DLL", list);
  EXPECT_EQ(Entries(list),
            (Names{"kernel32.DLL", "not a module", "user32.dll"}));
}

// Bytes a word-wise compare could take for a name character's other case
// (control bytes, DEL, '@', '`', '[', '{') are other names.
TEST(ScanChunkForModulesTest, TellsNameCharactersFromTheirNeighbourBytes) {
  NameList list;
  for (const char* held : {"a\x10.dll", "b\x7F.dll", "c@.dll", "d[.dll",
                           "e\x0B.dll", "f\x0E.dll"}) {
    AddToList(list, held, false);
  }
  ScanChunkForModules(" a0.dll b_.dll c`.dll d{.dll e+.dll f..dll", list);
  EXPECT_EQ(Entries(list),
            (Names{"a\x10.dll", "b\x7F.dll", "c@.dll", "d[.dll", "e\x0B.dll",
                   "f\x0E.dll", "a0.dll", "b_.dll", "e+.dll", "f..dll"}));
}

// Every byte value at every place of the sixteen bytes before a dot and of
// the sixteen before those, where the run's start is sought a vector at a
// time: each stops the run or belongs to it as the rules say.
TEST(ScanChunkForModulesTest, EveryByteEndsARunOrNotAsTheRulesSay) {
  for (int byte = 0; byte < 256; ++byte) {
    for (std::size_t before = 0; before < 40; ++before) {
      for (std::size_t lead :
           {std::size_t{0}, std::size_t{3}, std::size_t{17}}) {
        std::string chunk = std::string(lead, '+') + "Ab_9" +
                            std::string(1, static_cast<char>(byte)) +
                            std::string(before, 'x') + ".DlL";
        for (bool startsFile : {false, true}) {
          NameList fast, plain;
          ScanChunkForModules(chunk, fast, startsFile);
          calvaro::reference::ScanChunkForModules(chunk, plain, startsFile);
          ASSERT_EQ(Entries(fast), Entries(plain))
              << "byte " << byte << ", " << before << " after it, " << lead
              << " before";
        }
      }
    }
  }
}

// Thousands of names of every length up to the longest, so the duplicate set
// grows many times, each repeated later in other case and in other windows;
// the list starts with texts of its own, one of them a module name.
TEST(ScanChunkForModulesTest, SkipsRepeatsAmongThousandsOfNames) {
  std::mt19937 rng(11);
  std::vector<std::string> names;
  for (int i = 0; i < 5000; ++i) {
    std::string name(1 + rng() % (kMaxModuleName - 4), 'x');
    for (char& c : name) c = "aBcD_-+.09"[rng() % 10];
    names.push_back(name + std::to_string(i) + (i % 3 ? ".dll" : ".Ocx"));
    if (names.back().size() > kMaxModuleName) names.pop_back();
  }
  std::string first, again;
  for (const std::string& name : names) {
    first += " " + name;
    std::string other = name;
    for (char& c : other) c = static_cast<char>(std::toupper(c));
    again += "\t" + other;
  }
  NameList fast, plain;
  for (NameList* list : {&fast, &plain}) {
    AddToList(*list, "not a module", false);
    AddToList(*list, "AbC.dLl", false);
  }
  for (const std::string* chunk : {&first, &again, &first}) {
    ScanChunkForModules(" abc.DLL" + *chunk, fast);
    calvaro::reference::ScanChunkForModules(" abc.DLL" + *chunk, plain, false);
  }
  EXPECT_EQ(Entries(fast), Entries(plain));
  EXPECT_GT(Entries(fast).size(), names.size());
}

// The duplicate set as the list grows to 200 000 names: the tag narrows at
// each growth, and with no tag, or a tag of one bit, names are compared at
// every probe. A list grown past the set, beyond the slot numbers its cells
// hold, widens them at the next insert, which then knows every name.
TEST(FoldedNameSetTest, AnswersAsTheListAtEveryTagWidth) {
  using detail::FoldedNameSet;
  auto name = [](std::size_t i, bool upper) {
    std::string text = "m" + std::to_string(i) + "x.dLl";
    for (char& c : text) {
      c = static_cast<char>(upper ? std::toupper(c) : std::tolower(c));
    }
    return text;
  };
  auto contains = [](const FoldedNameSet& set, const std::string& text) {
    return set.Contains(text, FoldedNameSet::Hash(text));
  };
  constexpr std::size_t kNames = 200000;
  for (const unsigned cap : {32U, 1U, 0U}) {
    NameList list;
    FoldedNameSet set(list, cap);
    std::vector<unsigned> widths;
    for (std::size_t i = 0; i < kNames; ++i) {
      const std::string text = name(i, false);
      AddToList(list, text, false);
      set.Insert(list.slots.size() - 1, FoldedNameSet::Hash(text));
      if (widths.empty() || widths.back() != set.TagBits()) {
        widths.push_back(set.TagBits());
      }
    }
    if (cap == 32) {
      EXPECT_GE(widths.size(), 10U);
      EXPECT_TRUE(std::is_sorted(widths.rbegin(), widths.rend()));
      EXPECT_GE(widths.back(), 12U);
    } else {
      EXPECT_EQ(widths, std::vector<unsigned>{cap});
    }
    // Every name in the other case, and names never added.
    for (std::size_t i = 0; i < kNames; i += 7) {
      ASSERT_TRUE(contains(set, name(i, true))) << cap << " " << i;
      ASSERT_FALSE(contains(set, name(i + kNames, false))) << cap << " " << i;
    }
    // Four times the names without the set, then one through it.
    const unsigned before = set.TagBits();
    for (std::size_t i = kNames; i < 5 * kNames; ++i) {
      AddToList(list, name(i, false), false);
    }
    EXPECT_FALSE(contains(set, name(3 * kNames, true)));
    const std::string last = name(5 * kNames, false);
    AddToList(list, last, false);
    set.Insert(list.slots.size() - 1, FoldedNameSet::Hash(last));
    if (cap == 32) {
      EXPECT_LT(set.TagBits(), before);
    }
    // The names inserted stay; the others are known when the slot numbers
    // had to widen (with the tag capped they never need to).
    for (std::size_t i = 0; i <= 5 * kNames; i += 5) {
      if (i >= kNames && i < 5 * kNames && cap != 32) continue;
      ASSERT_TRUE(contains(set, name(i, true))) << cap << " " << i;
    }
    EXPECT_FALSE(contains(set, name(6 * kNames, true)));
  }
}

// Random chunks dense with names, dots and runs, against the transcription.
TEST(ScanChunkForModulesTest, MatchesTheRulesOnRandomChunks) {
  const std::string alphabet = "aDlLoOcCxX.._-+9\\ \0\xDF\xE9"s;
  testing::ForEachFilterLoop([&] {
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
      std::string chunk(rng() % 120, ' ');
      for (char& c : chunk) c = alphabet[rng() % alphabet.size()];
      bool startsFile = rng() % 2 == 0;
      NameList fast, plain;
      ScanChunkForModules(chunk, fast, startsFile);
      calvaro::reference::ScanChunkForModules(chunk, plain, startsFile);
      ASSERT_EQ(Entries(fast), Entries(plain)) << chunk;
    }
  });
}

struct EdgeCase {
  const char* what;
  std::int64_t length;
  std::vector<std::pair<std::int64_t, std::string>> placed;
  Names names;
};

std::vector<EdgeCase> EdgeCases() {
  const std::string name = "EDGE.DLL";
  const auto size = static_cast<std::int64_t>(name.size());
  const std::string longName = std::string(1500, 'A') + ".DLL";
  const std::string fullName = std::string(kMaxModuleName - 4, 'F') + ".dll";
  std::string growing;  // "a.dll" sixty times: a name at every dot
  Names grown;
  for (int i = 0; i < 60; ++i) {
    growing += "a.dll";
    if (growing.size() <= kMaxModuleName) grown.push_back(growing);
  }
  return {
      {"a run growing a name at every dot, across the second window's start",
       3 * kStride,
       {{kStride - 100, growing}},
       grown},
      {"ends at the overlap's end, the first window's last byte",
       3 * kStride,
       {{kWindow - size, name}},
       {name}},
      {"ends at the overlap's start",
       3 * kStride,
       {{kStride - size + 1, name}},
       {name}},
      {"starts at the second window's first byte",
       3 * kStride,
       {{kStride, name}},
       {name}},
      {"crosses the first window's end from inside the overlap",
       3 * kStride,
       {{kWindow - size / 2, name}},
       {name}},
      {"runs from before the second window's start, all in the first",
       3 * kStride,
       {{kStride - 5, "ABCDE" + name}},
       {"ABCDE" + name}},
      {"longer than the overlap, cut by the third window's start",
       4 * kStride,
       {{2 * kStride - 200, longName}},
       {}},
      // Longer than a file name, so no module even when a window holds it.
      {"longer than the overlap, inside the third window",
       4 * kStride,
       {{2 * kStride + 100, longName}},
       {}},
      {"as long as a file name may be, across the second window's start",
       3 * kStride,
       {{kStride - 100, fullName}},
       {fullName}},
      {"in the last, partial window only",
       3 * kStride + 2000,
       {{2 * kStride + kWindow + 500, name}},
       {name}},
      {"at the file's first byte", 2 * kStride, {{0, name}}, {name}},
      {"the whole file", size, {{0, name}}, {name}},
      {"cut by the end of the file", 100, {{100 - 6, "EDGE.D"}}, {}},
      {"ends at the first read's last byte",
       kSecondBlock + 5000,
       {{kSecondBlock + kOverlap - size, name}},
       {name}},
      {"crosses the first read's end",
       kSecondBlock + 5000,
       {{kSecondBlock + kOverlap - size / 2, name}},
       {name}},
      {"the same name in other case in every window",
       4 * kStride,
       {{10, " abc.dll"},
        {kStride + 10, " ABC.DLL"},
        {2 * kStride + 10, " Abc.Dll"},
        {3 * kStride + 10, " x.ocx"}},
       {"abc.dll", "x.ocx"}},
  };
}

TEST(GetDependenciesTest, FindsNamesAtWindowEdges) {
  TempDir dir;
  for (const EdgeCase& c : EdgeCases()) {
    std::string path = dir.Write("edge.bin", Bytes(c.length, c.placed));
    NameList list;
    int fds = CountOpenFds();
    EXPECT_TRUE(GetDependencies(path, list)) << c.what;
    EXPECT_EQ(CountOpenFds(), fds) << c.what;
    EXPECT_EQ(Entries(list), c.names) << c.what;
    NameList plain;
    EXPECT_TRUE(calvaro::reference::GetDependencies(path, plain)) << c.what;
    EXPECT_EQ(Entries(plain), c.names) << c.what;
  }
}

TEST(GetDependenciesTest, RunsThePumpAfterEveryWindow) {
  struct Case {
    std::int64_t length;
    int windows;
  };
  const Case cases[] = {
      {0, 1},
      {1, 1},
      {kStride / 2, 1},      // 0.5 rounds to 0
      {kStride / 2 + 1, 2},  // just past half
      {kStride, 2},
      {kStride * 3 / 2, 3},  // 1.5 rounds to 2
      {kStride * 5 / 2, 3},  // 2.5 rounds to 2
      {kStride * 3 + kStride / 2 - 1, 4},
      {kSecondBlock, int(detail::kWindowsPerBlock) + 1},
      {kSecondBlock + kStride / 2 + 1, int(detail::kWindowsPerBlock) + 2},
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::string path = dir.Write("f.bin", Bytes(c.length));
    PumpGuard pump;
    NameList list;
    EXPECT_TRUE(GetDependencies(path, list)) << c.length;
    EXPECT_EQ(pump.runs(), c.windows) << c.length;
    EXPECT_EQ(calvaro::reference::LastWindow(c.length) + 1, c.windows)
        << c.length;
  }
}

// A file of mixed runs with module names written across every window and
// read edge, in random case, after bytes that end or continue a name.
std::string GeneratedFile(std::mt19937& rng, std::int64_t length) {
  const std::string stems[] = {"kernel32", "MSVCRT", "Mfc42.Loc",
                               "a",        "x_y-z",  "comdlg32",
                               "Q.9",      "",       "libstdc++-6"};
  const std::string extensions[] = {".dll", ".DLL", ".Dll",  ".ocx", ".OCX",
                                    ".oCx", ".dl",  ".DLLX", ".d"};
  const std::string before =
      "\0 \\:\xDF\xE9"
      "A._+"s;
  auto pick = [&](const auto& options) {
    return options[rng() % std::size(options)];
  };
  auto module = [&] {
    std::string name(1, before[rng() % before.size()]);
    name += pick(stems);
    if (rng() % 3 == 0) name += std::to_string(rng() % 50);
    for (char& c : name) {
      if (rng() % 2 == 0 && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    return name + pick(extensions);
  };

  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(length));
  const std::string text = "the quick brown fox. 12:30\\ \n\xDF"s;
  const std::string nameChars = "ABCdefXYZ0123456789._-+.";
  while (bytes.size() < static_cast<std::size_t>(length)) {
    std::size_t run = 1 + rng() % 3000;
    switch (rng() % 6) {
      case 0:
        for (std::size_t i = 0; i < run; ++i) bytes += char(rng());
        break;
      case 1:
        bytes.append(run, '\0');
        break;
      case 2:
        for (std::size_t i = 0; i < run; ++i) {
          bytes += text[rng() % text.size()];
        }
        break;
      case 3:  // a long run of name characters, dots and all
        for (std::size_t i = 0; i < run; ++i) {
          bytes += nameChars[rng() % nameChars.size()];
        }
        bytes += pick(extensions);
        break;
      case 4:
        bytes += WidenText(module());
        break;
      default:
        for (int i = 0; i < 20; ++i) bytes += module();
        break;
    }
  }
  bytes.resize(static_cast<std::size_t>(length));

  // Names ending a few bytes around each window's start and end and each
  // read's start and end.
  std::vector<std::int64_t> edges;
  for (std::int64_t start = 0; start < length; start += kStride) {
    edges.push_back(start);
    edges.push_back(start + kWindow);
  }
  for (std::int64_t edge : edges) {
    std::string name = module();
    std::int64_t end = edge + static_cast<std::int64_t>(rng() % 9) - 4;
    std::int64_t at = end - static_cast<std::int64_t>(name.size());
    if (at < 0 || end > length) continue;
    bytes.replace(static_cast<std::size_t>(at), name.size(), name);
  }
  return bytes;
}

TEST(GetDependenciesTest, MatchesTheRulesOnGeneratedFiles) {
  const std::int64_t lengths[] = {0,
                                  1,
                                  kOverlap,
                                  kWindow,
                                  kStride * 3,
                                  kSecondBlock + kOverlap,
                                  2 * kSecondBlock + 3 * kStride / 2};
  TempDir dir;
  testing::ForEachFilterLoop([&] {
    std::mt19937 rng(2024);
    int files = 0;
    for (std::int64_t length : lengths) {
      for (int variant = 0; variant < 4; ++variant) {
        std::int64_t size =
            length +
            (variant == 0 ? 0 : static_cast<std::int64_t>(rng() % 40000));
        std::string path = dir.Write("gen.bin", GeneratedFile(rng, size));
        NameList fast, plain;
        if (variant % 2 == 1) {  // a list that holds names already
          for (NameList* list : {&fast, &plain}) {
            AddToList(*list, "KERNEL32.dll", false);
            AddToList(*list, "a.OCX", false);
          }
        }
        PumpGuard fastPump;
        bool fastAnswer = GetDependencies(path, fast);
        int fastRuns = fastPump.runs();
        PumpGuard plainPump;
        bool plainAnswer = calvaro::reference::GetDependencies(path, plain);
        ASSERT_EQ(Entries(fast), Entries(plain)) << "length " << size;
        EXPECT_TRUE(fastAnswer);
        EXPECT_TRUE(plainAnswer);
        EXPECT_EQ(fastRuns, plainPump.runs()) << "length " << size;
        ++files;
      }
    }
    EXPECT_EQ(files, 28);
  });
}

TEST(GetDependenciesTest, AnswersFalseForWhatItCannotScan) {
  TempDir dir;
  std::string fifo = dir.path() + "pipe.dll";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string paths[] = {
      dir.path() + "missing.exe",
      dir.MakeDir("folder.exe"),
      dir.path() + "folder.exe",
      fifo,
      "",
  };
  for (const std::string& path : paths) {
    int fds = CountOpenFds();
    NameList list;
    EXPECT_FALSE(GetDependencies(path, list)) << path;
    EXPECT_EQ(Entries(list), Names{}) << path;
    EXPECT_EQ(CountOpenFds(), fds) << path;
  }

  // A list without bounds is refused before the file is read.
  std::string file = dir.Write("ok.exe", " a.dll");
  NameList unbounded;
  ClearList(unbounded);
  EXPECT_FALSE(GetDependencies(file, unbounded));
  EXPECT_TRUE(unbounded.slots.empty());
}

TEST(GetDependenciesTest, AnswersFalseForAFileItMayNotRead) {
  TempDir dir;
  std::string path = dir.Write("locked.exe", " a.dll");
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  std::optional<bool> refused = testing::RunUnprivileged([&] {
    int fds = CountOpenFds();
    NameList list;
    return !GetDependencies(path, list) && Entries(list).empty() &&
           CountOpenFds() == fds;
  });
  if (!refused) GTEST_SKIP() << "cannot drop privileges here";
  EXPECT_TRUE(*refused);
}

TEST(GetDependenciesTest, AReadErrorKeepsTheNamesOfTheWindowsBefore) {
  std::mt19937 rng(99);
  TempDir dir;
  std::string path =
      dir.Write("bad.bin", GeneratedFile(rng, 2 * kSecondBlock + 5000));
  // In the first read, in the second one, and at a window's first byte.
  for (std::int64_t bad : {kStride * 7 + 1234, kSecondBlock + kStride * 3 + 17,
                           kSecondBlock + kOverlap + kStride}) {
    NameList fast, plain;
    int fds = CountOpenFds();
    testing::BadSectorGuard sector(bad);
    PumpGuard fastPump;
    EXPECT_FALSE(GetDependencies(path, fast)) << bad;
    int fastRuns = fastPump.runs();
    PumpGuard plainPump;
    EXPECT_FALSE(calvaro::reference::GetDependencies(path, plain)) << bad;
    EXPECT_GT(Entries(fast).size(), 1u) << bad;
    EXPECT_EQ(Entries(fast), Entries(plain)) << bad;
    EXPECT_EQ(fastRuns, plainPump.runs()) << bad;
    EXPECT_EQ(CountOpenFds(), fds) << bad;
  }
}

// A C++ program built by mingw-w64 without -static imports its C++ runtime,
// libstdc++-6.dll: the name is found whole, with the system's modules.
TEST(GetDependenciesTest, FindsTheImportsOfAMingwCxxProgram) {
  const std::optional<std::string> compiler =
      testing::FindOnPath("x86_64-w64-mingw32-g++");
  if (!compiler) {
    GTEST_SKIP() << "x86_64-w64-mingw32-g++ is not on PATH; install mingw-w64 "
                    "(apt-get install mingw-w64)";
  }
  TempDir dir;
  const std::string source = dir.Write(
      "hello.cpp",
      "#include <iostream>\nint main() { std::cout << \"hello\\n\"; }\n");
  const std::string program = dir.path() + "hello.exe";
  ASSERT_EQ(testing::RunProgram({*compiler, "-o", program, source}), 0);

  NameList list;
  ASSERT_TRUE(GetDependencies(program, list));
  const Names names = Entries(list);
  // In any case: the list keeps a module's first spelling in the file, which
  // need not be the import table's.
  for (const char* module : {"libstdc++-6.dll", "KERNEL32.dll", "msvcrt.dll"}) {
    EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                            [&](const std::string& name) {
                              return strcasecmp(name.c_str(), module) == 0;
                            }))
        << module << " not among " << ::testing::PrintToString(names);
  }
  NameList plain;
  ASSERT_TRUE(calvaro::reference::GetDependencies(program, plain));
  EXPECT_EQ(Entries(plain), names);
}

struct Stop {};  // a front end's own reason to end a scan

TEST(GetDependenciesTest, AnErrorOfThePumpReachesTheCaller) {
  TempDir dir;
  std::string path = dir.Write(
      "f.bin",
      Bytes(5 * kStride, {{10, " first.dll"}, {3 * kStride, " late.dll"}}));
  int fds = CountOpenFds();
  {
    PumpGuard pump([](int runs) {
      if (runs == 2) throw Stop();
    });
    NameList list;
    EXPECT_THROW(GetDependencies(path, list), Stop);
    EXPECT_EQ(pump.runs(), 2);
    EXPECT_EQ(Entries(list), Names{"first.dll"});
  }
  {
    // Even an error of the platform's kind is the pump's, not the scan's.
    PumpGuard pump([](int) {
      throw std::system_error(std::make_error_code(std::errc::interrupted));
    });
    NameList list;
    EXPECT_THROW(GetDependencies(path, list), std::system_error);
  }
  EXPECT_EQ(CountOpenFds(), fds);
}

// --- Resolution ---------------------------------------------------------

NameList ListOf(const Names& names) {
  NameList list;
  for (const std::string& name : names) AddToList(list, name, false);
  return list;
}

// The listings made: a folder read through a directory stream, or one read
// straight from its descriptor to the end, which a call that returns no
// entries marks.
int listings = 0;
std::vector<std::string> listedFolders;  // each listing's folder, with '/'
void CountListing(int fd) {
  ++listings;
  std::error_code error;
  const auto folder = std::filesystem::read_symlink(
      "/proc/self/fd/" + std::to_string(fd), error);
  listedFolders.push_back(folder.native() + "/");
}
DIR* CountingFdopendir(int fd) {
  CountListing(fd);
  return ::fdopendir(fd);
}
ssize_t CountingGetdents(int fd, void* buffer, size_t size) {
  const ssize_t n = ::getdents64(fd, buffer, size);
  if (n == 0) CountListing(fd);
  return n;
}

// Makes every folder report a size of the given bytes, which decides how
// resolution looks for a name in another case: 0 lists the folder, a huge
// size looks up each case of each name instead. Counts the listings made.
class ReportedFolderSize {
 public:
  explicit ReportedFolderSize(std::int64_t bytes) {
    reported = bytes;
    listings = 0;
    listedFolders.clear();
    platform::Sys().fstat = &Fstat;
    platform::Sys().fdopendir = &CountingFdopendir;
    platform::Sys().getdents64 = &CountingGetdents;
  }
  ~ReportedFolderSize() { platform::ResetSyscalls(); }
  ReportedFolderSize(const ReportedFolderSize&) = delete;
  ReportedFolderSize& operator=(const ReportedFolderSize&) = delete;

  static constexpr std::int64_t kHuge = std::int64_t{1} << 40;

 private:
  static int Fstat(int fd, struct stat* st) {
    const int rc = ::fstat(fd, st);
    if (rc == 0 && S_ISDIR(st->st_mode)) st->st_size = reported;
    return rc;
  }
  static inline std::int64_t reported = 0;
};

// A state's folder or machine field, in the one word they share, whatever
// the other fields hold: a machine only for kWrongMachine, which has no
// folder.
TEST(ModuleStatusTest, KeepsTheFolderOrTheMachineOfItsState) {
  for (std::size_t s = 0; s < kModuleStates; ++s) {
    const auto state = static_cast<ModuleState>(s);
    const bool wrong = state == ModuleState::kWrongMachine;
    constexpr std::uint16_t kValues[] = {0, 1, 0x14C, 0x8664, 0xFFFF};
    for (const std::uint16_t value : kValues) {
      for (const bool known : {false, true}) {
        ModuleStatus status;
        status.knownDll = known;
        status.state = state;
        if (wrong) {
          status.SetMachine(value);
        } else {
          status.SetFolder(value);
        }
        const std::vector<ModuleStatus> kept(3, status);
        const ModuleStatus& copy = kept[1];
        EXPECT_EQ(copy.state, state);
        EXPECT_EQ(copy.knownDll, known) << s << " " << value;
        EXPECT_EQ(copy.folder(), wrong ? 0 : value) << s << " " << value;
        EXPECT_EQ(copy.machine(), wrong ? value : 0) << s << " " << value;
      }
      const ModuleStatus given{state, value};
      EXPECT_FALSE(given.knownDll);
      EXPECT_EQ(given.folder(), wrong ? 0 : value) << s << " " << value;
    }
  }
}

TEST(ResolveDependenciesTest, LooksInTheOwnFolderThenTheSystemFolder) {
  TempDir dir;
  std::string own = dir.MakeDir("app");
  std::string system = dir.MakeDir("sys");
  for (const char* name : {"both.dll", "Own.DLL", ".hidden.dll", "Zlib1.dll"}) {
    dir.Write(std::string("app/") + name, "x");
  }
  dir.MakeDir("app/sub.dll");
  for (const char* name :
       {"both.dll", "kernel32.dll", "KERNEL32.DLL", "user32.dll"}) {
    dir.Write(std::string("sys/") + name, "x");
  }

  struct Case {
    const char* entry;
    std::string resolved;
  };
  const Case cases[] = {
      {"BOTH.DLL", own + "both.dll"},
      {"own.dll", own + "Own.DLL"},
      {"zlib1.DLL", own + "Zlib1.dll"},  // a letter at the alphabet's end
      // The name as written first; other case variants in byte order.
      {"KERNEL32.DLL", system + "KERNEL32.DLL"},
      {"kernel32.dll", system + "kernel32.dll"},
      {"Kernel32.dll", system + "KERNEL32.DLL"},
      {"user32.DLL", system + "user32.dll"},
      {"missing.dll", "missing.dll"},
      {"SUB.DLL", "SUB.DLL"},          // a folder
      {".HIDDEN.DLL", ".HIDDEN.DLL"},  // hidden: not there by listing
  };
  Names entries, expected;
  for (const Case& c : cases) {
    entries.push_back(c.entry);
    expected.push_back(c.resolved);
  }
  // Listing both folders, or looking up the other cases of each name: the
  // same answers either way.
  for (const std::int64_t bytes :
       {std::int64_t{0}, ReportedFolderSize::kHuge}) {
    NameList list = ListOf(entries);
    int fds = CountOpenFds();
    ReportedFolderSize size(bytes);
    // Folders without their separator get one.
    EXPECT_FALSE(ResolveDependencies(dir.path() + "app", system, list, 1));
    EXPECT_EQ(Entries(list), expected) << bytes;
    EXPECT_EQ(ListItem(list, 0), "");
    EXPECT_EQ(CountOpenFds(), fds);
    EXPECT_EQ(listings, bytes == 0 ? 2 : 0) << bytes;
  }
  {
    // Whatever size a folder reports, a name with 2^17 cases is listed for.
    NameList many = ListOf({"abcdefghijklmnopq.dll"});
    ReportedFolderSize size(ReportedFolderSize::kHuge);
    EXPECT_FALSE(ResolveDependencies(own, system, many, 1));
    EXPECT_EQ(listings, 2);
  }

  NameList found = ListOf({"both.dll", "USER32.DLL"});
  EXPECT_TRUE(ResolveDependencies(own, system, found, 1));
  EXPECT_EQ(Entries(found), (Names{own + "both.dll", system + "user32.dll"}));

  NameList later = ListOf({"both.dll", "missing.dll", "user32.dll"});
  EXPECT_TRUE(ResolveDependencies(own, system, later, 3));
  EXPECT_EQ(Entries(later),
            (Names{"both.dll", "missing.dll", system + "user32.dll"}));
}

TEST(ResolveDependenciesTest, NamesInOneCaseSettleWithoutAListing) {
  TempDir dir;
  std::string own = dir.MakeDir("app");
  std::string system = dir.MakeDir("sys");
  for (const char* name :
       {"user32.dll", "kernel32.dll", "MSVCRT.DLL", "Msvcrt.dll",
        "Comctl32.dll", "comctl32.dll", "Gdi32.dll"}) {
    dir.Write(std::string("sys/") + name, "x");
  }
  struct Case {
    const char* entry;
    std::string resolved;
  };
  // As written, then all upper case, then all lower case: a name in one of
  // those forms is settled by three lookups at most.
  const Case settled[] = {
      {"user32.dll", system + "user32.dll"},
      {"KERNEL32.DLL", system + "kernel32.dll"},
      {"msvcrt.DLL", system + "MSVCRT.DLL"},
      // All lower case before a mixed case earlier in byte order.
      {"COMCTL32.DLL", system + "comctl32.dll"},
  };
  Names entries, expected;
  for (const Case& c : settled) {
    entries.push_back(c.entry);
    expected.push_back(c.resolved);
  }
  // Listing is what the smallest folder size favours; the largest makes each
  // other case a lookup.
  for (const std::int64_t bytes :
       {std::int64_t{0}, ReportedFolderSize::kHuge}) {
    NameList list = ListOf(entries);
    ReportedFolderSize size(bytes);
    // The file's own folder, searched first.
    EXPECT_TRUE(ResolveDependencies(system, own, list, 1));
    EXPECT_EQ(Entries(list), expected) << bytes;
    EXPECT_EQ(listings, 0) << bytes;
  }
  // In none of those forms: the other cases, by either method.
  for (const std::int64_t bytes :
       {std::int64_t{0}, ReportedFolderSize::kHuge}) {
    NameList list = ListOf({"GDI32.DLL", "gdi32.dll"});
    ReportedFolderSize size(bytes);
    EXPECT_TRUE(ResolveDependencies(own, system, list, 1));
    EXPECT_EQ(Entries(list),
              (Names{system + "Gdi32.dll", system + "Gdi32.dll"}))
        << bytes;
  }
  {
    // A folder whose size allows 2000 lookups: a name missing there in every
    // case takes 511 of them, and a present name of 16 letters, whose 65 535
    // other cases would outweigh a listing, only the three that settle it.
    const std::string present = "libwinpthread-1.dll";
    dir.Write("app/" + present, "x");
    NameList list = ListOf({"kernel32.dll", present});
    ReportedFolderSize size(2000 * 4 * 32);
    EXPECT_FALSE(ResolveDependencies(own, own, list, 1));
    EXPECT_EQ(Entries(list), (Names{"kernel32.dll", own + present}));
    EXPECT_EQ(listings, 0);
  }
}

// The lookups made: each a query of one entry's status, for a case looked
// up or an existence test.
std::int64_t lookups = 0;
int CountingStatx(int dirfd, const char* path, int flags, unsigned mask,
                  struct statx* result) {
  ++lookups;
  return ::statx(dirfd, path, flags, mask, result);
}

TEST(ResolveDependenciesTest, ANameOfManyLettersIsListedForInAProbedFolder) {
  // The name is a folder as written, which a lookup may find but the
  // existence test refuses, beside a file of it in another case; the name
  // before it makes the folder be probed for both.
  const std::size_t cases[] = {
      kMostProbedLetters,      // the most probed
      kMostProbedLetters + 1,  // the fewest listed for
      64,                      // more cases than a 64-bit count holds
      200,
  };
  for (const std::size_t letters : cases) {
    TempDir dir;
    const std::string own = dir.MakeDir("app");
    const std::string system = dir.MakeDir("sys");
    const std::string entry = std::string(letters - 3, 'a') + ".dll";
    std::string file = entry;
    file[0] = 'A';
    dir.MakeDir("app/" + entry);
    dir.Write("app/" + file, "x");
    dir.Write("app/Gdi32.dll", "x");
    NameList list = ListOf({"GDI32.dll", entry});
    ReportedFolderSize size(ReportedFolderSize::kHuge);
    platform::Sys().statx = &CountingStatx;
    lookups = 0;
    EXPECT_TRUE(ResolveDependencies(own, system, list, 1)) << letters;
    EXPECT_EQ(Entries(list), (Names{own + "Gdi32.dll", own + file})) << letters;
    EXPECT_EQ(listings, letters > kMostProbedLetters ? 1 : 0) << letters;
    EXPECT_LE(lookups, std::int64_t{1} << kMostProbedLetters) << letters;
  }
}

// The order of the cases, by each method and by the plain transcription of
// the rules, in a folder and in a text that ends in a tail of another
// platform's names.
TEST(ResolveDependenciesTest, OtherCasesComeInTheSameOrderEveryWay) {
  struct Case {
    Names files;
    const char* entry;
    const char* resolved;
  };
  const Case cases[] = {
      {{"msvcrt.dll", "MSVCRT.DLL"}, "Msvcrt.Dll", "MSVCRT.DLL"},
      // All lower case before a mixed case earlier in byte order.
      {{"Msvcrt.dll", "msvcrt.dll"}, "MSVCRT.DLL", "msvcrt.dll"},
      {{"Msvcrt.dll", "MsvCrt.dll"}, "msvcrt.DLL", "MsvCrt.dll"},
  };
  for (const char* tail : {"sys/", "sys\\"}) {
    for (const Case& c : cases) {
      TempDir dir;
      const std::string own = dir.MakeDir("app");
      dir.MakeDir("sys");
      for (const std::string& file : c.files) dir.Write(tail + file, "x");
      const std::string system = dir.path() + tail;
      const Names expected = {system + c.resolved};
      for (const std::int64_t bytes :
           {std::int64_t{0}, ReportedFolderSize::kHuge}) {
        NameList list = ListOf({c.entry});
        ReportedFolderSize size(bytes);
        EXPECT_TRUE(ResolveDependencies(own, system, list, 1));
        EXPECT_EQ(Entries(list), expected) << tail << c.entry << " " << bytes;
      }
      NameList plain = ListOf({c.entry});
      EXPECT_TRUE(reference::ResolveDependencies(own, system, plain, 1));
      EXPECT_EQ(Entries(plain), expected) << tail << c.entry;
    }
  }
}

TEST(ResolveDependenciesTest, TakesTheSystemFolderTextAsWritten) {
  TempDir dir;
  std::string own = dir.MakeDir("app");
  dir.Write("app/Comctl32.ocx", "x");
  NameList list = ListOf({"kernel32.dll", "COMCTL32.OCX"});
  EXPECT_FALSE(ResolveDependencies(own, "C:\\Windows\\System\\", list, 1));
  EXPECT_EQ(Entries(list), (Names{"kernel32.dll", own + "Comctl32.ocx"}));

  // Here the backslash is part of a name: the text names what a file named
  // "sys\KERNEL32.DLL" in the folder is, as an existence test sees it.
  dir.Write("sys\\KERNEL32.DLL", "x");
  NameList other = ListOf({"kernel32.dll"});
  EXPECT_TRUE(ResolveDependencies(own, dir.path() + "sys\\", other, 1));
  EXPECT_EQ(Entries(other), Names{dir.path() + "sys\\KERNEL32.DLL"});

  // In none of its three forms: found by listing the folder for the names
  // that begin with that text, or by looking up each other case.
  dir.Write("sys\\Msvcrt.Dll", "x");
  dir.Write("msvcrt.dll", "x");
  for (const std::int64_t bytes :
       {std::int64_t{0}, ReportedFolderSize::kHuge}) {
    NameList mixed = ListOf({"msvcrt.dll"});
    ReportedFolderSize size(bytes);
    EXPECT_TRUE(ResolveDependencies(own, dir.path() + "sys\\", mixed, 1));
    EXPECT_EQ(Entries(mixed), Names{dir.path() + "sys\\Msvcrt.Dll"}) << bytes;
    // The own folder, then the one the text's tail lies in.
    EXPECT_EQ(listings, bytes == 0 ? 2 : 0) << bytes;
  }
}

TEST(ResolveDependenciesTest, ReadsEachFolderOnce) {
  TempDir dir;
  std::string own = dir.MakeDir("app");
  std::string system = dir.MakeDir("sys");
  Names entries;
  for (int i = 0; i < 1000; ++i) {
    std::string name = "mod" + std::to_string(i) + ".dll";
    dir.Write("app/" + name, "x");
    if (i % 4 == 0) entries.push_back("MOD" + std::to_string(i) + ".DLL");
    if (i % 4 == 1) entries.push_back("gone" + std::to_string(i) + ".dll");
  }
  NameList list = ListOf(entries);
  bool all = false;
  {
    ReportedFolderSize size(0);
    all = ResolveDependencies(own, system, list, 1);
  }
  EXPECT_FALSE(all);
  EXPECT_EQ(listings, 2);
  EXPECT_EQ(ListItem(list, 1), own + "mod0.dll");
  EXPECT_EQ(ListItem(list, 2), "gone1.dll");
}

// A folder as a reluctant system hands it over: every call interrupted once
// before it succeeds, each yielding one entry, and the call numbered
// failingCall failing outright.
int getdentsCalls = 0;
int failingCall = 0;
ssize_t GrudgingGetdents(int fd, void* buffer, size_t size) {
  ++getdentsCalls;
  if (getdentsCalls == failingCall) {
    errno = EIO;
    return -1;
  }
  if (getdentsCalls % 2 == 1) {
    errno = EINTR;
    return -1;
  }
  // Room for one entry of names up to 20 bytes, never for two.
  return ::getdents64(fd, buffer, std::min<size_t>(size, 40));
}

TEST(ResolveDependenciesTest, AListingReadInPiecesOrFailingHalfWay) {
  TempDir dir;
  std::string own = dir.MakeDir("app");
  std::string system = dir.MakeDir("sys");
  dir.Write("app/Mixed.Dll", "x");
  for (int i = 0; i < 50; ++i) {
    dir.Write("app/other" + std::to_string(i) + ".dll", "x");
  }
  dir.Write("sys/Kernel32.dll", "x");
  // Each folder is listed: no name is there in one of its three forms.
  const Names entries = {"mixed.dll", "kernel32.dll", "gone.dll"};
  const Names resolved = {own + "Mixed.Dll", system + "Kernel32.dll",
                          "gone.dll"};
  const int fds = CountOpenFds();
  ReportedFolderSize size(0);
  platform::Sys().getdents64 = &GrudgingGetdents;
  getdentsCalls = 0;
  failingCall = 0;
  NameList list = ListOf(entries);
  EXPECT_FALSE(ResolveDependencies(own, system, list, 1));
  EXPECT_EQ(Entries(list), resolved);
  const int allCalls = getdentsCalls;
  EXPECT_GT(allCalls, 2 * 52);

  // The own folder's first read, one in its middle, and the system
  // folder's last: the error reaches the caller, and a name settled before
  // it keeps its file.
  struct Case {
    int failingCall;
    Names left;
  };
  const Case cases[] = {
      {2, entries},
      {40, entries},
      {allCalls, {own + "Mixed.Dll", "kernel32.dll", "gone.dll"}},
  };
  for (const Case& c : cases) {
    getdentsCalls = 0;
    failingCall = c.failingCall;
    NameList failing = ListOf(entries);
    try {
      ResolveDependencies(own, system, failing, 1);
      ADD_FAILURE() << "no error at call " << c.failingCall;
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code(), std::errc::io_error) << c.failingCall;
    }
    EXPECT_EQ(Entries(failing), c.left) << c.failingCall;
    EXPECT_EQ(CountOpenFds(), fds) << c.failingCall;
  }
}

// Names that cannot be in a folder stay bare, and the names after them are
// still resolved; so with a folder text that is a file or names nothing.
TEST(ResolveDependenciesTest, ANameThatCannotBeThereStaysBare) {
  TempDir dir;
  std::string own = dir.MakeDir("app");
  std::string system = dir.MakeDir("sys");
  dir.Write("app/helper.dll", "x");
  dir.Write("sys/kernel32.dll", "x");
  const std::string file = dir.Write("plain.txt", "x");
  const std::string tooLong(300, 'n');  // beyond any file name's length
  // Beyond any path's length, whatever folder it is joined to: first, so
  // that its own test, not a listing of the folder, says it is not there.
  const std::string beyondPaths = std::string(4996, 'p') + ".dll";
  // A pattern names no file, though helper.dll and kernel32.dll match it.
  const Names entries = {
      beyondPaths,  tooLong + ".dll",          "plain.txt/x.dll", "*.dll",
      "HELPER.DLL", tooLong + "/kernel32.dll", "kernel32.dll"};
  struct Case {
    std::string own, system;
    Names resolved;
  };
  const Case cases[] = {
      {own,
       system,
       {beyondPaths, tooLong + ".dll", "plain.txt/x.dll", "*.dll",
        own + "helper.dll", tooLong + "/kernel32.dll",
        system + "kernel32.dll"}},
      {file,
       system,
       {beyondPaths, tooLong + ".dll", "plain.txt/x.dll", "*.dll", "HELPER.DLL",
        tooLong + "/kernel32.dll", system + "kernel32.dll"}},
      // A folder text that runs through a file.
      {file + "/sub",
       system,
       {beyondPaths, tooLong + ".dll", "plain.txt/x.dll", "*.dll", "HELPER.DLL",
        tooLong + "/kernel32.dll", system + "kernel32.dll"}},
      {dir.path() + "missing",
       own,
       {beyondPaths, tooLong + ".dll", "plain.txt/x.dll", "*.dll",
        own + "helper.dll", tooLong + "/kernel32.dll", "kernel32.dll"}},
  };
  for (const Case& c : cases) {
    NameList list = ListOf(entries);
    bool all = true;
    EXPECT_NO_THROW(all = ResolveDependencies(c.own, c.system, list, 1))
        << c.own;
    EXPECT_FALSE(all) << c.own;
    EXPECT_EQ(Entries(list), c.resolved) << c.own;
  }

  // A part of one name that may not be searched: that name alone stays bare.
  dir.MakeDir("app/locked");
  dir.Write("app/locked/inner.dll", "x");
  ASSERT_EQ(chmod((own + "locked").c_str(), 0), 0);
  std::optional<bool> bare = testing::RunUnprivileged([&] {
    NameList list = ListOf({"locked/inner.dll", "helper.dll"});
    try {
      bool all = ResolveDependencies(own, system, list, 1);
      return !all &&
             Entries(list) == Names{"locked/inner.dll", own + "helper.dll"};
    } catch (const std::system_error&) {
      return false;
    }
  });
  ASSERT_EQ(chmod((own + "locked").c_str(), 0700), 0);
  if (!bare) GTEST_SKIP() << "cannot drop privileges here";
  EXPECT_TRUE(*bare);
}

TEST(ResolveDependenciesTest, ListsNothingForAFolderTextOfAnotherPlatform) {
  TempDir dir;
  std::string own = dir.MakeDir("app");
  dir.Write("app/Helper.dll", "x");
  NameList list = ListOf({"helper.dll", "kernel32.dll"});
  bool all = false;
  {
    ReportedFolderSize size(0);
    all = ResolveDependencies(own, "C:\\Windows\\System\\", list, 1);
  }
  EXPECT_FALSE(all);
  // The folders above it are looked at for a Windows tree, but below the
  // test's folder only the file's folder is listed, once.
  EXPECT_EQ(std::count_if(listedFolders.begin(), listedFolders.end(),
                          [&](const std::string& folder) {
                            return folder.starts_with(dir.path()) &&
                                   folder != dir.path();
                          }),
            1);
  EXPECT_EQ(std::count(listedFolders.begin(), listedFolders.end(), own), 1);
  EXPECT_EQ(Entries(list), (Names{own + "Helper.dll", "kernel32.dll"}));
}

// A pump that throws stops resolution while a folder is listed and between
// names; its error reaches the caller untouched.
TEST(ResolveDependenciesTest, AnErrorOfThePumpStopsEveryPhase) {
  TempDir dir;
  std::string own = dir.MakeDir("app");
  std::string system = dir.MakeDir("sys");
  constexpr std::int64_t kEntries = 3 * kWalkPumpInterval;
  for (std::int64_t i = 0; i < kEntries; ++i) {
    dir.Write("app/other" + std::to_string(i), "");
  }
  dir.Write("app/Wanted.dll", "x");
  Names names;
  for (int i = 0; i < 50; ++i) {
    names.push_back("m" + std::to_string(i) + ".dll");
    dir.Write("sys/" + names.back(), "x");
  }

  {
    // Listing the own folder for "wanted.dll" runs the pump three times, then
    // once after the name.
    ReportedFolderSize size(0);
    PumpGuard pump;
    NameList list = ListOf({"wanted.dll"});
    EXPECT_TRUE(ResolveDependencies(own, system, list, 1));
    EXPECT_EQ(pump.runs(), 3 + 1);
    EXPECT_EQ(Entries(list), Names{own + "Wanted.dll"});
  }
  // A small own folder, listed without a pump run, for the names.
  std::string small = dir.MakeDir("small");
  struct Case {
    const char* phase;
    std::string own;
    Names entries;
    int stopAt;  // the pump's run that throws
    Names left;
    std::int64_t folderBytes = 0;  // as the folders report their size
  };
  Names fiveResolved;
  for (int i = 0; i < 50; ++i) {
    fiveResolved.push_back(i < 5 ? system + names[static_cast<std::size_t>(i)]
                                 : names[static_cast<std::size_t>(i)]);
  }
  // Enough names that gathering those still wanted, before the first
  // listing, runs the pump: the first name is not resolved yet.
  Names many = names;
  for (std::int64_t i = 0; i < kWalkPumpInterval; ++i) {
    many.push_back("absent" + std::to_string(i) + ".dll");
  }
  const Case cases[] = {
      {"gathering the wanted names", small, many, 1, many},
      {"listing", own, {"wanted.dll"}, 1, {"wanted.dll"}},
      {"listing, later", own, {"wanted.dll"}, 3, {"wanted.dll"}},
      {"between names", small, names, 5, fiveResolved},
      // 2^16 cases to look up, the pump run every 4096 of them.
      {"looking up other cases",
       own,
       {"abcdefghijklmnop.dll"},
       2,
       {"abcdefghijklmnop.dll"},
       ReportedFolderSize::kHuge},
  };
  for (const Case& c : cases) {
    testing::Watchdog watchdog("resolution", std::chrono::seconds(60));
    ReportedFolderSize size(c.folderBytes);
    PumpGuard pump([&](int run) {
      if (run == c.stopAt) throw Stop{};
    });
    NameList list = ListOf(c.entries);
    EXPECT_THROW(ResolveDependencies(c.own, system, list, 1), Stop) << c.phase;
    EXPECT_EQ(pump.runs(), c.stopAt) << c.phase;
    EXPECT_EQ(Entries(list), c.left) << c.phase;
  }
}

// Each pump run during resolution sees how many of the names from the first
// index on are settled, so a window can show resolution as its own phase.
TEST(ResolveDependenciesTest, ProgressCountsTheNamesSettled) {
  TempDir dir;
  const std::string own = dir.MakeDir("own");
  dir.Write("own/b.dll", "MZ");
  NameList list = ListOf({"before.dll", "a.dll", "b.dll", "c.dll"});
  // What the scan before it left.
  platform::Progress scanned;
  scanned.bytesRead = scanned.bytesTotal = 100;
  platform::SetProgress(scanned);
  std::vector<std::int64_t> done;
  std::vector<std::int64_t> totals;
  PumpGuard pump([&](int) {
    const platform::Progress& now = platform::CurrentProgress();
    if (done.empty() || done.back() != now.modulesDone) {
      done.push_back(now.modulesDone);
    }
    totals.push_back(now.modulesTotal);
  });
  ResolveDependencies(own, dir.path() + "none/", list, 2);
  // The listing for the names in another case may run the pump before the
  // first is settled.
  if (!done.empty() && done.front() == 0) done.erase(done.begin());
  EXPECT_EQ(done, (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(totals, std::vector<std::int64_t>(totals.size(), 3));
  EXPECT_EQ(Entries(list),
            (Names{"before.dll", "a.dll", own + "b.dll", "c.dll"}));
}

TEST(ResolveDependenciesTest, ErrorsOfTheExistenceTestsReachTheCaller) {
  TempDir dir;
  std::string locked = dir.MakeDir("locked");
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  std::optional<bool> threw = testing::RunUnprivileged([&] {
    NameList list = ListOf({"a.dll"});
    try {
      ResolveDependencies(locked, dir.path(), list, 1);
    } catch (const std::system_error&) {
      return Entries(list) == Names{"a.dll"};
    }
    return false;
  });
  if (!threw) GTEST_SKIP() << "cannot drop privileges here";
  EXPECT_TRUE(*threw);

  NameList unbounded;
  ClearList(unbounded);
  EXPECT_THROW(ResolveDependencies(dir.path(), dir.path(), unbounded, 1),
               std::out_of_range);
}

}  // namespace
}  // namespace calvaro
