// SPDX-License-Identifier: MIT

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "platform/Syscalls.h"
#include "routines/Calvaro.h"
#include "routines/TestKnobs.h"
#include "tests/TestSupport.h"

extern char** environ;

namespace calvaro {
namespace {

namespace fs = std::filesystem;
using testing::CountOpenFds;
using testing::RunUnprivileged;
using testing::TempDir;

void Link(const std::string& target, const std::string& link) {
  fs::create_symlink(target, link);
}

// Writes the file name under dir, making its folders first.
std::string Put(const TempDir& dir, const std::string& name,
                std::string_view bytes) {
  fs::create_directories(fs::path(dir.path() + name).parent_path());
  return dir.Write(name, bytes);
}

// top/ holds files of every kind the walk meets, sub-folders three levels
// deep, links of every kind and a library's chain of links; "outside" lies
// next to top.
//
// Sizes of the regular files: top's own 5 + 7 + 0 + 13 + 19 + 23 + 29 + 31, so
// 127 without sub-folders; sub1 100, sub2 1000 and 37 in its sub-folder
// "..cartella", sub3 3 + 11; 1278 in all. Links add nothing. Names that begin
// with ".." are names like any other: only "." and ".." themselves are not
// entries.
struct Fixture {
  TempDir dir;
  std::string top = dir.MakeDir("top");

  Fixture() {
    Put(dir, "outside", std::string(17, 'o'));
    Put(dir, "top/a.txt", "12345");
    Put(dir, "top/.hidden", "1234567");
    Put(dir, "top/..nascosto", std::string(31, 'n'));
    Put(dir, "top/empty", "");
    Put(dir, "top/caff\xc3\xa8.txt", std::string(13, 'c'));
    Put(dir, "top/star*", std::string(19, 's'));  // a wildcard, taken as is
    Put(dir, "top/\xff", std::string(23, 'x'));   // no UTF-8: bytes pass
    Put(dir, "top/libz.so.1.2", std::string(29, 'z'));
    Link("libz.so.1.2", top + "libz.so.1");
    Link("libz.so.1", top + "libz.so");
    Link("a.txt", top + "linkToFile");
    Link("../outside", top + "linkToOutside");
    Link("linkToOutside", top + "chainToOutside");
    Link("sub1", top + "linkToFolder");
    Link("missing", top + "dangling");
    Link("selfLoop", top + "selfLoop");
    EXPECT_EQ(mkfifo((top + "fifo").c_str(), 0644), 0);
    dir.MakeDir("top/emptyFolder");
    Put(dir, "top/sub1/b.bin", std::string(100, 'b'));
    Link("../libz.so", top + "sub1/libz.so");
    Put(dir, "top/sub1/sub2/c", std::string(1000, 'c'));
    Put(dir, "top/sub1/sub2/..cartella/g", std::string(37, 'g'));
    dir.MakeDir("top/sub1/sub2/sub3");
    Put(dir, "top/sub1/sub2/sub3/d", "123");
    Put(dir, "top/sub1/sub2/sub3/.e", std::string(11, 'e'));
    Link("../..", top + "sub1/sub2/sub3/up");  // a loop back to sub1
  }
};

// What `find -P folder [-maxdepth 1] EXPRESSION` prints, run without a shell;
// its exit status goes to status.
std::string FindOutput(const std::string& folder, bool includeSubfolders,
                       const std::vector<std::string>& expression,
                       int& status) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0)
    throw std::system_error(errno, std::generic_category());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  // Its complaints of unreadable folders and loops are expected.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args{"find", "-P", folder};
  if (!includeSubfolders) args.insert(args.end(), {"-maxdepth", "1"});
  args.insert(args.end(), expression.begin(), expression.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t child;
  int rc =
      posix_spawnp(&child, "find", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
    out.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipeFds[0]);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "find");
  int wait = 0;
  waitpid(child, &wait, 0);
  status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
  return out;
}

// The sum of `find -P folder [-maxdepth 1] -type f -printf '%s\n'`.
std::int64_t FindSum(const std::string& folder, bool includeSubfolders) {
  int status = -1;
  const std::string out = FindOutput(folder, includeSubfolders,
                                     {"-type", "f", "-printf", "%s\n"}, status);
  EXPECT_EQ(status, 0) << folder;
  std::int64_t sum = 0;
  for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos;
       at = end + 1) {
    sum += std::stoll(out.substr(at, end - at));
  }
  return sum;
}

// The lines of `find -P folder -mindepth 1 [-maxdepth 1] -type f | wc -l`
// and the same with -type d, one character each, whatever the names hold.
// find complains of unreadable folders and loops, and they are what is
// compared; its exit status is not.
FolderCounts FindCounts(const std::string& folder, bool includeSubfolders) {
  FolderCounts counts;
  int status = -1;
  for (auto [type, count] :
       {std::pair{"f", &counts.files}, std::pair{"d", &counts.folders}}) {
    *count = static_cast<std::int64_t>(
        FindOutput(folder, includeSubfolders,
                   {"-mindepth", "1", "-type", type, "-printf", "."}, status)
            .size());
  }
  return counts;
}

class GetFolderSizeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    platform::ResetSyscalls();
    platform::SetEventPump(nullptr);
    detail::SetWalkThreads(0);
  }
};

// Totals of the fixture's folders.
struct FixtureCase {
  const char* folder;  // under top
  bool includeSubfolders;
  std::int64_t total;
};
const FixtureCase kFixtureCases[] = {
    {"", false, 127},
    {"", true, 1278},
    {"sub1/", false, 100},
    {"sub1/", true, 1151},
    {"sub1/sub2/", false, 1000},
    {"sub1/sub2/", true, 1051},
    {"sub1/sub2/..cartella/", false, 37},
    {"sub1/sub2/sub3/", true, 14},
    {"emptyFolder/", true, 0},
    {"emptyFolder/", false, 0},
};

