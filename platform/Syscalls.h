// SPDX-License-Identifier: MIT

// The seam through which the platform layer makes every system call that can
// fail on a file. Tests swap entries to make the N-th call fail on purpose;
// production code never touches the table. Below it, the platform's other
// ways in for tests.
#ifndef CALVARO_PLATFORM_SYSCALLS_H_
#define CALVARO_PLATFORM_SYSCALLS_H_

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

#include <cstddef>

namespace calvaro::platform {

struct Syscalls {
  int (*open)(const char* path, int flags);
  int (*openat)(int dirfd, const char* path, int flags);
  int (*close)(int fd);
  int (*dup)(int fd);
  ssize_t (*pread)(int fd, void* buffer, size_t size, off_t offset);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*statx)(int dirfd, const char* path, int flags, unsigned mask,
               struct statx* result);
  int (*fstat)(int fd, struct stat* result);
  ssize_t (*getxattr)(const char* path, const char* name, void* value,
                      size_t size);
  int (*ioctl)(int fd, unsigned long request, void* argument);
  int (*statfs)(const char* path, struct statfs* result);
  DIR* (*fdopendir)(int fd);
  struct dirent* (*readdir)(DIR* dir);
  ssize_t (*getdents64)(int fd, void* buffer, size_t size);
  int (*closedir)(DIR* dir);
};

// The table in use. Tests may assign entries and must restore them with
// ResetSyscalls.
Syscalls& Sys();
void ResetSyscalls();

// Forgets which devices were found to hold FAT file systems, so a test that
// fakes statfs starts afresh.
void ForgetFileSystems();

// UsableCpus with the cgroup's quota read from cpuMaxPath instead of
// /sys/fs/cgroup/cpu.max, so a test can hand it any "cpu.max" it likes.
int UsableCpusWithQuotaFile(const char* cpuMaxPath);

}  // namespace calvaro::platform

#endif  // CALVARO_PLATFORM_SYSCALLS_H_
