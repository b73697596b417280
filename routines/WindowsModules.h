// SPDX-License-Identifier: MIT

// The tables behind Windows' own modules: made by the build from
// routines/data.
#ifndef CALVARO_ROUTINES_WINDOWSMODULES_H_
#define CALVARO_ROUTINES_WINDOWSMODULES_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace calvaro::detail {

// Windows' own module names, in lower case, sorted.
std::span<const std::string_view> WindowsModuleNames();
// Windows 10's known DLLs, in lower case, sorted.
std::span<const std::string_view> DefaultKnownDlls();

// Whether a name already in lower case is one of Windows' own modules, or
// one of its API sets: the lookups resolution makes for every name, which
// fold it once.
bool IsFoldedWindowsModule(std::string_view folded);
bool IsFoldedApiSet(std::string_view folded);
// The same answer, given the name's FoldedNameSet::Hash: most names a file
// holds are none of Windows', and one bit of a filter passes them over
// without a search of the table.
bool IsFoldedWindowsModule(std::string_view folded, std::uint64_t hash);

// The known DLLs a Wine registry file (system.reg) names under
// System\CurrentControlSet\Control\Session Manager\KnownDLLs, in lower
// case, sorted; none when the key is not there.
std::vector<std::string> KnownDllsInRegistry(std::string_view text);

}  // namespace calvaro::detail

#endif  // CALVARO_ROUTINES_WINDOWSMODULES_H_
