// SPDX-License-Identifier: MIT

// What the process's environment says: variables, the home and the current
// folder.
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Internal.h"
#include "platform/Platform.h"

namespace calvaro::platform {

std::optional<std::string> EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> HomeFolder() {
  if (std::optional<std::string> home = EnvironmentValue("HOME")) {
    if (!home->empty()) return home;
  }
  // Without HOME, the login's own entry, as a shell would find it.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

std::string CurrentFolder() {
  for (std::size_t size = 4096;; size *= 2) {
    std::string path(size, '\0');
    if (getcwd(path.data(), path.size()) != nullptr) {
      path.resize(path.find('\0'));
      return path;
    }
    if (errno != ERANGE)
      ThrowSystemError(errno, "cannot read the current folder", ".");
  }
}

}  // namespace calvaro::platform
