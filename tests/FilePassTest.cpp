// SPDX-License-Identifier: MIT

// The one pass of the file command and the parallel scans: the same results
// as the plain transcription of the rules, whatever the number of threads.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "platform/Syscalls.h"
#include "routines/Calvaro.h"
#include "routines/FilePass.h"
#include "routines/TestKnobs.h"
#include "routines/Threads.h"
#include "routines/WindowReader.h"
#include "tests/FaultInjection.h"
#include "tests/ReferenceScanners.h"
#include "tests/ScanSupport.h"
#include "tests/TestSupport.h"

namespace calvaro {
namespace {

using testing::CountOpenFds;
using testing::Entries;
using testing::PassThreadsGuard;
using testing::PumpGuard;
using testing::TempDir;
using Names = std::vector<std::string>;
using Texts = std::vector<std::string>;
using namespace std::string_literals;

constexpr std::int64_t kStride = kReadStride;
constexpr auto kWindow = static_cast<std::int64_t>(kReadWindow);
// Runs of the parallel scans are whole blocks: a run starts at a block's
// first window.
constexpr std::int64_t kBlock = detail::kWindowsPerBlock * kStride;
constexpr std::int64_t kRun = detail::kBlocksPerRun * kBlock;
// Files longer than this are spread over the workers.
constexpr std::int64_t kParallel = detail::kSingleThreadBlocks * kBlock;

std::vector<int> AllSelectors() {
  std::vector<int> all;
  for (int s = 0; s < kVersionSelectors; ++s) all.push_back(s);
  return all;
}

// Thread counts the tests compare: one, a few that split a file of a few
// blocks unevenly, and the default.
constexpr int kThreadCounts[] = {1, 2, 3, 0};

// What the plain transcription gives for the file command: the dependency
// scan, then each selector's own search.
struct Expected {
  bool readToEnd;
  Names names;
  Texts versions;
};
Expected Reference(const std::string& path, const std::vector<int>& selectors) {
  Expected expected;
  NameList list;
  expected.readToEnd = calvaro::reference::GetDependencies(path, list);
  expected.names = Entries(list);
  for (int selector : selectors) {
    expected.versions.push_back(
        calvaro::reference::GetVersionString(path, selector));
  }
  return expected;
}

// A version entry with its value, whole or cut, and keys alike but not equal.
std::string VersionEntry(std::mt19937& rng) {
  const char* keys[] = {"ProductName",    "CompanyName",      "FileVersion",
                        "ProductVersion", "LegalCopyright",   "FileDescription",
                        "Comments",       "OriginalFilename", "InternalName",
                        "ProductNam"};
  std::string bytes = WidenText(keys[rng() % std::size(keys)]);
  bytes.append(2 + rng() % 3, '\0');
  std::string value = "v" + std::to_string(rng() % 1000) + "." +
                      std::to_string(rng() % 100) + ".x";
  bytes += WidenText(value);
  if (rng() % 4 != 0) bytes += "\0\0"s;
  return bytes;
}

std::string ModuleName(std::mt19937& rng) {
  const char* stems[] = {"kernel32", "MSVCRT", "Mfc42.Loc", "a", "x_y-z"};
  const char* extensions[] = {".dll", ".DLL", ".Ocx", ".ocx", ".dl"};
  std::string name =
      std::string(1, " \\:A\0"s[rng() % 5]) + stems[rng() % std::size(stems)] +
      std::to_string(rng() % 200) + extensions[rng() % std::size(extensions)];
  for (char& c : name) {
    if (rng() % 3 == 0 && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return name;
}

// Mixed bytes with module names and version entries, and both of them placed
// to end a few bytes around every window's start and end, so they also lie
// across every block and run edge (runs are whole blocks).
std::string GeneratedFile(std::mt19937& rng, std::int64_t length,
                          bool versions) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(length));
  while (bytes.size() < static_cast<std::size_t>(length)) {
    std::size_t run = 1 + rng() % 4000;
    switch (rng() % 5) {
      case 0:
        for (std::size_t i = 0; i < run; ++i) bytes += char(rng());
        break;
      case 1:
        bytes.append(run, '\0');
        break;
      case 2:  // names' characters, dots and all, then an extension
        for (std::size_t i = 0; i < run; ++i) bytes += "aB.c-_9"[rng() % 7];
        bytes += rng() % 2 == 0 ? ".dll" : ".OCX";
        break;
      case 3:
        if (versions) bytes += VersionEntry(rng);
        break;
      default:
        for (int i = 0; i < 10; ++i) bytes += ModuleName(rng);
        break;
    }
  }
  bytes.resize(static_cast<std::size_t>(length));
  for (std::int64_t start = 0; start < length; start += kStride) {
    for (std::int64_t edge : {start, start + kWindow}) {
      std::string placed =
          versions && rng() % 3 == 0 ? VersionEntry(rng) : ModuleName(rng);
      // Ending before the edge, or after it with a few name characters
      // and the extension past it.
      std::int64_t end = edge + static_cast<std::int64_t>(rng() % 17) - 4;
      std::int64_t at = end - static_cast<std::int64_t>(placed.size());
      if (at < 0 || end > length) continue;
      bytes.replace(static_cast<std::size_t>(at), placed.size(), placed);
    }
  }
  return bytes;
}

// A pass takes milliseconds, even under a sanitizer: one that does not end
// fails the run within seconds rather than stalling it.
constexpr std::chrono::seconds kPassLimit{10};

struct Observed {
  FileScan scan;
  Names names;
  int pumps;
};
Observed Scan(const std::string& path, const std::vector<int>& selectors) {
  testing::Watchdog watchdog("a file pass over " + path, kPassLimit);
  PumpGuard pump;
  NameList list;
  Observed seen{ScanFile(path, list, selectors), {}, 0};
  seen.names = Entries(list);
  seen.pumps = pump.runs();
  return seen;
}

// Sets how far the workers may run ahead and how they skip names, for one
// scan.
class AheadGuard {
 public:
  AheadGuard(int lookahead, std::size_t budget, bool eager) {
    detail::SetPassLookahead(lookahead);
    detail::SetPassNameBudget(budget);
    detail::SetPassEagerSnapshots(eager);
  }
  ~AheadGuard() {
    detail::SetPassLookahead(0);
    detail::SetPassNameBudget(0);
    detail::SetPassEagerSnapshots(false);
  }
  AheadGuard(const AheadGuard&) = delete;
  AheadGuard& operator=(const AheadGuard&) = delete;
};

// Sets the short runs a pool starts with and the new names per window that
// make a run rich in names, for one scan.
class RunsGuard {
 public:
  RunsGuard(std::int64_t shortRuns, std::int64_t richNames) {
    detail::SetPassShortRuns(shortRuns);
    detail::SetPassRichNames(richNames);
  }
  ~RunsGuard() {
    detail::SetPassShortRuns(-1);
    detail::SetPassRichNames(-1);
  }
  RunsGuard(const RunsGuard&) = delete;
  RunsGuard& operator=(const RunsGuard&) = delete;
};

TEST(FilePassTest, EveryThreadCountGivesWhatTheRulesGive) {
  // Lengths from one window to several runs, ending on and off their edges.
  const std::int64_t lengths[] = {kWindow, kParallel + 2 * kRun,
                                  kParallel + 2 * kRun + kStride / 2 + 1,
                                  kParallel + 5 * kRun + 3 * kBlock + 77};
  const auto& nine = testing::kCommandSelectors;
  TempDir dir;
  std::mt19937 rng(1234);
  std::vector<std::pair<std::string, Expected>> files;
  for (std::int64_t length : lengths) {
    for (bool versions : {true, false}) {
      std::string name = "gen" + std::to_string(files.size()) + ".bin";
      std::string path = dir.Write(name, GeneratedFile(rng, length, versions));
      files.emplace_back(path, Reference(path, AllSelectors()));
    }
  }
  testing::ForEachFilterLoop([&] {
    for (const auto& [path, expected] : files) {
      ASSERT_TRUE(expected.readToEnd);
      EXPECT_GT(expected.names.size(), 5u);
      int pumps = -1;
      // Each thread count also with a budget of one byte and the merged names
      // republished after every run.
      for (auto [threads, held] : {std::pair{1, false},
                                   {2, false},
                                   {2, true},
                                   {3, false},
                                   {3, true},
                                   {0, false},
                                   {0, true}}) {
        PassThreadsGuard guard(threads);
        AheadGuard ahead(0, held ? 1 : 0, held);
        const std::string where = path + " threads " + std::to_string(threads) +
                                  " held " + std::to_string(held);
        testing::Watchdog watchdog(where, 5 * kPassLimit);
        Observed seen = Scan(path, AllSelectors());
        EXPECT_TRUE(seen.scan.readToEnd) << where;
        EXPECT_FALSE(seen.scan.error) << where;
        ASSERT_EQ(seen.names, expected.names) << where;
        EXPECT_EQ(seen.scan.versions, expected.versions) << where;
        if (pumps < 0) pumps = seen.pumps;
        EXPECT_EQ(seen.pumps, pumps) << where;

        // The two routines on their own, built on the same pass.
        NameList list;
        EXPECT_TRUE(GetDependencies(path, list)) << where;
        EXPECT_EQ(Entries(list), expected.names) << where;
        EXPECT_EQ(GetVersionStrings(path, AllSelectors()), expected.versions)
            << where;
        Texts subset = GetVersionStrings(path, nine);
        for (std::size_t i = 0; i < nine.size(); ++i) {
          EXPECT_EQ(subset[i], expected.versions[std::size_t(nine[i])])
              << where << " selector " << nine[i];
        }
      }
    }
  });
}

TEST(FilePassTest, AReadErrorGivesTheSameResultsWhateverTheThreads) {
  TempDir dir;
  std::mt19937 rng(77);
  const std::int64_t length = 6 * kRun + 1000;
  std::string path = dir.Write("bad.bin", GeneratedFile(rng, length, true));
  // In the first run, at a run's first byte, inside a window's overlap after
  // a block edge and after a run edge, and in the last window.
  const std::int64_t bad[] = {7 * kStride + 1234, 2 * kRun,
                              3 * kRun + kBlock + kWindow - 3,
                              4 * kRun + kWindow - 3, length - 10};
  for (std::int64_t offset : bad) {
    testing::BadSectorGuard sector(offset);
    const Expected expected = Reference(path, AllSelectors());
    EXPECT_FALSE(expected.readToEnd);
    int pumps = -1;
    for (int threads : kThreadCounts) {
      PassThreadsGuard guard(threads);
      const std::string where = "bad at " + std::to_string(offset) +
                                " threads " + std::to_string(threads);
      testing::Watchdog watchdog(where, 5 * kPassLimit);
      int fds = CountOpenFds();
      Observed seen = Scan(path, AllSelectors());
      EXPECT_FALSE(seen.scan.readToEnd) << where;
      EXPECT_EQ(seen.scan.error, std::errc::io_error) << where;
      ASSERT_EQ(seen.names, expected.names) << where;
      EXPECT_EQ(seen.scan.versions, expected.versions) << where;
      if (pumps < 0) pumps = seen.pumps;
      EXPECT_EQ(seen.pumps, pumps) << where;
      NameList list;
      EXPECT_FALSE(GetDependencies(path, list)) << where;
      EXPECT_EQ(Entries(list), expected.names) << where;
      EXPECT_EQ(GetVersionStrings(path, AllSelectors()), expected.versions)
          << where;
      EXPECT_EQ(CountOpenFds(), fds) << where;
    }
  }
}

// Workers run ahead of the caller by a few runs at most, taking the slots of
// runs it has passed, and while the runs not merged hold more names than the
// budget only the run the caller waits for goes on: a file of more runs than
// the workers' slots, workers held to one and two runs ahead, a budget of one
// byte, and the merged names republished after every run, so that workers
// skip names met in earlier runs in another case.
TEST(FilePassTest, RunsBeyondTheWorkersSlotsGiveTheSameResults) {
  TempDir dir;
  std::mt19937 rng(31);
  const std::int64_t length = 10 * kRun + 100;
  std::string path = dir.Write("long.bin", GeneratedFile(rng, length, true));
  NameList plain;
  ASSERT_TRUE(calvaro::reference::GetDependencies(path, plain));
  for (std::int64_t bad : {std::int64_t{-1}, 9 * kRun + 5}) {
    std::optional<testing::BadSectorGuard> sector;
    if (bad >= 0) sector.emplace(bad);
    Observed single;
    const struct {
      int threads;
      int lookahead;
      std::size_t budget;
      bool eager;
    } cases[] = {{1, 0, 0, false}, {2, 0, 0, false}, {0, 0, 0, false},
                 {3, 1, 0, false}, {2, 2, 0, false}, {3, 0, 1, false},
                 {0, 0, 1, true},  {3, 2, 0, true},  {2, 0, 1, true}};
    for (const auto& c : cases) {
      PassThreadsGuard guard(c.threads);
      const std::string where = "bad " + std::to_string(bad) + " threads " +
                                std::to_string(c.threads) + " ahead " +
                                std::to_string(c.lookahead) + " budget " +
                                std::to_string(c.budget) + " eager " +
                                std::to_string(c.eager);
      Observed seen;
      {
        AheadGuard ahead(c.lookahead, c.budget, c.eager);
        seen = Scan(path, AllSelectors());
      }
      if (c.threads == 1) single = seen;
      EXPECT_EQ(seen.scan.readToEnd, bad < 0) << where;
      EXPECT_EQ(seen.scan.error, single.scan.error) << where;
      ASSERT_EQ(seen.names, single.names) << where;
      EXPECT_EQ(seen.scan.versions, single.scan.versions) << where;
      EXPECT_EQ(seen.pumps, single.pumps) << where;
    }
    if (bad < 0) {
      EXPECT_EQ(single.names, Entries(plain));
    }
  }
}

// Runs rich in new names are scanned by the caller alone, which hands the
// file back to workers after a stretch of blocks that bring few: a file of
// distinct names, then random bytes, then names again and random bytes, with
// version entries in each part; also with a read error in the second part of
// names, met on the caller's thread alone.
TEST(FilePassTest, NameRichStretchesScannedAloneGiveTheSameResults) {
  TempDir dir;
  std::mt19937 rng(5);
  std::string bytes;
  int named = 0;
  auto names = [&](std::int64_t blocks) {
    const std::size_t end =
        bytes.size() + static_cast<std::size_t>(blocks * kBlock);
    while (bytes.size() < end) {
      ++named;
      // Long names, some 150 a window, that differ from their first bytes:
      // the plain transcription's search through its list stays quick.
      bytes += std::to_string(named) + std::string(180, 'm') +
               (named % 3 == 0 ? ".OCX" : ".dll") + '\0';
      if (named % 5000 == 0) bytes += VersionEntry(rng);
    }
    bytes.resize(end);
  };
  auto random = [&](std::int64_t blocks) {
    const std::size_t end =
        bytes.size() + static_cast<std::size_t>(blocks * kBlock);
    while (bytes.size() < end) {
      for (int i = 0; i < 50000; ++i) bytes += char(rng());
      bytes += VersionEntry(rng) + ModuleName(rng);
    }
    bytes.resize(end);
  };
  // Enough random blocks after each part of names for workers to be worth
  // starting again.
  names(2);
  random(detail::kSingleThreadBlocks + 2);
  const auto secondNames = static_cast<std::int64_t>(bytes.size());
  names(2);
  random(detail::kSingleThreadBlocks + 4);
  std::string path = dir.Write("rich.bin", bytes);
  for (std::int64_t bad : {std::int64_t{-1}, secondNames + kBlock / 2}) {
    std::optional<testing::BadSectorGuard> sector;
    if (bad >= 0) sector.emplace(bad);
    const std::vector<int> nine(std::begin(testing::kCommandSelectors),
                                std::end(testing::kCommandSelectors));
    const Expected expected = Reference(path, nine);
    ASSERT_EQ(expected.readToEnd, bad < 0);
    int pumps = -1;
    for (int threads : kThreadCounts) {
      for (std::int64_t shortRuns : {-1, 1}) {
        PassThreadsGuard guard(threads);
        RunsGuard runs(shortRuns, 16);
        const std::string where = "bad " + std::to_string(bad) + " threads " +
                                  std::to_string(threads) + " short runs " +
                                  std::to_string(shortRuns);
        Observed seen = Scan(path, nine);
        EXPECT_EQ(seen.scan.readToEnd, bad < 0) << where;
        ASSERT_EQ(seen.names, expected.names) << where;
        EXPECT_EQ(seen.scan.versions, expected.versions) << where;
        if (pumps < 0) pumps = seen.pumps;
        EXPECT_EQ(seen.pumps, pumps) << where;
        if (threads == 1 || bad >= 0) continue;
        // The caller alone through the first names, workers for the random
        // bytes, the caller alone again for the second names, then workers.
        const detail::PassStats stats = detail::LastPassStats();
        EXPECT_EQ(stats.pools, 2) << where;
        EXPECT_EQ(stats.stretchesAlone, 2) << where;
      }
    }
  }
}

// Writes a file of length bytes that is all holes but for the pieces given,
// each at its offset; returns its path.
using Pieces = std::vector<std::pair<std::int64_t, std::string>>;
std::string WriteSparse(const TempDir& dir, const std::string& name,
                        std::int64_t length, const Pieces& pieces) {
  const std::string path = dir.path() + name;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(fd, 0) << path;
  EXPECT_EQ(::ftruncate(fd, length), 0) << path;
  for (const auto& [at, bytes] : pieces) {
    EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at),
              static_cast<ssize_t>(bytes.size()))
        << path;
  }
  ::close(fd);
  return path;
}