void ExpectFixtureTotals(const Fixture& f) {
  int fds = CountOpenFds();
  for (const FixtureCase& c : kFixtureCases) {
    for (bool useFindData : {false, true}) {
      std::string folder = f.top + c.folder;
      std::int64_t skipped = -1;
      EXPECT_EQ(
          GetFolderSize(folder, c.includeSubfolders, useFindData, &skipped),
          c.total)
          << folder << " " << c.includeSubfolders << " " << useFindData;
      // A dangling link and a link loop name nothing; nothing is unreadable.
      EXPECT_EQ(skipped, 0) << folder;
      // Without the trailing separator, and without the skipped count.
      folder.pop_back();
      EXPECT_EQ(GetFolderSize(folder, c.includeSubfolders, useFindData),
                c.total)
          << folder;
    }
  }
  EXPECT_EQ(CountOpenFds(), fds);
}

// A listing as some file systems give it: no entry kinds.
ssize_t KindlessGetdents(int fd, void* buffer, size_t size) {
  ssize_t n = ::getdents64(fd, buffer, size);
  for (ssize_t at = 0; at < n;) {
    auto* item = static_cast<char*>(buffer) + at;
    item[offsetof(dirent64, d_type)] = DT_UNKNOWN;
    unsigned short length;
    std::memcpy(&length, item + offsetof(dirent64, d_reclen), sizeof length);
    at += length;
  }
  return n;
}

TEST_F(GetFolderSizeTest, CountsEachRegularFileOnceAndNoLink) {
  Fixture f;
  ExpectFixtureTotals(f);
}

TEST_F(GetFolderSizeTest, TheSameWhenTheListingGivesNoEntryKinds) {
  Fixture f;
  platform::Sys().getdents64 = &KindlessGetdents;
  ExpectFixtureTotals(f);
}

TEST_F(GetFolderSizeTest, EqualsFindsSumOfRegularFiles) {
  Fixture f;
  for (const FixtureCase& c : kFixtureCases) {
    std::string folder = f.top + c.folder;
    EXPECT_EQ(GetFolderSize(folder, c.includeSubfolders, false),
              FindSum(folder, c.includeSubfolders))
        << folder << " " << c.includeSubfolders;
  }
}

// The counts of a walk, with -1 for what it left alone.
struct Walked {
  std::int64_t skipped = -1;
  FolderCounts counts{-1, -1, {"untouched"}};
};

Walked WalkWithCounts(const std::string& folder, bool includeSubfolders) {
  Walked walked;
  GetFolderSize(folder, includeSubfolders, false, &walked.skipped,
                &walked.counts);
  return walked;
}

// What a walk counted beside what find did, for a case that differs: the
// test runs as another user, whose expectations it can only report.
void SayWalk(bool includeSubfolders, int threads, const Walked& walked,
             const FolderCounts& expected) {
  std::fprintf(
      stderr,
      "subfolders %d threads %d: files %lld (find %lld), "
      "folders %lld (find %lld), skipped %lld, %zu named\n",
      includeSubfolders, threads, static_cast<long long>(walked.counts.files),
      static_cast<long long>(expected.files),
      static_cast<long long>(walked.counts.folders),
      static_cast<long long>(expected.folders),
      static_cast<long long>(walked.skipped), walked.counts.unreadable.size());
  for (const std::string& path : walked.counts.unreadable) {
    std::fprintf(stderr, "  %s\n", path.c_str());
  }
}

TEST_F(GetFolderSizeTest, CountsFilesAndFoldersAsFindDoes) {
  Fixture f;
  // Hidden files count; links to files and to folders, a dangling one, a
  // loop of links and a FIFO do not. top holds 8 regular files and 2
  // folders, 13 and 5 with its sub-folders.
  const FolderCounts own = FindCounts(f.top, false);
  const FolderCounts tree = FindCounts(f.top, true);
  EXPECT_EQ(own.files, 8);
  EXPECT_EQ(own.folders, 2);
  EXPECT_EQ(tree.files, 13);
  EXPECT_EQ(tree.folders, 5);
  for (bool kindless : {false, true}) {
    platform::ResetSyscalls();
    if (kindless) platform::Sys().getdents64 = &KindlessGetdents;
    for (const FixtureCase& c : kFixtureCases) {
      const std::string folder = f.top + c.folder;
      const FolderCounts expected = FindCounts(folder, c.includeSubfolders);
      for (int threads : {1, 2, 8}) {
        detail::SetWalkThreads(threads);
        const Walked walked = WalkWithCounts(folder, c.includeSubfolders);
        const std::string context = folder + " subfolders " +
                                    std::to_string(c.includeSubfolders) +
                                    " kindless " + std::to_string(kindless) +
                                    " threads " + std::to_string(threads);
        EXPECT_EQ(walked.counts.files, expected.files) << context;
        EXPECT_EQ(walked.counts.folders, expected.folders) << context;
        EXPECT_EQ(walked.skipped, 0) << context;
        EXPECT_TRUE(walked.counts.unreadable.empty()) << context;
      }
    }
  }
}

