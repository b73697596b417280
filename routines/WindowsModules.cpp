// SPDX-License-Identifier: MIT

// Which modules are Windows' own, which of them are API sets, and which the
// loader takes from the system folder whatever lies beside a program.
#include "routines/WindowsModules.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/Ascii.h"
#include "platform/Platform.h"
#include "routines/Calvaro.h"
#include "routines/ModuleCollector.h"
#include "routines/Mutex.h"

namespace calvaro {
namespace detail {

std::vector<std::string> KnownDllsInRegistry(std::string_view text) {
  // Wine writes each key as a line "[path] stamp", its backslashes doubled,
  // and each value as "name"="data" on the lines after it.
  constexpr std::string_view kKey =
      "[System\\\\CurrentControlSet\\\\Control\\\\Session "
      "Manager\\\\KnownDLLs]";
  std::vector<std::string> names;
  std::size_t at = 0;
  bool inKey = false;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with('[')) {
      if (inKey) break;
      inKey = StartsIgnoringCase(line, kKey);
      continue;
    }
    if (!inKey) continue;
    // "kernel32"="kernel32.dll": the data is the module's name.
    const std::size_t equals = line.find("\"=\"");
    if (!line.starts_with('"') || equals == std::string_view::npos ||
        !line.ends_with('"')) {
      continue;
    }
    std::string_view data = line.substr(equals + 3, line.size() - equals - 4);
    if (data.empty() || data.find('\\') != std::string_view::npos) continue;
    names.push_back(LowerAsciiName(data));
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

namespace {

// Each registry is read once a run, and again only when it changed.
struct ReadRegistry {
  platform::FileStamp stamp;
  std::vector<std::string> knownDlls;
};
Mutex registryMutex;
std::map<std::string, ReadRegistry> readRegistries GUARDED_BY(registryMutex);

// The known DLLs the prefix's system.reg names; none when it cannot be read
// or names none. A registry of more than this is no prefix's.
constexpr std::int64_t kMostRegistryBytes = std::int64_t{256} << 20;

std::optional<std::vector<std::string>> PrefixKnownDlls(
    const std::string& root) {
  const std::string path = root + "system.reg";
  try {
    const platform::BinaryFile file = platform::BinaryFile::Open(path);
    const platform::FileStamp stamp = file.Stamp();
    // Held while it reads, so that the batch's threads read it once.
    MutexLock lock(registryMutex);
    const auto read = readRegistries.find(path);
    if (read != readRegistries.end() && read->second.stamp == stamp) {
      if (read->second.knownDlls.empty()) return std::nullopt;
      return read->second.knownDlls;
    }
    if (stamp.size > kMostRegistryBytes) return std::nullopt;
    std::string text(static_cast<std::size_t>(stamp.size), '\0');
    text.resize(file.ReadAt(0, text.data(), text.size()));
    std::vector<std::string> names = KnownDllsInRegistry(text);
    readRegistries[path] = {stamp, names};
    if (names.empty()) return std::nullopt;
    return names;
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

}  // namespace

bool IsFoldedWindowsModule(std::string_view folded) {
  const auto table = WindowsModuleNames();
  return std::binary_search(table.begin(), table.end(), folded);
}

bool IsFoldedWindowsModule(std::string_view folded, std::uint64_t hash) {
  // A bit a hash's low 16 bits: for the table's thousand names, about one
  // name in seventy that is none of them goes on to the search.
  static const std::array<std::uint64_t, 1024> filter = [] {
    std::array<std::uint64_t, 1024> bits{};
    for (std::string_view name : WindowsModuleNames()) {
      const std::uint64_t at = FoldedNameSet::Hash(name) & 0xFFFF;
      bits[at >> 6] |= std::uint64_t{1} << (at & 63);
    }
    return bits;
  }();
  const std::uint64_t at = hash & 0xFFFF;
  return (filter[at >> 6] >> (at & 63) & 1) != 0 &&
         IsFoldedWindowsModule(folded);
}

bool IsFoldedApiSet(std::string_view folded) {
  return (folded.starts_with("api-ms-win-") || folded.starts_with("ext-ms-")) &&
         IsFoldedWindowsModule(folded);
}

}  // namespace detail

bool IsWindowsModule(std::string_view name) {
  return detail::IsFoldedWindowsModule(LowerAsciiName(name));
}

bool IsApiSetName(std::string_view name) {
  return detail::IsFoldedApiSet(LowerAsciiName(name));
}

std::vector<std::string> KnownDllsOf(const WindowsTree& tree) {
  if (tree.kind == WindowsTreeKind::kWinePrefix ||
      tree.kind == WindowsTreeKind::kUserPrefix) {
    if (auto names = detail::PrefixKnownDlls(tree.root)) return *names;
  }
  const auto table = detail::DefaultKnownDlls();
  return {table.begin(), table.end()};
}

}  // namespace calvaro
