// SPDX-License-Identifier: MIT

// The PE tables of any bytes, read from memory and from a file of the same
// bytes: both must agree, stay within the caps, keep the exported names and
// ordinals sorted, and offer what they list. Any difference aborts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzFile.h"
#include "routines/PeTables.h"

namespace {

// Parses one input twice, as bytes in memory and through a file of the same bytes, and aborts when
// the two results differ in a compared field. The memory result then stands for both: its sizes
// are held to the caps, its export lists to their order, and each listed export is looked up again
// through PeExports. The memory file is kept across inputs and refilled for each.
bool SameImports(const std::vector<calvaro::PeImport>& a,
                 const std::vector<calvaro::PeImport>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const calvaro::PeImport& x, const calvaro::PeImport& y) {
                      return x.module == y.module && x.functions == y.functions;
                    });
}

void CheckImports(const std::vector<calvaro::PeImport>& imports) {
  if (imports.size() > calvaro::kMaxPeModules) std::abort();
  for (const calvaro::PeImport& module : imports) {
    if (module.module.size() > calvaro::kMaxPeName) std::abort();
    if (module.functions.size() > calvaro::kMaxPeFunctions) std::abort();
    for (const std::string& function : module.functions) {
      if (function.size() > calvaro::kMaxPeName) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  static calvaro::fuzz::FuzzFile file;
  const std::optional<calvaro::PeTables> memory = calvaro::ParsePeTables(input);
  // No padding is put in front, so an offset in the file is the same offset in memory.
  const std::optional<calvaro::PeTables> read =
      calvaro::ReadPeTables(file.Fill(0, input));
  if (memory.has_value() != read.has_value()) std::abort();
  // Both readers refused the input, which is a valid outcome with no tables left to check.
  if (!memory) return 0;

  const calvaro::PeTables& t = *memory;
  const calvaro::PeTables& f = *read;
  if (t.machine != f.machine || t.bits != f.bits || t.dll != f.dll ||
      t.subsystem != f.subsystem || !SameImports(t.imports, f.imports) ||
      !SameImports(t.delayImports, f.delayImports) ||
      t.exportName != f.exportName || t.exportNames != f.exportNames ||
      t.exportOrdinals != f.exportOrdinals || t.tablesError != f.tablesError) {
    std::abort();
  }
  if (t.bits != 32 && t.bits != 64) std::abort();
  CheckImports(t.imports);
  CheckImports(t.delayImports);
  // Names need only be sorted, so equal neighbours pass. Ordinals must rise strictly: the search
  // stops at the first one not below its successor, so 1, 4, 7 passes and 1, 4, 4 aborts because 4
  // >= 4.
  if (t.exportNames.size() > calvaro::kMaxPeExports ||
      t.exportOrdinals.size() > calvaro::kMaxPeExports ||
      !std::is_sorted(t.exportNames.begin(), t.exportNames.end()) ||
      std::adjacent_find(t.exportOrdinals.begin(), t.exportOrdinals.end(),
                         std::greater_equal<>()) != t.exportOrdinals.end()) {
    std::abort();
  }
  for (const std::string& name : t.exportNames) {
    if (name.size() > calvaro::kMaxPeName) std::abort();
    // A name like "#5" asks for an ordinal.
    if (!name.starts_with('#') && !calvaro::PeExports(t, name)) std::abort();
  }
  for (std::uint32_t ordinal : t.exportOrdinals) {
    if (!calvaro::PeExports(t, "#" + std::to_string(ordinal))) std::abort();
  }
  return 0;
}
