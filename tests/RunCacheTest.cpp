// SPDX-License-Identifier: MIT

// A run's cache of folder listings and Windows trees: the answers of
// resolution with it are those without it, folders changing between files.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "routines/Calvaro.h"
#include "routines/RunCache.h"
#include "tests/TestSupport.h"

namespace calvaro {
namespace {

using testing::TempDir;
using namespace std::chrono_literals;

// Long enough past any tick of the file systems tests run on.
constexpr auto kSettle = 50ms;

struct Answer {
  std::vector<std::string> names;
  std::vector<ModuleState> states;
  WindowsTreeKind kind = WindowsTreeKind::kNone;
  std::vector<std::string> systemFolders;

  friend bool operator==(const Answer&, const Answer&) = default;
};

Answer Resolved(const std::string& path, const std::vector<std::string>& names,
                RunCache* cache) {
  NameList list;
  for (const std::string& name : names) AddToList(list, name, false);
  Resolution resolution;
  ResolveFileModules(path, kSystemFolderText, list, 1, resolution, {}, cache);
  Answer answer;
  for (ListIndex i = 1; i <= UpperBound(list); ++i) {
    answer.names.emplace_back(ListItem(list, i));
  }
  for (const ModuleStatus& status : resolution.modules) {
    answer.states.push_back(status.state);
  }
  answer.kind = resolution.tree.kind;
  answer.systemFolders = resolution.tree.systemFolders;
  return answer;
}

class RunCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("HOME", home_.path().c_str(), 1);
    unsetenv("WINEPREFIX");
  }
  TempDir dir_;
  TempDir home_;
};

// Each step changes the folders, then every file of a batch is resolved
// with the run's cache, at once (what changed just now is listed anew) and
// once the change has settled (kept, then given again): each time as a file
// resolved alone.
TEST_F(RunCacheTest, ResolvesAsWithoutItWhileFoldersChange) {
  // Mixed-case names not there in any of their first three forms make the
  // own folder be listed; sys.dll is for a Windows tree to come.
  const std::vector<std::string> names = {"Helper.DLL", "gone.dll", "sys.dll",
                                          "kernel32.dll"};
  std::vector<std::string> files;
  for (int i = 0; i < 4; ++i) {
    files.push_back(dir_.Write("app/p" + std::to_string(i) + ".txt", "x"));
  }
  dir_.Write("app/hELPER.dll", "MZ");
  dir_.Write("app/gone.dll", "MZ");
  const std::string app = dir_.path() + "app/";
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"as made", [] {}},
      {"a module renamed into another case",
       [&] {
         std::filesystem::rename(app + "hELPER.dll", app + "HeLpEr.dll");
       }},
      {"a module removed", [&] { std::filesystem::remove(app + "gone.dll"); }},
      {"a Windows tree made above the folder",
       [&] {
         dir_.Write("Windows/System32/sys.dll", "MZ");
         dir_.Write("Windows/System32/KERNEL32.dll", "MZ");
       }},
      {"a system module removed",
       [&] {
         std::filesystem::remove(dir_.path() + "Windows/System32/sys.dll");
       }},
      {"the module back in the own folder",
       [&] { dir_.Write("app/gone.dll", "MZ"); }},
  };
  RunCache cache(RunCache::kDefaultBytes, kSettle);
  std::this_thread::sleep_for(2 * kSettle);
  for (const auto& [step, change] : steps) {
    change();
    for (const char* when : {"at once", "settled"}) {
      if (std::string(when) == "settled") {
        std::this_thread::sleep_for(2 * kSettle);
      }
      for (const std::string& file : files) {
        const Answer alone = Resolved(file, names, nullptr);
        EXPECT_EQ(Resolved(file, names, &cache), alone)
            << step << ", " << when << ": " << file;
      }
    }
  }
  const RunCache::Stats stats = cache.stats();
  // The listings and trees were kept, given again and let go as they
  // changed.
  EXPECT_GT(stats.kept, 0);
  EXPECT_GT(stats.hits, stats.misses);
  EXPECT_GT(stats.stale, 0);
  EXPECT_GT(stats.refused, 0);
}

TEST_F(RunCacheTest, KeepsNothingThatChangedWithinTheSettlingTime) {
  const std::string file = dir_.Write("app/p.txt", "x");
  dir_.Write("app/hELPER.dll", "MZ");
  RunCache cache;  // two seconds: the folder was made just now
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Resolved(file, {"Helper.DLL"}, &cache),
              Resolved(file, {"Helper.DLL"}, nullptr));
  }
  // The folder's listing was read for each file, never kept.
  EXPECT_EQ(cache.Find(ListingKey(dir_.path() + "app/")), nullptr);
}

TEST_F(RunCacheTest, StaysWithinItsBudgetLettingGoTheLeastRecentlyUsed) {
  RunCache cache(8192, kSettle);
  auto fact = std::make_shared<int>(1);
  const auto now = RunCache::Clock::now();
  EXPECT_FALSE(cache.Fits(2049));
  cache.Keep("too large", {}, fact, 2048, now);
  EXPECT_EQ(cache.Find("too large"), nullptr);
  for (const char* key : {"a", "b", "c", "d", "e"}) {
    cache.Keep(key, {}, fact, 1400, now);
  }
  EXPECT_NE(cache.Find("a"), nullptr);  // used: now the most recent
  cache.Keep("f", {}, fact, 1400, now);
  EXPECT_NE(cache.Find("a"), nullptr);
  EXPECT_EQ(cache.Find("b"), nullptr);
  EXPECT_NE(cache.Find("f"), nullptr);
  EXPECT_LE(cache.stats().bytes, 8192u);
}

}  // namespace
}  // namespace calvaro
