// SPDX-License-Identifier: MIT

// Any stored DOS attribute blob parses without fault: either no attributes
// or a word, and a creation time only alongside a well-formed blob.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/Platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view blob(reinterpret_cast<const char*>(data), size);
  calvaro::platform::FileTime created;
  auto word = calvaro::platform::ParseDosAttrib(blob, &created);
  auto again = calvaro::platform::ParseDosAttrib(blob);
  if (word != again) __builtin_trap();
  return 0;
}
