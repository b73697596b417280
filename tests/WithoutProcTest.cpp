// SPDX-License-Identifier: MIT

// Files read where /proc is not mounted (a chroot, a minimal container): each
// case runs in a child process with a mount namespace of its own, /proc
// hidden under an empty tmpfs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "platform/Platform.h"
#include "platform/Syscalls.h"
#include "routines/Calvaro.h"
#include "tests/TestSupport.h"

namespace calvaro {
namespace {

using testing::TempDir;

bool WriteText(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool done = ::write(fd, text.data(), text.size()) ==
                    static_cast<ssize_t>(text.size());
  ::close(fd);
  return done;
}

// Enters a mount namespace of its own, as root of a user namespace of its
// own when not root, and hides /proc there. False when the system allows
// neither.
bool HideProc() {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (uid == 0) {
    if (unshare(CLONE_NEWNS) != 0) return false;
  } else {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    if (!WriteText("/proc/self/setgroups", "deny") ||
        !WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return false;
    }
  }
  // Private first: a mount over /proc must not reach the parent's namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return false;
  }
  return mount("none", "/proc", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
               "size=16k") == 0;
}

// Runs check in a child without /proc; check gives what went wrong, empty
// when nothing did. No value when the child cannot be set up here.
std::optional<std::string> RunWithoutProc(
    const std::function<std::string()>& check) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    ::close(pipeFds[0]);
    if (!HideProc()) _exit(2);
    if (::access("/proc/self/fd", F_OK) == 0) {
      _exit(2);
    }
    std::string failure;
    try {
      failure = check();
    } catch (const std::exception& error) {
      failure = std::string("threw: ") + error.what();
    }
    const bool written = ::write(pipeFds[1], failure.data(), failure.size()) ==
                         static_cast<ssize_t>(failure.size());
    _exit(written ? 0 : 1);
  }
  ::close(pipeFds[1]);
  std::string failure;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
    failure.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    return "the child did not end normally";
  }
  if (WEXITSTATUS(status) == 2) return std::nullopt;
  if (WEXITSTATUS(status) != 0) return "the child could not report";
  return failure;
}

// Open descriptors, counted without /proc.
int CountDescriptors() {
  int count = 0;
  for (int fd = 0; fd < 1024; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0) ++count;
  }
  return count;
}

// What opening path gives: the first bytes, or the error's number.
std::string OpenOutcome(const std::string& path) {
  try {
    return platform::BinaryFile::Open(path).ReadWindow(1, 100);
  } catch (const std::system_error& error) {
    return "error " + std::to_string(error.code().value());
  }
}

std::string Expect(const std::string& what, const std::string& got,
                   const std::string& wanted) {
  return got == wanted
             ? std::string()
             : what + ": got \"" + got + "\", wanted \"" + wanted + "\"\n";
}

TEST(WithoutProcTest, ReadableFilesAreScanned) {
  TempDir dir;
  const std::string file =
      dir.Write("app.exe", std::string("MZ\0KERNEL32.DLL\0", 16));
  const std::string fifo = dir.path() + "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string folder = dir.MakeDir("sub");
  std::optional<std::string> failure = RunWithoutProc([&] {
    const int before = CountDescriptors();
    std::string failed;
    failed += Expect("the file", OpenOutcome(file),
                     std::string("MZ\0KERNEL32.DLL\0", 16));
    failed +=
        Expect("FileExists", FileExists(file, false) ? "yes" : "no", "yes");
    NameList list;
    const bool read = GetDependencies(file, list);
    failed += Expect("GetDependencies", read ? "read" : "not read", "read");
    failed += Expect("its names", std::string(ListItem(list, UpperBound(list))),
                     "KERNEL32.DLL");
    // Refused as they are with /proc, and nothing blocks on the FIFO.
    failed += Expect("the FIFO", OpenOutcome(fifo),
                     "error " + std::to_string(EINVAL));
    failed += Expect("a folder", OpenOutcome(folder),
                     "error " + std::to_string(EISDIR));
    failed += Expect("/dev/zero", OpenOutcome("/dev/zero"),
                     "error " + std::to_string(EINVAL));
    failed += Expect("descriptors", std::to_string(CountDescriptors()),
                     std::to_string(before));
    return failed;
  });
  if (!failure) GTEST_SKIP() << "no mount namespace of our own here";
  EXPECT_EQ(*failure, "");
}

// Swaps the opened path, right after the descriptor that holds it is taken,
// with the entry at swapWith.
std::string swapWith;
int swapsDone = 0;

int SwappingOpen(const char* path, int flags) {
  const int fd = ::open(path, flags);
  if (fd >= 0 && (flags & O_PATH) != 0 && !swapWith.empty()) {
    if (renameat2(AT_FDCWD, path, AT_FDCWD, swapWith.c_str(),
                  RENAME_EXCHANGE) == 0) {
      ++swapsDone;
    }
  }
  return fd;
}

TEST(WithoutProcTest, WhatIsSwappedInIsClosedAtOnce) {
  TempDir dir;
  const std::string fifo = dir.path() + "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string zero = dir.path() + "zero";
  ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
  const std::string other = dir.Write("other", "another file");
  std::optional<std::string> failure = RunWithoutProc([&] {
    std::string failed;
    struct Case {
      std::string swapped;
      int error;
    };
    // What the path names once the descriptor holds the file: each is
    // opened, since only the path can be, and refused.
    for (const Case& c :
         {Case{fifo, EINVAL}, Case{zero, EINVAL}, Case{other, ENOENT}}) {
      const std::string target = dir.Write("target", "regular");
      const int before = CountDescriptors();
      swapWith = c.swapped;
      swapsDone = 0;
      platform::Sys().open = &SwappingOpen;
      const std::string got = OpenOutcome(target);
      platform::ResetSyscalls();
      swapWith.clear();
      failed += Expect(c.swapped + " swapped in", got,
                       "error " + std::to_string(c.error));
      failed += Expect(c.swapped + " swaps", std::to_string(swapsDone), "1");
      failed +=
          Expect(c.swapped + " descriptors", std::to_string(CountDescriptors()),
                 std::to_string(before));
      // Back as they were, for the next case.
      renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, c.swapped.c_str(),
                RENAME_EXCHANGE);
    }
    return failed;
  });
  if (!failure) GTEST_SKIP() << "no mount namespace of our own here";
  EXPECT_EQ(*failure, "");
}

}  // namespace
}  // namespace calvaro
