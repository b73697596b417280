// SPDX-License-Identifier: MIT

// A plain transcription of the scanners' rules, without any of the fast
// code's shortcuts: each window read on its own, upper-cased whole and
// searched with std::string::find, positions counted from 1, the list
// searched with FindInList. The tests compare the unit against it on
// generated files; it is kept simple so that it is easy to trust.
#ifndef CALVARO_TESTS_REFERENCESCANNERS_H_
#define CALVARO_TESTS_REFERENCESCANNERS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "routines/Calvaro.h"

namespace calvaro::reference {

// length / kReadStride rounded half to even, in floating point.
std::int64_t LastWindow(std::int64_t length);

void ScanChunkForModules(std::string_view chunk, NameList& list,
                         bool chunkStartsFile);
bool GetDependencies(const std::string& path, NameList& list);
// Each entry from firstIndex on, in the own folder, then the system folder:
// the name as written when it exists, else the first name of the folder's
// listing that equals it ignoring ASCII case and exists, the name all in
// upper case first, then all in lower case, then the others in byte order. A
// folder text without '/' (but the empty one) is not searched; a name whose
// test fails stays bare unless the folder itself cannot be searched.
bool ResolveDependencies(std::string_view fileFolder,
                         std::string_view systemFolder, NameList& list,
                         ListIndex firstIndex);

// The search pattern of a selector: the widened key and its NULs; empty for
// selectors outside 0 to 14.
std::string VersionPattern(int selector);
// The unshaped value the window yields for the selector's key, if any.
std::optional<std::string> VersionValueInWindow(std::string_view window,
                                                int selector);
std::string GetVersionString(const std::string& path, int selector);

}  // namespace calvaro::reference

#endif  // CALVARO_TESTS_REFERENCESCANNERS_H_