// Whether the file system says the file has a hole before its end.
bool ReportsHoles(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  struct stat st {};
  const bool holes = fd >= 0 && ::fstat(fd, &st) == 0 &&
                     ::lseek(fd, 0, SEEK_HOLE) < st.st_size;
  if (fd >= 0) ::close(fd);
  return holes;
}

// Pages of data (a file system's blocks are at most this) with holes
// between them: a name on a page's first byte, just after a hole, and one
// ending on its last byte, just before the next; names and version entries
// across the window edges, block edges and overlaps within the pages.
Pieces DataPages(std::mt19937& rng, const std::vector<std::int64_t>& around) {
  constexpr std::int64_t kPage = 4096;
  Pieces pieces;
  for (std::int64_t edge : around) {
    const std::int64_t first = std::max<std::int64_t>(0, edge - 100) / kPage;
    const std::int64_t pages = 1 + static_cast<std::int64_t>(rng() % 2);
    std::string bytes = GeneratedFile(rng, pages * kPage, true);
    const std::string head = "Head" + std::to_string(edge) + ".dll";
    const std::string tail = std::to_string(edge) + "Tail.OCX";
    bytes.replace(0, head.size(), head);
    bytes.replace(bytes.size() - tail.size(), tail.size(), tail);
    const std::int64_t at = first * kPage;
    for (std::int64_t e = at / kStride * kStride; e < at + pages * kPage;
         e += kStride) {
      for (std::int64_t cut : {e, e + kWindow}) {
        const std::string placed = rng() % 2 == 0
                                       ? "cut" + std::to_string(cut) + ".Dll"
                                       : VersionEntry(rng);
        const std::int64_t from =
            cut - at - static_cast<std::int64_t>(placed.size()) / 2;
        if (from < 0 || from + static_cast<std::int64_t>(placed.size()) >
                            static_cast<std::int64_t>(bytes.size())) {
          continue;
        }
        bytes.replace(static_cast<std::size_t>(from), placed.size(), placed);
      }
    }
    if (!pieces.empty() &&
        pieces.back().first +
                static_cast<std::int64_t>(pieces.back().second.size()) >
            at) {
      continue;  // overlapping the one before
    }
    pieces.emplace_back(at, std::move(bytes));
  }
  return pieces;
}

