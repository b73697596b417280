// SPDX-License-Identifier: MIT

// Queries of one path: status, attributes, length, find-first, and time.
#include <cerrno>
#include <ctime>
#include <limits>
#include <string>
#include <system_error>

#include "platform/Ascii.h"
#include "platform/Internal.h"
#include "platform/Platform.h"
#include "platform/Syscalls.h"

namespace calvaro::platform {
namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kEpochDifference = 11644473600;
// A tick is 100 ns, so nanoseconds are divided by 100 before being added to a tick count.
constexpr std::int64_t kTicksPerSecond = 10000000;

// Length of the UTF-8 sequence led by c; stray bytes count as one character.
std::size_t CharLength(unsigned char c) {
  if (c >= 0xF0 && c < 0xF8) return 4;
  // Bytes from 0xF8 up get past the first test and end here as 1; continuation bytes 0x80 to 0xBF
  // fall through to the last return. So '?' steps over at least one byte whatever the name holds.
  if (c >= 0xE0) return c < 0xF0 ? 3 : 1;
  if (c >= 0xC0) return 2;
  return 1;
}

// Greedy match with one point of return: the last '*' and the place in name where its run ends.
// Going back to an earlier star is never needed, since the later one can absorb whatever that
// would. With "a*c" on "abcbc" the first 'c' matches too early; the star then grows over "bcb" and
// the last 'c' ends both.
bool Match(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      // A sequence cut off at the end of the name must not carry n past its size.
      n += std::min(CharLength(static_cast<unsigned char>(name[n])),
                    name.size() - n);
    } else if (p < pattern.size() &&
               LowerAscii(pattern[p]) == LowerAscii(name[n])) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      // Mismatch after a star: let the star take one byte more and try the rest of the pattern
      // again from there.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Stars left over match nothing, so "a*" accepts "a"; anything else left over means the name was
  // too short.
  return p == pattern.size();
}

}  // namespace

// The code keeps the plain errno value under the generic category; Listing::Accepts reads it back
// to tell a vanished entry from a real failure.
void ThrowSystemError(int err, std::string_view what, std::string_view path) {
  std::string context(what);
  context += ": ";
  context += path;
  throw std::system_error(err, std::generic_category(), context);
}

struct statx StatxOrThrow(int dirfd, const std::string& path,
                          const std::string& context) {
  struct statx st;
  if (RetryOnEintr([&] {
        return Sys().statx(dirfd, path.c_str(), AT_STATX_SYNC_AS_STAT,
                           kStatxMask, &st);
      }) != 0) {
    ThrowSystemError(errno, "cannot query", context);
  }
  return st;
}

std::string LastComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // "/usr/lib//" gives "lib". The root is left as a single "/" by the loop and returned whole,
  // since the text after its slash would be empty.
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || path.size() == 1) {
    return std::string(path);
  }
  return std::string(path.substr(slash + 1));
}

FileTime FileTimeFromUnix(std::int64_t seconds, std::uint32_t nanoseconds) {
  // Times before 1601 have no tick count and become the default FileTime.
  if (seconds < -kEpochDifference) return FileTime{};
  // The spare second leaves room for the fraction added below, so the signed sum cannot overflow.
  // At the other end of the scale, Unix time 0 gives 116444736000000000 ticks.
  constexpr std::int64_t kMaxSeconds =
      std::numeric_limits<std::int64_t>::max() / kTicksPerSecond -
      kEpochDifference - 1;
  if (seconds > kMaxSeconds) seconds = kMaxSeconds;
  auto ticks = static_cast<std::uint64_t>(
      (seconds + kEpochDifference) * kTicksPerSecond + nanoseconds / 100);
  return FileTime{static_cast<std::uint32_t>(ticks),
                  static_cast<std::uint32_t>(ticks >> 32)};
}

LocalTime ToLocalTime(FileTime time) {
  std::uint64_t ticks = std::uint64_t{time.high} << 32 | time.low;
  // Dividing while still unsigned rounds down before the epoch is shifted, so times before 1970
  // also lose their fraction towards the past.
  auto seconds = static_cast<time_t>(
      static_cast<std::int64_t>(ticks / kTicksPerSecond) - kEpochDifference);
  struct tm fields;
  if (localtime_r(&seconds, &fields) == nullptr) {
    ThrowSystemError(EOVERFLOW, "cannot convert time", std::to_string(ticks));
  }
  return LocalTime{fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday,
                   fields.tm_hour,        fields.tm_min,     fields.tm_sec};
}

EntryStatus QueryEntry(const std::string& path) {
  return StatusFromStatx(path, StatxOrThrow(AT_FDCWD, path, path), true);
}

bool IsFolderPath(const std::string& path) {
  struct statx st;
  // Any failure counts as "no folder"; the mode is looked at only after the call succeeded, as st
  // is unset otherwise.
  return RetryOnEintr([&] {
           return Sys().statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT,
                              STATX_TYPE, &st);
         }) == 0 &&
         S_ISDIR(st.stx_mode);
}

EntryStamp StampFromStatx(int err, const struct statx& st) {
  EntryStamp stamp;
  // After a failure st may never have been filled in, so only the error is recorded and the other
  // fields keep their defaults.
  if (err != 0) {
    stamp.error = err;
    return stamp;
  }
  stamp.device = std::uint64_t{st.stx_dev_major} << 32 | st.stx_dev_minor;
  stamp.inode = st.stx_ino;
  stamp.change = {st.stx_ctime.tv_sec, st.stx_ctime.tv_nsec};
  stamp.lastWrite = {st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec};
  stamp.size = static_cast<std::int64_t>(st.stx_size);
  return stamp;
}

EntryStamp StampOf(const std::string& path) {
  struct statx st;
  const int result = RetryOnEintr([&] {
    return Sys().statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT,
                       STATX_BASIC_STATS, &st);
  });
  return StampFromStatx(result == 0 ? 0 : errno, st);
}

std::uint32_t QueryAttributes(const std::string& path) {
  return QueryEntry(path).attributes;
}

std::int64_t QueryLength(const std::string& path) {
  // Without the stored facts: a length needs neither DOS attributes nor a creation time.
  return StatusFromStatx(path, StatxOrThrow(AT_FDCWD, path, path), false).size;
}

bool HasWildcards(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

bool MatchesWildcards(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*") return true;  // Windows' "every name"
  return Match(pattern, name);
}

std::optional<EntryStatus> FindFirst(const std::string& pattern) {
  try {
    try {
      // The text as written comes first, so a file really named "a*" is found as itself before the
      // star is read as a wildcard.
      return QueryEntry(pattern);
    } catch (const std::system_error&) {
      if (!HasWildcards(LastComponent(pattern))) throw;
    }
    // With every type bit in the mask the listing accepts names without querying them. The first
    // match is the first in the directory's own order, not in sorted order.
    Listing listing(pattern, kListingTypeBits);
    Listing::Entry entry;
    if (!listing.Next(entry)) return std::nullopt;
    EntryStatus status = QueryEntry(listing.folder() + entry.name);
    status.name = entry.name;
    return status;
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

}  // namespace calvaro::platform
