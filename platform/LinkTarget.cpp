// SPDX-License-Identifier: MIT

// What a symbolic link holds, for showing where it points.
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/Internal.h"
#include "platform/Platform.h"

namespace calvaro::platform {

std::optional<std::string> LinkTarget(const std::string& path) {
  // Far above any target a file system stores; the loop ends either way.
  constexpr std::size_t kMostBytes = std::size_t{1} << 20;
  for (std::size_t size = 256; size <= kMostBytes; size *= 2) {
    std::string target(size, '\0');
    const ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n < 0) {
      if (errno == EINVAL) return std::nullopt;  // not a link
      ThrowSystemError(errno, "cannot read link", path);
    }
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
  }
  ThrowSystemError(ENAMETOOLONG, "cannot read link", path);
}

}  // namespace calvaro::platform