TEST_F(GetFolderSizeTest, UnreadableSubfoldersCountAsFindCountsThem) {
  // ok/f and .hidden; half/ can be listed but not searched, so the size of
  // its a and its inner/ cannot be had (find counts a by its listing and
  // leaves inner out, as it cannot query it); l0/ to l6/ cannot be opened at
  // all (find counts them, not what they hold). Nine unreadable entries, of
  // which the first five in byte order are named.
  TempDir dir;
  Put(dir, "ok/f", "1234");
  Put(dir, ".hidden", "1");
  Put(dir, "half/a", "22");
  Put(dir, "half/inner/c", "333");
  ASSERT_EQ(chmod((dir.path() + "half").c_str(), 0444), 0);
  for (int i = 6; i >= 0; --i) {
    const std::string locked = "l" + std::to_string(i);
    Put(dir, locked + "/x", "4444");
    ASSERT_EQ(chmod((dir.path() + locked).c_str(), 0000), 0);
  }
  const std::vector<std::string> named = {
      dir.path() + "half/a", dir.path() + "half/inner/", dir.path() + "l0/",
      dir.path() + "l1/",    dir.path() + "l2/",
  };
  std::optional<bool> passed = RunUnprivileged([&] {
    bool right = true;
    for (bool includeSubfolders : {false, true}) {
      const FolderCounts expected = FindCounts(dir.path(), includeSubfolders);
      for (int threads : {1, 2, 8}) {
        detail::SetWalkThreads(threads);
        const Walked walked = WalkWithCounts(dir.path(), includeSubfolders);
        const bool same =
            walked.counts.files == expected.files &&
            walked.counts.folders == expected.folders &&
            walked.skipped == (includeSubfolders ? 9 : 0) &&
            walked.counts.unreadable ==
                (includeSubfolders ? named : std::vector<std::string>{});
        if (!same) SayWalk(includeSubfolders, threads, walked, expected);
        right = right && same;
      }
    }
    // What find counts here, as this user: 3 files and 9 folders.
    const FolderCounts tree = FindCounts(dir.path(), true);
    return right && tree.files == 3 && tree.folders == 9;
  });
  if (!passed) GTEST_SKIP() << "cannot drop privileges here";
  EXPECT_TRUE(*passed);
}

TEST_F(GetFolderSizeTest, AFolderListableButNotSearchableCountsAsFindCountsIt) {
  // Walked itself, half/ names a and inner/ but gives neither's status: a
  // counts by its listing, its size unreadable; inner cannot even be queried,
  // so find leaves it out, with sub-folders or without.
  TempDir dir;
  Put(dir, "half/a", "22");
  Put(dir, "half/inner/c", "333");
  const std::string half = dir.path() + "half/";
  ASSERT_EQ(chmod(half.c_str(), 0444), 0);
  struct Case {
    bool includeSubfolders;
    std::int64_t skipped;
    std::vector<std::string> unreadable;
  };
  const Case cases[] = {
      {false, 1, {half + "a"}},
      {true, 2, {half + "a", half + "inner/"}},
  };
  std::optional<bool> passed = RunUnprivileged([&] {
    bool right = true;
    for (const Case& c : cases) {
      const FolderCounts expected = FindCounts(half, c.includeSubfolders);
      right = right && expected.files == 1 && expected.folders == 0;
      for (int threads : {1, 2, 8}) {
        detail::SetWalkThreads(threads);
        const Walked walked = WalkWithCounts(half, c.includeSubfolders);
        const bool same = walked.counts.files == expected.files &&
                          walked.counts.folders == expected.folders &&
                          walked.skipped == c.skipped &&
                          walked.counts.unreadable == c.unreadable;
        if (!same) SayWalk(c.includeSubfolders, threads, walked, expected);
        right = right && same;
      }
    }
    return right;
  });
  if (!passed) GTEST_SKIP() << "cannot drop privileges here";
  EXPECT_TRUE(*passed);
}

TEST_F(GetFolderSizeTest, ASparseFileOfFiveGibibytesAddsItsLength) {
  TempDir dir;
  constexpr std::int64_t kFiveGiB = std::int64_t{5} << 30;
  std::string file = Put(dir, "sparse", "");
  fs::resize_file(file, kFiveGiB);
  Put(dir, "small", "12");
  for (bool useFindData : {false, true}) {
    EXPECT_EQ(GetFolderSize(dir.path(), true, useFindData), kFiveGiB + 2);
  }
}

TEST_F(GetFolderSizeTest, TheTopFolderItselfMustBeListable) {
  TempDir dir;
  std::string file = Put(dir, "file", "1");
  Link(dir.MakeDir("real"), dir.path() + "link");
  Put(dir, "real/x", "123");
  EXPECT_EQ(GetFolderSize(dir.path() + "link", true, false), 3);

  struct Case {
    std::string folder;
    int error;
  };
  const Case cases[] = {
      {dir.path() + "missing", ENOENT},
      {file, ENOTDIR},
      {"", ENOENT},
  };
  int fds = CountOpenFds();
  for (const Case& c : cases) {
    std::int64_t skipped = -1;
    try {
      GetFolderSize(c.folder, true, false, &skipped);
      ADD_FAILURE() << c.folder << " gave a total";
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code().value(), c.error) << c.folder;
    }
    EXPECT_EQ(skipped, -1) << c.folder;
  }
  EXPECT_EQ(CountOpenFds(), fds);
}

TEST_F(GetFolderSizeTest, UnreadableEntriesCountZeroAndAreCounted) {
  // top/ok/f (4 bytes) is always counted; the other sub-folder is made
  // unreadable in one of several ways.
  struct Case {
    const char* name;
    mode_t mode;
    std::int64_t skipped;
  };
  const Case cases[] = {
      {"no access at all", 0000, 1},
      {"searchable, not listable", 0111, 1},
      // Listable but not searchable: its two files and its sub-folder.
      {"listable, not searchable", 0444, 3},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Put(dir, "ok/f", "1234");
    Put(dir, "locked/a", "1");
    Put(dir, "locked/b", "22");
    Put(dir, "locked/inner/c", "333");
    ASSERT_EQ(chmod((dir.path() + "locked").c_str(), c.mode), 0);
    std::optional<bool> passed = RunUnprivileged([&] {
      std::int64_t skipped = -1;
      std::int64_t total = GetFolderSize(dir.path(), true, false, &skipped);
      if (total == 4 && skipped == c.skipped) return true;
      std::fprintf(stderr, "%s: total %lld, skipped %lld\n", c.name,
                   static_cast<long long>(total),
                   static_cast<long long>(skipped));
      return false;
    });
    if (!passed) GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_TRUE(*passed) << c.name;
  }
}

