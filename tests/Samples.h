// SPDX-License-Identifier: MIT

// Files laid out as Windows executables lie, for the tests of the window and
// of the program.
#ifndef CALVARO_TESTS_SAMPLES_H_
#define CALVARO_TESTS_SAMPLES_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace calvaro::testing {

// One String entry of a version resource, starting at a 4-byte boundary:
// wLength, wValueLength, wType, the UTF-16LE key, padding, the value,
// padding.
void AppendVersionEntry(std::string& out, std::u16string_view key,
                        std::u16string_view value);

// A file as an executable's bytes lie: module names among other bytes, then
// a version resource whose string entries are laid out as resources store
// them (UTF-16LE keys and values, zero padding to 4-byte boundaries). Exactly
// kAuthoredSize bytes.
inline constexpr std::int64_t kAuthoredSize = 4100;
std::string AuthoredExecutable();

}  // namespace calvaro::testing

#endif  // CALVARO_TESTS_SAMPLES_H_
