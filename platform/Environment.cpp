// SPDX-License-Identifier: MIT

// What the process's environment says: variables, the home and the current
// folder.
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Internal.h"
#include "platform/Platform.h"
#include "platform/Syscalls.h"

namespace calvaro::platform {

// Reads settings from environment variables, the user database and the kernel, and settles on one
// usable answer for each. An unset variable gives no value, while one set to nothing gives an
// empty string; the language and home lookups treat both as missing and go on to their next
// source. The language lookup takes its variable reader as a parameter, so it touches no process
// state itself. The CPU count starts from the scheduler's affinity mask and is then lowered by a
// quota file, whose text is parsed separately.
std::optional<std::string> EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Takes the first non-empty entry of the colon-separated LANGUAGE list, then the first non-empty
// one of the three locale variables, in that order. "::de:en" gives "de"; a list of colons only
// counts as unset.
std::string MessagesLanguage(
    const std::function<std::optional<std::string>(const char*)>& lookup) {
  if (const std::optional<std::string> list = lookup("LANGUAGE")) {
    std::string_view rest = *list;
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      const std::string_view entry = rest.substr(0, colon);
      if (!entry.empty()) return std::string(entry);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::optional<std::string> value = lookup(name);
    if (value && !value->empty()) return *std::move(value);
  }
  return "C";
}

std::optional<std::string> HomeFolder() {
  if (std::optional<std::string> home = EnvironmentValue("HOME")) {
    if (!home->empty()) return home;
  }
  // Without HOME, the login's own entry, as a shell would find it.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A login without an entry is reported as success with found left null, so both are tested. The
  // strings of the entry lie in buffer, which is why the result is copied out before returning.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

std::string CurrentFolder() {
  // ERANGE means only that the buffer was too small, so it is doubled until the path fits.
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

// Reads "quota period" and rounds the quotient up: "150000 100000" gives (150000 + 99999) / 100000
// = 2, and "50000 100000" gives 1.
std::optional<int> CpusOfQuota(std::string_view cpuMax) {
  while (!cpuMax.empty() && (cpuMax.back() == '\n' || cpuMax.back() == ' ')) {
    cpuMax.remove_suffix(1);
  }
  const std::size_t space = cpuMax.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  std::int64_t quota = 0;
  std::int64_t period = 0;
  const std::string_view quotaText = cpuMax.substr(0, space);
  const std::string_view periodText = cpuMax.substr(space + 1);
  const auto [quotaEnd, quotaError] = std::from_chars(
      quotaText.data(), quotaText.data() + quotaText.size(), quota);
  const auto [periodEnd, periodError] = std::from_chars(
      periodText.data(), periodText.data() + periodText.size(), period);
  // Both numbers must use up their whole text, so "100000x 100000" is refused. Requiring a
  // positive period also keeps the division below from dividing by zero.
  if (quotaError != std::errc() || periodError != std::errc() ||
      quotaEnd != quotaText.data() + quotaText.size() ||
      periodEnd != periodText.data() + periodText.size() || quota <= 0 ||
      period <= 0) {
    return std::nullopt;  // "max" among them
  }
  const std::int64_t cpus = (quota + period - 1) / period;
  return static_cast<int>(std::min<std::int64_t>(cpus, 1 << 20));
}

int UsableCpusWithQuotaFile(const char* cpuMaxPath) {
  int cpus = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = CPU_COUNT(&set);
  if (cpus <= 0) {
    // Reached when the affinity call fails, for instance because the machine's CPU mask is larger
    // than cpu_set_t. sysconf may answer -1, hence the lower bound.
    cpus = static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
  }
  // Its first line, read with the system's calls: a stream would set up
  // the C++ locales, some 0.8 MB of pages more in every process.
  const int fd =
      RetryOnEintr([&] { return ::open(cpuMaxPath, O_RDONLY | O_CLOEXEC); });
  // A missing or unreadable file, or one without a numeric limit, leaves the count as it is. A
  // quota can only lower it: 8 usable CPUs with a quota of 2 give 2, with a quota of 16 still 8.
  if (fd >= 0) {
    char buffer[128];
    const ssize_t got =
        RetryOnEintr([&] { return ::read(fd, buffer, sizeof buffer); });
    ::close(fd);
    if (got > 0) {
      std::string_view text(buffer, static_cast<std::size_t>(got));
      text = text.substr(0, text.find('\n'));
      if (std::optional<int> quota = CpusOfQuota(text)) {
        cpus = std::min(cpus, *quota);
      }
    }
  }
  return std::max(cpus, 1);
}

int UsableCpus() {
  // cgroup v2 mounts the process's own group at /sys/fs/cgroup in a
  // container, and its limit is what the scheduler holds it to.
  return UsableCpusWithQuotaFile("/sys/fs/cgroup/cpu.max");
}

}  // namespace calvaro::platform