// Blocks that lie in holes are not read and their windows are empty: the
// same names and texts as reading the zeros, at every thread count, with
// holes shorter and longer than the blocks a worker is given, next to window,
// block and overlap edges, at the file's end, and where the file system
// cannot tell holes from data.
TEST(FilePassTest, HolesGiveWhatTheirZerosGive) {
  TempDir dir;
  std::mt19937 rng(29);
  const std::int64_t longHole = (detail::kWorkerBlocks + 4) * kBlock;
  const std::int64_t overlap = kWindow - kStride;
  std::vector<std::string> paths;
  // Data at the start, a block edge, a window's end, an overlap's end, then
  // after a long hole at a window edge and the next block edge, and after
  // another just before a block edge; the file ends in a hole.
  const std::vector<std::int64_t> fixed = {0,
                                           kBlock,
                                           2 * kBlock + 3 * kStride + kWindow,
                                           3 * kBlock + overlap,
                                           3 * kBlock + longHole + 5 * kStride,
                                           4 * kBlock + longHole,
                                           5 * kBlock + 2 * longHole - 3};
  Pieces fixedPieces = DataPages(rng, fixed);
  // Data from a window's first byte on, after a hole, where a page and a
  // block start together: a name there belongs to the window before, which
  // reaches into the block's first 1000 bytes.
  constexpr std::int64_t kPagesMeet = 64 * kBlock;
  static_assert(kPagesMeet % 4096 == 0);
  fixedPieces.emplace_back(kPagesMeet,
                           "Edge.dll" + GeneratedFile(rng, 4096, true));
  paths.push_back(
      WriteSparse(dir, "fixed.bin", kPagesMeet + 2 * kBlock, fixedPieces));
  // Random edges and holes, the last piece at the file's end.
  for (int file = 0; file < 3; ++file) {
    std::vector<std::int64_t> edges;
    std::int64_t at = 0;
    for (int piece = 0; piece < 10; ++piece) {
      at += rng() % 3 == 0
                ? longHole + static_cast<std::int64_t>(rng() % 9) * kBlock
                : static_cast<std::int64_t>(rng() % 4) * kBlock;
      const std::int64_t windowEdge =
          static_cast<std::int64_t>(rng() % detail::kWindowsPerBlock) *
              kStride +
          (rng() % 2 == 0 ? 0 : kWindow);
      edges.push_back(at + windowEdge + static_cast<std::int64_t>(rng() % 64) -
                      32);
      at += kBlock;
    }
    Pieces pieces = DataPages(rng, edges);
    const auto& last = pieces.back();
    const std::int64_t length =
        last.first + static_cast<std::int64_t>(last.second.size());
    paths.push_back(WriteSparse(dir, "random" + std::to_string(file) + ".bin",
                                length, pieces));
  }
  const std::vector<int> nine(std::begin(testing::kCommandSelectors),
                              std::end(testing::kCommandSelectors));
  for (const std::string& path : paths) {
    const Expected expected = Reference(path, nine);
    ASSERT_TRUE(expected.readToEnd) << path;
    EXPECT_GT(expected.names.size(), 20u) << path;
    const bool holes = ReportsHoles(path);
    if (!holes) std::printf("no holes reported for %s\n", path.c_str());
    for (bool holesReported : {true, false}) {
      if (!holesReported) {
        // A file system that cannot say where its holes are.
        platform::Sys().lseek = [](int, off_t, int) -> off_t {
          errno = EINVAL;
          return -1;
        };
      }
      int pumps = -1;
      testing::ForEachFilterLoop([&] {
        for (int threads : kThreadCounts) {
          PassThreadsGuard guard(threads);
          const std::string where =
              path + " threads " + std::to_string(threads) +
              " holes reported " + std::to_string(holesReported);
          const std::int64_t skipped = detail::HoleBlocksSkipped();
          Observed seen = Scan(path, nine);
          EXPECT_TRUE(seen.scan.readToEnd) << where;
          ASSERT_EQ(seen.names, expected.names) << where;
          EXPECT_EQ(seen.scan.versions, expected.versions) << where;
          if (pumps < 0) pumps = seen.pumps;
          EXPECT_EQ(seen.pumps, pumps) << where;
          EXPECT_EQ(detail::HoleBlocksSkipped() > skipped,
                    holes && holesReported)
              << where;
          // The long holes are passed over by the caller alone.
          if (holes && holesReported && threads != 1) {
            EXPECT_GE(detail::LastPassStats().stretchesAlone, 2) << where;
          }
          NameList list;
          EXPECT_TRUE(GetDependencies(path, list)) << where;
          EXPECT_EQ(Entries(list), expected.names) << where;
          EXPECT_EQ(GetVersionStrings(path, nine), expected.versions) << where;
        }
      });
      platform::ResetSyscalls();
    }
  }
}

