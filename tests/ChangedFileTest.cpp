// SPDX-License-Identifier: MIT

// A file that another program changes while it is scanned: the scan owns up
// to it instead of reporting the file as read to its end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include "routines/Calvaro.h"
#include "routines/TestKnobs.h"
#include "routines/WindowReader.h"
#include "tests/FaultInjection.h"
#include "tests/ScanSupport.h"
#include "tests/TestSupport.h"

namespace calvaro {
namespace {

using testing::TempDir;

struct timespec ChangeTime(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_ctim;
}

// Returns once the file system's clock has moved past the file's change
// time, so that any change made from now on gives it another one.
void WaitForTheClock(const TempDir& dir, const std::string& path) {
  const struct timespec set = ChangeTime(path);
  const std::string probe = dir.Write("clock", "");
  for (;;) {
    utimensat(AT_FDCWD, probe.c_str(), nullptr, 0);
    const struct timespec now = ChangeTime(probe);
    if (now.tv_sec != set.tv_sec || now.tv_nsec != set.tv_nsec) return;
  }
}

// Enough windows for the workers to share them, names at both ends.
std::string ManyWindows() {
  const std::int64_t windows = 8 * detail::kWindowsPerBlock;
  std::string bytes(static_cast<std::size_t>(windows * kReadStride), 'x');
  bytes.replace(100, 14, " KERNEL32.DLL ");
  bytes.replace(bytes.size() - 100, 12, " msvcrt.dll ");
  return bytes;
}

TEST(ChangedFileTest, AChangeDuringThePassMakesItIncomplete) {
  struct Case {
    const char* change;
    std::function<void(const std::string&)> act;  // none: left alone
  };
  const std::string bytes = ManyWindows();
  const Case cases[] = {
      {"left alone", nullptr},
      {"shrunk",
       [&](const std::string& path) {
         ASSERT_EQ(truncate(path.c_str(), 1000), 0);
       }},
      // The same size: only the times tell.
      {"rewritten in place",
       [](const std::string& path) {
         const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(pwrite(fd, "y", 1, 50), 1);
         close(fd);
       }},
      // Only the change time tells.
      {"made read-only",
       [](const std::string& path) {
         ASSERT_EQ(chmod(path.c_str(), 0444), 0);
       }},
  };
  for (int threads : {1, 4}) {
    detail::SetPassThreads(threads);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.change) + ", threads " +
                   std::to_string(threads));
      TempDir dir;
      const std::string file = dir.Write("app.exe", bytes);
      WaitForTheClock(dir, file);
      const bool changes = c.act != nullptr;
      FileScan scan;
      NameList list;
      {
        // After the first window's read.
        std::optional<testing::FaultInjector> hook;
        if (changes) {
          hook.emplace(testing::Syscall::kRead, 2, [&] { c.act(file); });
        }
        scan = ScanFile(file, list, testing::kCommandSelectors);
        EXPECT_EQ(hook && hook->fired(), changes);
      }
      EXPECT_EQ(scan.changed, changes);
      EXPECT_EQ(scan.readToEnd, !changes);
      EXPECT_FALSE(scan.error);
      EXPECT_EQ(ListItem(list, 1), "KERNEL32.DLL");

      // GetDependencies answers as ScanFile does.
      chmod(file.c_str(), 0644);
      dir.Write("app.exe", bytes);
      WaitForTheClock(dir, file);
      NameList again;
      std::optional<testing::FaultInjector> hook;
      if (changes) {
        hook.emplace(testing::Syscall::kRead, 2, [&] { c.act(file); });
      }
      EXPECT_EQ(GetDependencies(file, again), !changes);
    }
  }
  detail::SetPassThreads(0);
}

}  // namespace
}  // namespace calvaro
