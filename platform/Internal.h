// SPDX-License-Identifier: MIT

// Pieces the platform's own files share; not part of the services.
#ifndef CALVARO_PLATFORM_INTERNAL_H_
#define CALVARO_PLATFORM_INTERNAL_H_

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Platform.h"

namespace calvaro::platform {

// Throws std::system_error for err with "what: path" as its context.
[[noreturn]] void ThrowSystemError(int err, std::string_view what,
                                   std::string_view path);

// Repeats a system call that failed with EINTR. Never used for close: on
// Linux the descriptor is gone after EINTR, and a retry may close another.
template <typename Call>
auto RetryOnEintr(Call call) {
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

inline constexpr unsigned kStatxMask = STATX_BASIC_STATS | STATX_BTIME;

// statx relative to dirfd with links followed, retried on EINTR; throws.
struct statx StatxOrThrow(int dirfd, const std::string& path,
                          const std::string& context);

// Opens path (links followed) for reading when it is a regular file, or with
// folderToo a folder, checking the type on the very inode opened: nothing
// else is ever opened for reading, whatever is swapped in meanwhile. Returns
// the descriptor; throws EISDIR, EINVAL or the system's error.
int OpenCheckedForReading(const std::string& path, bool folderToo);

// The last component of a path, ignoring trailing separators.
std::string LastComponent(std::string_view path);

// Builds an entry's status from its statx; with withStoredFacts, stored DOS
// attributes and creation times are looked up under path as well.
EntryStatus StatusFromStatx(const std::string& path, const struct statx& st,
                            bool withStoredFacts);

// The stamp of a statx that answered (err 0) or failed with err.
EntryStamp StampFromStatx(int err, const struct statx& st);

}  // namespace calvaro::platform

#endif  // CALVARO_PLATFORM_INTERNAL_H_