// A thread that works beside others, as a batch of files does, scans alone;
// its other passes, and other threads', start their workers as before.
TEST(FilePassTest, PassesAloneStartNoWorkers) {
  TempDir dir;
  std::mt19937 rng(8);
  std::string path =
      dir.Write("a.bin", GeneratedFile(rng, kParallel + 3 * kRun, true));
  PassThreadsGuard guard(3);
  const Observed spread = Scan(path, AllSelectors());
  EXPECT_EQ(detail::LastPassStats().pools, 1);
  {
    const detail::PassesAlone alone(true);
    const Observed seen = Scan(path, AllSelectors());
    EXPECT_EQ(detail::LastPassStats().pools, 0);
    EXPECT_EQ(seen.names, spread.names);
    EXPECT_EQ(seen.scan.versions, spread.scan.versions);
    EXPECT_EQ(seen.pumps, spread.pumps);
    std::thread other([&] { Scan(path, AllSelectors()); });
    other.join();
    EXPECT_EQ(detail::LastPassStats().pools, 1);
    const detail::PassesAlone notAlone(false);
    Scan(path, AllSelectors());
    EXPECT_EQ(detail::LastPassStats().pools, 1);
  }
  Scan(path, AllSelectors());
  EXPECT_EQ(detail::LastPassStats().pools, 1);
}

