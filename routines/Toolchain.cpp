// SPDX-License-Identifier: MIT

// The runtime folders of an installed mingw-w64 cross toolchain.
#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Ascii.h"
#include "platform/Platform.h"
#include "routines/Calvaro.h"
#include "routines/Mutex.h"

namespace calvaro {
namespace {

detail::Mutex toolchainMutex;
std::map<std::string, Toolchain> toolchains GUARDED_BY(toolchainMutex);

Toolchain Find(const std::string& triplet) {
  Toolchain toolchain;
  toolchain.triplet = triplet;
  if (!IsToolchainTriplet(triplet)) return toolchain;
  // Each thread model's own runtime first, as its compiler names it; the
  // compilers without a model are those the alternatives system chose.
  const std::vector<std::string> runtimes = {
      "libstdc++-6.dll", "libgcc_s_seh-1.dll", "libgcc_s_dw2-1.dll",
      "libwinpthread-1.dll"};
  auto add = [&toolchain](const std::string& folder) {
    if (std::find(toolchain.folders.begin(), toolchain.folders.end(), folder) ==
        toolchain.folders.end()) {
      toolchain.folders.push_back(folder);
    }
  };
  for (const char* compiler : {"-g++-posix", "-g++-win32", "-gcc-posix",
                               "-gcc-win32", "-g++", "-gcc"}) {
    for (const std::string& runtime : runtimes) {
      const std::optional<std::string> printed = platform::ProgramOutput(
          {triplet + compiler, "-print-file-name=" + runtime});
      if (!printed) break;  // no such compiler
      toolchain.installed = true;
      std::string path = *printed;
      while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) {
        path.pop_back();
      }
      // A runtime it cannot find it prints as the bare name.
      if (path.empty() || path.front() != kNativeSeparator) continue;
      const std::filesystem::path normal =
          std::filesystem::path(path).lexically_normal();
      const std::string folder = normal.parent_path().string();
      if (platform::IsFolderPath(folder)) add(WithSeparator(folder));
    }
  }
  if (!toolchain.installed) return toolchain;
  // Where Debian's mingw-w64 builds of libraries put their DLLs.
  for (const char* part : {"/lib", "/bin"}) {
    const std::string folder = "/usr/" + triplet + part;
    if (platform::IsFolderPath(folder)) add(WithSeparator(folder));
  }
  return toolchain;
}

}  // namespace

bool IsToolchainTriplet(std::string_view triplet) {
  return !triplet.empty() && triplet.front() != '-' &&
         std::all_of(triplet.begin(), triplet.end(), [](char c) {
           return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_' || c == '.';
         });
}

std::string ToolchainTriplet(std::optional<std::uint16_t> machine) {
  if (machine == kMachineX64) return "x86_64-w64-mingw32";
  if (machine == kMachineX86) return "i686-w64-mingw32";
  return {};
}

Toolchain FindToolchain(const std::string& triplet) {
  {
    detail::MutexLock lock(toolchainMutex);
    const auto found = toolchains.find(triplet);
    if (found != toolchains.end()) return found->second;
  }
  Toolchain toolchain = Find(triplet);
  detail::MutexLock lock(toolchainMutex);
  return toolchains.emplace(triplet, std::move(toolchain)).first->second;
}

}  // namespace calvaro