TEST_F(GetFolderSizeTest, UnreachableTargetsAndTopFoldersAsAnUnprivilegedUser) {
  TempDir dir;
  std::string top = dir.MakeDir("top");
  Put(dir, "top/f", "1234");
  Put(dir, "locked/secret", "55555");
  Link("../locked/secret", top + "linkIntoLocked");
  ASSERT_EQ(chmod((dir.path() + "locked").c_str(), 0000), 0);
  std::optional<bool> passed = RunUnprivileged([&] {
    // A link is never followed, so its target's lock is never met.
    std::int64_t skipped = -1;
    if (GetFolderSize(top, true, false, &skipped) != 4 || skipped != 0) {
      return false;
    }
    try {
      GetFolderSize(dir.path() + "locked", true, false);
      return false;
    } catch (const std::system_error& error) {
      return error.code().value() == EACCES;
    }
  });
  if (!passed) GTEST_SKIP() << "cannot drop privileges here";
  EXPECT_TRUE(*passed);
}

// Fault injection: each is set up to hit one named entry.
std::string gVictim;
int gVictimFolder = -1;  // a descriptor of the folder whose listing fails

int RemovingStatx(int dirfd, const char* path, int flags, unsigned mask,
                  struct statx* result) {
  if (gVictim == path) unlinkat(dirfd, path, 0);
  return ::statx(dirfd, path, flags, mask, result);
}

int HugeStatx(int dirfd, const char* path, int flags, unsigned mask,
              struct statx* result) {
  int rc = ::statx(dirfd, path, flags, mask, result);
  if (rc == 0 && std::string_view(path).starts_with("huge")) {
    result->stx_size = std::numeric_limits<std::int64_t>::max();
  }
  return rc;
}

// Removes the folder gGoneFolder just before it is opened by its name.
std::string gGoneFolder;

int RemovingOpenat(int dirfd, const char* path, int flags) {
  if (!gGoneFolder.empty() &&
      fs::path(gGoneFolder).filename() == fs::path(path)) {
    fs::remove_all(gGoneFolder);
  }
  return ::openat(dirfd, path, flags);
}

bool SameFolder(int a, int b) {
  struct stat x, y;
  return fstat(a, &x) == 0 && fstat(b, &y) == 0 && x.st_dev == y.st_dev &&
         x.st_ino == y.st_ino;
}

// Yields every entry, then fails where the end of the listing would be.
ssize_t FailingGetdents(int fd, void* buffer, size_t size) {
  ssize_t n = ::getdents64(fd, buffer, size);
  if (n == 0 && SameFolder(fd, gVictimFolder)) {
    errno = EIO;
    return -1;
  }
  return n;
}

TEST_F(GetFolderSizeTest, EntriesGoneSinceTheListingAreSkipped) {
  // keep 4, victim 5, victimLink -> keep, sub/stays 7; sub/gone is removed
  // after sub was listed and before it is entered, and the victim between
  // the listing and its query. A link is never queried, so its going unseen.
  struct Case {
    const char* victim;
    std::int64_t total;
    std::int64_t skipped;
  };
  const Case cases[] = {
      {"victim", 4 + 7, 2},
      {"victimLink", 4 + 5 + 7, 1},
  };
  // Each skipped one by its path, a folder's with its separator.
  const std::vector<std::string> named[] = {
      {"sub/gone/", "victim"},
      {"sub/gone/"},
  };
  platform::Sys().statx = &RemovingStatx;
  platform::Sys().openat = &RemovingOpenat;
  for (const Case& c : cases) {
    TempDir dir;
    Put(dir, "keep", "1234");
    Put(dir, "victim", "55555");
    Link("keep", dir.path() + "victimLink");
    Put(dir, "sub/stays", "7777777");
    Put(dir, "sub/gone/f", "666666");
    gVictim = c.victim;
    gGoneFolder = dir.path() + "sub/gone";
    std::int64_t skipped = -1;
    FolderCounts counts;
    EXPECT_EQ(GetFolderSize(dir.path(), true, false, &skipped, &counts),
              c.total)
        << c.victim;
    EXPECT_EQ(skipped, c.skipped) << c.victim;
    std::vector<std::string> paths;
    for (const std::string& name : named[&c - cases]) {
      paths.push_back(dir.path() + name);
    }
    EXPECT_EQ(counts.unreadable, paths) << c.victim;
  }
  gGoneFolder.clear();
}

TEST_F(GetFolderSizeTest, AListingThatFailsHalfWay) {
  TempDir dir;
  Put(dir, "a", "1");
  Put(dir, "sub/b", "22");
  Put(dir, "sub/inner/c", "333");
  platform::Sys().getdents64 = &FailingGetdents;

  // A sub-folder: what it yielded counts, and it counts as one skipped.
  gVictimFolder = open((dir.path() + "sub").c_str(), O_RDONLY | O_DIRECTORY);
  std::int64_t skipped = -1;
  FolderCounts counts;
  EXPECT_EQ(GetFolderSize(dir.path(), true, false, &skipped, &counts), 6);
  EXPECT_EQ(skipped, 1);
  EXPECT_EQ(counts.unreadable, std::vector<std::string>{dir.path() + "sub/"});
  close(gVictimFolder);

  // The top folder: no total.
  gVictimFolder = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  int fds = CountOpenFds();
  try {
    GetFolderSize(dir.path(), true, false);
    ADD_FAILURE() << "gave a total";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code().value(), EIO);
  }
  EXPECT_EQ(CountOpenFds(), fds);
  close(gVictimFolder);
}

TEST_F(GetFolderSizeTest, ATotalBeyondSixtyFourBitsIsAnError) {
  TempDir dir;
  Put(dir, "huge", "1");
  Put(dir, "sub/small", "1");
  platform::Sys().statx = &HugeStatx;
  EXPECT_EQ(GetFolderSize(dir.path(), false, false),
            std::numeric_limits<std::int64_t>::max());
  try {
    GetFolderSize(dir.path(), true, false);
    ADD_FAILURE() << "gave a total";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code().value(), EOVERFLOW);
  }
}