// Version texts alone stop at the window that gives the last one; later
// runs are not waited for, and a read error past that window is not met.
TEST(FilePassTest, VersionTextsStopWhereTheLastOneIsFound) {
  TempDir dir;
  const std::string company = WidenText("CompanyName") + std::string(4, '\0') +
                              WidenText("Prima") + "\0\0"s;
  const std::string comments = WidenText("Comments") + std::string(2, '\0') +
                               WidenText("Dopo") + "\0\0"s;
  std::string bytes(static_cast<std::size_t>(8 * kRun), '\0');
  bytes.replace(static_cast<std::size_t>(kRun + 100), company.size(), company);
  // Again later in other values: the earliest window's value wins.
  bytes.replace(static_cast<std::size_t>(2 * kRun + 100), comments.size(),
                comments);
  const std::string later = WidenText("CompanyName") + std::string(4, '\0') +
                            WidenText("Dopo") + "\0\0"s;
  bytes.replace(static_cast<std::size_t>(6 * kRun + 100), later.size(), later);
  std::string path = dir.Write("v.dll", bytes);
  const std::vector<int> selectors = {1, 12};
  // The first window that holds the Comments entry whole gives it: windows
  // before it each run the pump.
  const auto commentsEnd =
      2 * kRun + 100 + static_cast<std::int64_t>(comments.size());
  const std::int64_t lastWindow =
      (commentsEnd - kWindow + kStride - 1) / kStride;
  testing::BadSectorGuard sector(5 * kRun);
  for (int threads : kThreadCounts) {
    PassThreadsGuard guard(threads);
    PumpGuard pump;
    testing::Watchdog watchdog("version texts alone", kPassLimit);
    EXPECT_EQ(GetVersionStrings(path, selectors), (Texts{"Prima", "Dopo"}))
        << threads;
    EXPECT_EQ(pump.runs(), lastWindow) << threads;
  }
}

