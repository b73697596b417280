// SPDX-License-Identifier: MIT

#include "platform/Syscalls.h"

#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace calvaro::platform {
namespace {

// Keeps one process-wide, mutable copy of the real system calls, so an entry replaced through
// Sys() affects later calls made through the table until ResetSyscalls copies the constant back.
int OpenFile(const char* path, int flags) { return ::open(path, flags); }
// The C functions open, openat and ioctl are variadic, so their addresses do not fit the table's
// fixed signatures. No mode is passed on: flags must not include O_CREAT.
int OpenAt(int dirfd, const char* path, int flags) {
  return ::openat(dirfd, path, flags);
}
int Ioctl(int fd, unsigned long request, void* argument) {
  return ::ioctl(fd, request, argument);
}

constexpr Syscalls kSystem{
    .open = &OpenFile,
    .openat = &OpenAt,
    .close = &::close,
    .dup = &::dup,
    .pread = &::pread,
    .lseek = &::lseek,
    .statx = &::statx,
    .fstat = &::fstat,
    .getxattr = &::getxattr,
    .ioctl = &Ioctl,
    .statfs = &::statfs,
    .fdopendir = &::fdopendir,
    .readdir = &::readdir,
    .getdents64 = &::getdents64,
    .closedir = &::closedir,
};

// Initialized from a constant, so it is filled before any static constructor runs. No lock guards
// it.
Syscalls table = kSystem;

}  // namespace

Syscalls& Sys() { return table; }
void ResetSyscalls() { table = kSystem; }

}  // namespace calvaro::platform