int CountThreads() {
  int threads = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    static_cast<void>(task);
    ++threads;
  }
  return threads;
}

// The threads once those just joined have left: a thread's entry in /proc
// may outlast its join for a moment, so the count is read until two reads a
// millisecond apart agree (for at most a second).
int SettledThreads() {
  int threads = CountThreads();
  for (int i = 0; i < 1000; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int now = CountThreads();
    if (now == threads) break;
    threads = now;
  }
  return threads;
}

void MakeEmptyFiles(const std::string& folder, std::int64_t count) {
  for (std::int64_t i = 0; i < count; ++i) {
    int fd =
        open((folder + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
}

const int kThreadCounts[] = {1, 2, 8};

TEST_F(GetFolderSizeTest, RunsTheEventPumpThroughoutTheWalk) {
  TempDir dir;
  // One folder long enough to need the pump twice while it is listed, and
  // three short ones.
  const std::int64_t kFiles = 2 * kWalkPumpInterval + 1;
  MakeEmptyFiles(dir.MakeDir("big"), kFiles);
  Put(dir, "a/b/c/f", "1");
  for (int threads : kThreadCounts) {
    detail::SetWalkThreads(threads);
    int pumps = 0;
    platform::Progress last;
    platform::SetEventPump([&] {
      ++pumps;
      const platform::Progress& now = platform::CurrentProgress();
      EXPECT_GE(now.entries, last.entries);
      EXPECT_GE(now.bytesCounted, last.bytesCounted);
      last = now;
    });
    EXPECT_EQ(GetFolderSize(dir.path(), true, false), 1);
    // One thread: five folders listed, two pumps inside the long listing.
    // The caller's thread lists the top folder itself whatever the threads.
    EXPECT_GE(pumps, threads == 1 ? 5 + 2 : 1) << threads;
    EXPECT_LE(last.entries, kFiles + 5) << threads;
    EXPECT_LE(last.bytesCounted, 1) << threads;
  }
}

struct Stop {};

TEST_F(GetFolderSizeTest, APumpThatThrowsStopsTheWalkUntouched) {
  TempDir dir;
  for (int i = 0; i < 50; ++i) Put(dir, std::to_string(i) + "/f/g", "1");
  const int fds = CountOpenFds();
  for (int threads : kThreadCounts) {
    detail::SetWalkThreads(threads);
    for (bool systemError : {false, true}) {
      int pumps = 0;
      platform::SetEventPump([&] {
        if (++pumps < 2) return;
        if (systemError) {
          throw std::system_error(EINTR, std::generic_category());
        }
        throw Stop{};
      });
      std::int64_t skipped = -1;
      testing::Watchdog watchdog("the walk", std::chrono::seconds(10));
      // Counted once a thread runs: a sanitizer's runtime starts one of its
      // own with the first.
      const int threadsBefore = SettledThreads();
      if (systemError) {
        EXPECT_THROW(GetFolderSize(dir.path(), true, false, &skipped),
                     std::system_error);
      } else {
        EXPECT_THROW(GetFolderSize(dir.path(), true, false, &skipped), Stop);
      }
      EXPECT_EQ(pumps, 2) << threads;
      EXPECT_EQ(skipped, -1);
      EXPECT_EQ(CountOpenFds(), fds) << threads;
      EXPECT_EQ(SettledThreads(), threadsBefore) << "no worker left";
    }
  }
}

TEST_F(GetFolderSizeTest, EscTakesEffectWhileAHugeFolderIsListed) {
  // The pump's second call throws, as Esc makes it: the walk stops there,
  // long before the listing's end.
  TempDir dir;
  const std::int64_t kFiles = 6 * kWalkPumpInterval;
  MakeEmptyFiles(dir.MakeDir("huge"), kFiles);
  for (int threads : kThreadCounts) {
    detail::SetWalkThreads(threads);
    for (const char* folder : {"", "huge/"}) {
      int pumps = 0;
      std::int64_t entriesAtStop = 0;
      platform::SetEventPump([&] {
        if (++pumps < 2) return;
        entriesAtStop = platform::CurrentProgress().entries;
        throw Stop{};
      });
      testing::Watchdog watchdog("the walk", std::chrono::seconds(10));
      EXPECT_THROW(GetFolderSize(dir.path() + folder, true, false), Stop);
      EXPECT_LT(entriesAtStop, kFiles) << threads << " " << folder;
    }
  }
}

TEST_F(GetFolderSizeTest, NoThreadToBeHadIsNoFailure) {
  // A user out of processes: no worker starts, and the caller's thread walks
  // alone. Root is not held to the limit, so the child is nobody.
  TempDir dir;
  for (int i = 0; i < 20; ++i) Put(dir, std::to_string(i) + "/f", "12");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 ||
                           setuid(kNobody) != 0)) {
      _exit(2);
    }
    const struct rlimit none = {0, 0};
    if (setrlimit(RLIMIT_NPROC, &none) != 0) _exit(2);
    detail::SetWalkThreads(8);
    try {
      _exit(GetFolderSize(dir.path(), true, false) == 40 ? 0 : 1);
    } catch (const std::system_error&) {
      _exit(3);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the walk died";
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot limit processes here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Descriptors the platform holds open at once, from any thread.
std::atomic<int> gLiveFds = 0;
std::atomic<int> gPeakFds = 0;

void Opened() {
  int live = ++gLiveFds;
  for (int peak = gPeakFds;
       live > peak && !gPeakFds.compare_exchange_weak(peak, live);) {
  }
}
int CountingOpenat(int dirfd, const char* path, int flags) {
  int fd = ::openat(dirfd, path, flags);
  if (fd >= 0) Opened();
  return fd;
}
int CountingOpen(const char* path, int flags) {
  int fd = ::open(path, flags);
  if (fd >= 0) Opened();
  return fd;
}
int CountingDup(int fd) {
  int copy = ::dup(fd);
  if (copy >= 0) Opened();
  return copy;
}
int CountingClose(int fd) {
  --gLiveFds;
  return ::close(fd);
}
int CountingClosedir(DIR* dir) {
  --gLiveFds;
  return ::closedir(dir);
}

void CountDescriptors() {
  gLiveFds = gPeakFds = 0;
  platform::Sys().open = &CountingOpen;
  platform::Sys().openat = &CountingOpenat;
  platform::Sys().dup = &CountingDup;
  platform::Sys().close = &CountingClose;
  platform::Sys().closedir = &CountingClosedir;
}

TEST_F(GetFolderSizeTest, TreesThousandsOfLevelsDeepOrThousandsWide) {
  // Each level of the deep tree holds a one-byte file, a leaf folder with
  // another, and the next level: its path grows far beyond what the system
  // accepts in one name, and the leaves make the walk come back to every
  // level. The wide one holds 2000 folders of one file each.
  constexpr int kLevels = 3000;
  constexpr int kWide = 2000;
  TempDir dir;
  int fd = open(dir.MakeDir("deep").c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < kLevels; ++level) {
    // Names that differ from level to level come in varied listing orders.
    std::string leaf = "leaf" + std::to_string(level);
    ASSERT_EQ(mkdirat(fd, leaf.c_str(), 0755), 0);
    for (const std::string& file : {std::string("f"), leaf + "/f"}) {
      int out = openat(fd, file.c_str(), O_CREAT | O_WRONLY, 0644);
      ASSERT_EQ(write(out, "1", 1), 1);
      close(out);
    }
    ASSERT_EQ(mkdirat(fd, "next", 0755), 0);
    int next = openat(fd, "next", O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
  }
  close(fd);
  for (int i = 0; i < kWide; ++i) Put(dir, "wide/" + std::to_string(i), "1");

  struct Case {
    const char* tree;
    std::int64_t total;
    std::int64_t folders;
  };
  const Case cases[] = {
      {"deep", 2 * kLevels, 2 * kLevels + 1},
      {"wide", kWide, 1},
  };
  const int fds = CountOpenFds();
  for (const Case& c : cases) {
    for (int threads : kThreadCounts) {
      detail::SetWalkThreads(threads);
      CountDescriptors();
      std::int64_t skipped = -1;
      EXPECT_EQ(GetFolderSize(dir.path() + c.tree, true, false, &skipped),
                c.total)
          << c.tree << " " << threads;
      platform::ResetSyscalls();
      EXPECT_EQ(skipped, 0);
      EXPECT_EQ(gLiveFds, 0);
      EXPECT_LE(gPeakFds, detail::WalkDescriptorBound(threads))
          << c.tree << " " << threads;
      // Linear in the folders: each is opened again at most once.
      EXPECT_LE(detail::LastWalkStats().reopens, c.folders)
          << c.tree << " " << threads;
      EXPECT_EQ(CountOpenFds(), fds);
    }
  }
  detail::SetWalkThreads(1);
  GetFolderSize(dir.path() + "deep", true, false);
  // One thread lets go of every level beyond the window once, and holds it
  // again once on the way back.
  EXPECT_GE(detail::LastWalkStats().reopens,
            kLevels - static_cast<int>(detail::kHeldFolders) - 1);
  EXPECT_EQ(GetFolderSize(dir.path() + "deep", false, false), 1);

  // Brought up level by level, so the temporary folder can be removed.
  std::string level = "deep";
  for (int i = 1; fs::exists(dir.path() + level + "/next"); ++i) {
    std::string up = "up" + std::to_string(i);
    fs::rename(dir.path() + level + "/next", dir.path() + up);
    level = up;
  }
}

// ".." never leads back up, and the second opening of gReopenFails by its
// name fails: a level let go is opened again by names, or not at all.
std::string gReopenFails;
int gOpenings = 0;

int NoWayBackOpenat(int dirfd, const char* path, int flags) {
  if (std::string_view(path) == ".." ||
      (path == gReopenFails && ++gOpenings == 2)) {
    errno = EACCES;
    return -1;
  }
  return ::openat(dirfd, path, flags);
}

TEST_F(GetFolderSizeTest, ALevelLetGoIsOpenedAgainByNamesOrItsRestSkipped) {
  // l1/.../l20 holds x1, x2 and x3, each with a chain c1/.../c20 and a file
  // of one byte at its end: walking the first x lets go of l20 and the
  // levels above it, and ".." cannot bring them back.
  constexpr int kDepth = 20;
  TempDir dir;
  std::string levels, chain;
  for (int i = 1; i <= kDepth; ++i) {
    levels.append("l").append(std::to_string(i)).append("/");
    chain.append("c").append(std::to_string(i)).append("/");
  }
  for (const char* x : {"x1/", "x2/", "x3/"}) {
    Put(dir, "top/" + levels + x + chain + "f", "1");
  }
  static_assert(kDepth > detail::kHeldFolders);
  detail::SetWalkThreads(1);
  platform::Sys().openat = &NoWayBackOpenat;
  struct Case {
    const char* failing;  // the level whose opening by name fails once more
    std::int64_t total;
    std::int64_t skipped;
  };
  const Case cases[] = {
      {"", 3, 0},
      // The two x still due when the walk comes back to l20.
      {"l20", 1, 2},
  };
  for (const Case& c : cases) {
    gReopenFails = c.failing;
    gOpenings = 0;
    std::int64_t skipped = -1;
    FolderCounts counts;
    EXPECT_EQ(GetFolderSize(dir.path() + "top", true, false, &skipped, &counts),
              c.total)
        << c.failing;
    EXPECT_EQ(skipped, c.skipped) << c.failing;
    // The two x the walk had not taken yet, by their paths.
    ASSERT_EQ(counts.unreadable.size(), static_cast<std::size_t>(c.skipped));
    for (const std::string& path : counts.unreadable) {
      EXPECT_TRUE(path.starts_with(dir.path() + "top/" + levels + "x") &&
                  path.ends_with("/") &&
                  path.size() == dir.path().size() + 4 + levels.size() + 3)
          << path;
    }
  }
}

// The folder whose device and inode gLoopAt takes to be gLoopOf's, as a bind
// mount of an ancestor would give it.
struct stat gLoopAt, gLoopOf;

int LoopingFstat(int fd, struct stat* result) {
  int rc = ::fstat(fd, result);
  if (rc == 0 && result->st_dev == gLoopAt.st_dev &&
      result->st_ino == gLoopAt.st_ino) {
    result->st_dev = gLoopOf.st_dev;
    result->st_ino = gLoopOf.st_ino;
  }
  return rc;
}

TEST_F(GetFolderSizeTest, AFolderThatIsItsOwnAncestorIsNotEntered) {
  // top/f 1, top/a/f 10, top/a/b/f 100, and top/a/b/loop, which holds 1000
  // and shows the device and inode of one of its ancestors.
  TempDir dir;
  Put(dir, "top/f", "1");
  Put(dir, "top/a/f", std::string(10, 'a'));
  Put(dir, "top/a/b/f", std::string(100, 'b'));
  Put(dir, "top/a/b/loop/f", std::string(1000, 'l'));
  ASSERT_EQ(stat((dir.path() + "top/a/b/loop").c_str(), &gLoopAt), 0);
  platform::Sys().fstat = &LoopingFstat;
  for (const char* ancestor : {"top", "top/a", "top/a/b"}) {
    ASSERT_EQ(stat((dir.path() + ancestor).c_str(), &gLoopOf), 0);
    for (int threads : kThreadCounts) {
      detail::SetWalkThreads(threads);
      std::int64_t skipped = -1;
      FolderCounts counts;
      EXPECT_EQ(
          GetFolderSize(dir.path() + "top", true, false, &skipped, &counts),
          111)
          << ancestor << " " << threads;
      EXPECT_EQ(skipped, 0) << "a loop is not unreadable";
      EXPECT_EQ(detail::LastWalkStats().loops, 1) << ancestor << " " << threads;
      // a and b; the loop is no folder of the tree.
      EXPECT_EQ(counts.folders, 2) << ancestor << " " << threads;
      EXPECT_EQ(counts.files, 3) << ancestor << " " << threads;
    }
  }
  // Directly in the folder walked alone, the loop is no folder of it either.
  ASSERT_EQ(stat((dir.path() + "top/a/b").c_str(), &gLoopOf), 0);
  FolderCounts own;
  EXPECT_EQ(GetFolderSize(dir.path() + "top/a/b", false, false, nullptr, &own),
            100);
  EXPECT_EQ(own.folders, 0);
  EXPECT_EQ(own.files, 1);
  // A folder with the same identity elsewhere, not above it, is entered.
  ASSERT_EQ(stat((dir.path() + "top/a/f").c_str(), &gLoopOf), 0);
  EXPECT_EQ(GetFolderSize(dir.path() + "top", true, false), 1111);
  EXPECT_EQ(detail::LastWalkStats().loops, 0);
}

TEST_F(GetFolderSizeTest, ABindMountOfAnAncestorInAPrivateNamespace) {
  // Needs root: a mount namespace of its own, in a child process, so the
  // bind mount is seen by nobody else and goes with the child.
  if (geteuid() != 0) GTEST_SKIP() << "needs root; the faked case runs always";
  TempDir dir;
  Put(dir, "top/f", "1");
  Put(dir, "top/a/f", std::string(10, 'a'));
  std::string mountPoint = dir.MakeDir("top/a/m");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount((dir.path() + "top").c_str(), mountPoint.c_str(), nullptr,
              MS_BIND, nullptr) != 0) {
      _exit(2);
    }
    bool right = true;
    for (int threads : kThreadCounts) {
      detail::SetWalkThreads(threads);
      std::int64_t skipped = -1;
      right = right &&
              GetFolderSize(dir.path() + "top", true, false, &skipped) == 11 &&
              skipped == 0 && detail::LastWalkStats().loops == 1;
    }
    _exit(right ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no private mount namespace";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Gives the calling process a mount namespace of its own, as root or, where
// user namespaces allow it, as any user (as `unshare -rm` does): mounts made
// in it are seen by nobody else and go with it. For a child process, which
// has one thread.
bool EnterPrivateMounts() {
  if (geteuid() != 0) {
    const std::string uid = std::to_string(geteuid());
    const std::string gid = std::to_string(getegid());
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    auto put = [](const char* file, const std::string& text) {
      const int fd = open(file, O_WRONLY);
      if (fd < 0) return false;
      const bool whole = write(fd, text.data(), text.size()) ==
                         static_cast<ssize_t>(text.size());
      close(fd);
      return whole;
    };
    if (!put("/proc/self/setgroups", "deny") ||
        !put("/proc/self/uid_map", "0 " + uid + " 1") ||
        !put("/proc/self/gid_map", "0 " + gid + " 1")) {
      return false;
    }
  } else if (unshare(CLONE_NEWNS) != 0) {
    return false;
  }
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

TEST_F(GetFolderSizeTest, ABindMountInsideItselfIsCountedOnceAsFindCountsIt) {
  // top/f 1 and top/a/f 10; top/m and top/a/m show top itself. find leaves
  // both out as loops, directly in top too: one folder, two files.
  TempDir dir;
  const std::string top = dir.MakeDir("top");
  Put(dir, "top/f", "1");
  Put(dir, "top/a/f", std::string(10, 'a'));
  const std::string mountPoints[] = {dir.MakeDir("top/m"),
                                     dir.MakeDir("top/a/m")};
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!EnterPrivateMounts()) _exit(2);
    for (const std::string& point : mountPoints) {
      if (mount(top.c_str(), point.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        _exit(2);
      }
    }
    struct Case {
      bool includeSubfolders;
      std::int64_t total, files, folders;
    };
    bool right = true;
    for (const Case& c : {Case{false, 1, 1, 1}, Case{true, 11, 2, 1}}) {
      const FolderCounts expected = FindCounts(top, c.includeSubfolders);
      right =
          right && expected.files == c.files && expected.folders == c.folders;
      for (int threads : {1, 2, 8}) {
        detail::SetWalkThreads(threads);
        Walked walked;
        const std::int64_t total = GetFolderSize(
            top, c.includeSubfolders, false, &walked.skipped, &walked.counts);
        const bool same = total == c.total && walked.skipped == 0 &&
                          walked.counts.files == c.files &&
                          walked.counts.folders == c.folders &&
                          walked.counts.unreadable.empty();
        if (!same) {
          std::fprintf(stderr,
                       "subfolders %d threads %d: total %lld, files %lld, "
                       "folders %lld, skipped %lld\n",
                       c.includeSubfolders, threads,
                       static_cast<long long>(total),
                       static_cast<long long>(walked.counts.files),
                       static_cast<long long>(walked.counts.folders),
                       static_cast<long long>(walked.skipped));
        }
        right = right && same;
      }
    }
    _exit(right ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) {
    GTEST_SKIP() << "no private mount namespace here (needs root or user "
                    "namespaces)";
  }
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(GetFolderSizeTest, BothTotalsFromTheFolderOpenedOnce) {
  // The chosen folder is swapped for a link to another tree once it is
  // open: both totals still describe the folder that was opened.
  TempDir dir;
  Put(dir, "chosen/f", "1");
  Put(dir, "chosen/sub/g", "22");
  Put(dir, "other/big", std::string(1000, 'o'));
  const std::string chosen = dir.path() + "chosen/";
  const platform::Folder open = platform::Folder::Open(chosen);
  fs::rename(dir.path() + "chosen", dir.path() + "moved");
  Link("other", dir.path() + "chosen");
  for (int threads : kThreadCounts) {
    detail::SetWalkThreads(threads);
    EXPECT_EQ(GetFolderSize(open, chosen, false, false), 1) << threads;
    EXPECT_EQ(GetFolderSize(open, chosen, true, false), 3) << threads;
  }
  EXPECT_EQ(GetFolderSize(chosen, true, false), 1000) << "by its path";
}

// A tree with something of every kind the totals must be stable against,
// whatever the threads: folders that cannot be opened ("locked..."), files
// removed between the listing and their query ("victim..."), folders removed
// between the listing and their opening ("gone..."), and links.
int LockingOrRemovingOpenat(int dirfd, const char* path, int flags) {
  std::string_view name(path);
  if ((flags & O_DIRECTORY) != 0 && name.starts_with("locked")) {
    errno = EACCES;
    return -1;
  }
  if (name.starts_with("gone")) {
    std::error_code ignored;
    fs::remove_all("/proc/self/fd/" + std::to_string(dirfd) + "/" + path,
                   ignored);
  }
  return ::openat(dirfd, path, flags);
}
int RemovingVictimsStatx(int dirfd, const char* path, int flags, unsigned mask,
                         struct statx* result) {
  if (std::string_view(path).starts_with("victim")) unlinkat(dirfd, path, 0);
  return ::statx(dirfd, path, flags, mask, result);
}

TEST_F(GetFolderSizeTest, TheSameTotalsWhateverTheThreads) {
  struct Expected {
    std::int64_t total = 0;
    std::int64_t skipped = 0;
  };
  // Built afresh for each run, since it loses its victims.
  auto build = [](const TempDir& dir) {
    Expected tree;
    for (int i = 0; i < 30; ++i) {
      const std::string folder =
          "t/" + std::to_string(i % 5) + "/n" + std::to_string(i) + "/";
      for (int j = 0; j < 20; ++j) {
        Put(dir, folder + "f" + std::to_string(j),
            std::string(static_cast<std::size_t>(i + j), 'x'));
        tree.total += i + j;
      }
      Put(dir, folder + "victim", "12345");
      Put(dir, folder + "locked/f", "123");
      Put(dir, folder + "gone/f", "1234");
      Link("f0", dir.path() + folder + "link");
      Link("..", dir.path() + folder + "up");
      tree.skipped += 3;
    }
    return tree;
  };
  platform::Sys().openat = &LockingOrRemovingOpenat;
  platform::Sys().statx = &RemovingVictimsStatx;
  for (int threads : kThreadCounts) {
    detail::SetWalkThreads(threads);
    for (int round = 0; round < 3; ++round) {
      TempDir dir;
      const Expected expected = build(dir);
      std::int64_t skipped = -1;
      EXPECT_EQ(GetFolderSize(dir.path() + "t", true, false, &skipped),
                expected.total)
          << threads;
      EXPECT_EQ(skipped, expected.skipped) << threads;
    }
  }
  platform::ResetSyscalls();

  // Folders truly locked, for whichever user runs the walk.
  TempDir dir;
  Put(dir, "t/a/f", "1");
  Put(dir, "t/b/locked/f", "22");
  Put(dir, "t/b/g", "333");
  Put(dir, "t/locked2/h", "4444");
  ASSERT_EQ(chmod((dir.path() + "t/b/locked").c_str(), 0000), 0);
  ASSERT_EQ(chmod((dir.path() + "t/locked2").c_str(), 0000), 0);
  std::optional<bool> passed = RunUnprivileged([&] {
    for (int threads : kThreadCounts) {
      detail::SetWalkThreads(threads);
      std::int64_t skipped = -1;
      if (GetFolderSize(dir.path() + "t", true, false, &skipped) != 4 ||
          skipped != 2) {
        return false;
      }
    }
    return true;
  });
  if (!passed) GTEST_SKIP() << "cannot drop privileges here";
  EXPECT_TRUE(*passed);
}

}  // namespace
}  // namespace calvaro