TEST(FilePassTest, ScanFileSaysWhyAFileCouldNotBeRead) {
  TempDir dir;
  std::string fifo = dir.path() + "pipe.dll";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  struct Case {
    std::string path;
    std::errc error;
  };
  const Case cases[] = {
      {dir.path() + "missing.exe", std::errc::no_such_file_or_directory},
      {dir.MakeDir("folder.exe"), std::errc::is_a_directory},
      {fifo, std::errc::invalid_argument},
  };
  for (const Case& c : cases) {
    int fds = CountOpenFds();
    NameList list;
    FileScan scan = ScanFile(c.path, list, AllSelectors());
    EXPECT_EQ(scan.error, c.error) << c.path;
    EXPECT_FALSE(scan.readToEnd) << c.path;
    EXPECT_EQ(scan.versions, Texts(kVersionSelectors)) << c.path;
    EXPECT_EQ(Entries(list), Names{}) << c.path;
    EXPECT_EQ(CountOpenFds(), fds) << c.path;
  }

  // A refused open, through the seam, so that it holds for root too.
  std::string file = dir.Write("tool.exe", " a.dll");
  {
    testing::FaultInjector fault(testing::Syscall::kOpen, 1, EACCES);
    NameList list;
    FileScan scan = ScanFile(file, list, AllSelectors());
    EXPECT_TRUE(fault.fired());
    EXPECT_EQ(scan.error, std::errc::permission_denied);
    EXPECT_FALSE(scan.readToEnd);
    EXPECT_EQ(Entries(list), Names{});
  }

  // Read to its end with nothing in it: no error.
  NameList list;
  FileScan scan = ScanFile(dir.Write("empty.exe", ""), list, AllSelectors());
  EXPECT_FALSE(scan.error);
  EXPECT_TRUE(scan.readToEnd);
  EXPECT_EQ(scan.versions, Texts(kVersionSelectors));
}

TEST(FilePassTest, ScanFileOfAFileItMayNotRead) {
  TempDir dir;
  std::string path = dir.Write("locked.exe", " a.dll");
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  std::optional<bool> refused = testing::RunUnprivileged([&] {
    NameList list;
    FileScan scan = ScanFile(path, list, AllSelectors());
    return scan.error == std::errc::permission_denied && !scan.readToEnd &&
           Entries(list).empty();
  });
  if (!refused) GTEST_SKIP() << "cannot drop privileges here";
  EXPECT_TRUE(*refused);
}

TEST(FilePassTest, ProgressIsSetOnTheCallersThreadBeforeEachPump) {
  TempDir dir;
  const std::int64_t length = 4 * kRun + 5000;
  std::string plain(std::size_t(length), 'x');
  // Also where workers that ran ahead hand the file over to the caller, at
  // a block of distinct names.
  std::string named = plain;
  std::string names;
  for (int i = 0; names.size() < std::size_t(kBlock); ++i) {
    names += "N" + std::to_string(i) + ".dll" + '\0';
  }
  named.replace(std::size_t(2 * kRun), names.size(), names);
  const std::thread::id caller = std::this_thread::get_id();
  for (const std::string& bytes : {plain, named})
    for (int threads : kThreadCounts) {
      std::string path = dir.Write("p.bin", bytes);
      PassThreadsGuard guard(threads);
      std::int64_t last = 0;
      bool ordered = true;
      bool onCaller = true;
      PumpGuard pump([&](int) {
        const platform::Progress& progress = platform::CurrentProgress();
        ordered = ordered && progress.bytesTotal == length &&
                  progress.bytesRead >= last && progress.bytesRead <= length;
        last = progress.bytesRead;
        onCaller = onCaller && std::this_thread::get_id() == caller;
      });
      NameList list;
      FileScan scan = ScanFile(path, list, AllSelectors());
      EXPECT_TRUE(scan.readToEnd) << threads;
      EXPECT_EQ(pump.runs(), calvaro::reference::LastWindow(length) + 1)
          << threads;
      EXPECT_TRUE(ordered) << threads;
      EXPECT_TRUE(onCaller) << threads;
      EXPECT_EQ(last, length) << threads;
    }
}

int Threads() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
    closedir(tasks);
  }
  return count;
}

// The threads once those joined are gone: a joined thread has ended, but the
// kernel may list it a moment longer. One still running never is.
int ThreadsSettledAt(int expected) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int count = Threads();
  while (count != expected && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    count = Threads();
  }
  return count;
}

struct Stop {};

// A pump that throws (Esc, the window closed) ends the scan: the workers stop
// and are gone when the call returns, and the list holds what the windows
// before the stop gave, as with one thread.
TEST(FilePassTest, APumpThatThrowsStopsTheWorkers) {
  TempDir dir;
  std::mt19937 rng(5);
  const std::int64_t length = 6 * kRun + 100;
  std::string path = dir.Write("s.bin", GeneratedFile(rng, length, true));
  const auto windows =
      static_cast<int>(calvaro::reference::LastWindow(length) + 1);
  {
    // A sanitizer may start a thread of its own with the first worker.
    PassThreadsGuard guard(2);
    RunsGuard fewNames(-1, std::int64_t{1} << 20);
    NameList warm;
    ScanFile(path, warm, AllSelectors());
  }
  const int before = Threads();
  for (int stopAt : {1, windows / 2, windows - 1}) {
    Names single;
    for (int threads : kThreadCounts) {
      PassThreadsGuard guard(threads);
      // Workers held by the budget stop too.
      AheadGuard ahead(0, threads == 2 ? 1 : 0, threads == 2);
      PumpGuard pump([stopAt](int runs) {
        if (runs == stopAt) throw Stop();
      });
      NameList list;
      EXPECT_THROW(ScanFile(path, list, AllSelectors()), Stop);
      EXPECT_EQ(ThreadsSettledAt(before), before) << threads;
      if (threads == 1) single = Entries(list);
      EXPECT_EQ(Entries(list), single) << "stop " << stopAt << " " << threads;
    }
  }
}

}  // namespace
}  // namespace calvaro
