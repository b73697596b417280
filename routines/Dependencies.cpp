// SPDX-License-Identifier: MIT

// The dependency scanner's drivers: ".DLL" and ".OCX" names in a file's raw
// bytes, alone or with the version texts in the same pass.
#include <span>
#include <string>
#include <utility>

#include "routines/Calvaro.h"
#include "routines/FilePass.h"
#include "routines/VersionKeys.h"

namespace calvaro {

bool GetDependencies(const std::string& path, NameList& list) {
  if (list.slots.empty()) return false;  // a list without bounds
  return detail::RunFilePass(path, &list, 0).readToEnd;
}

FileScan ScanFile(const std::string& path, NameList& list,
                  std::span<const int> selectors) {
  FileScan scan;
  // A list without bounds takes no names, as GetDependencies refuses it.
  NameList* modules = list.slots.empty() ? nullptr : &list;
  const detail::KeySet keys = detail::KeysOf(selectors);
  if (modules != nullptr || keys != 0) {
    detail::PassResult pass = detail::RunFilePass(path, modules, keys);
    scan.readToEnd = modules != nullptr && pass.readToEnd;
    scan.changed = pass.changed;
    scan.error = pass.error;
    scan.versions = detail::TextsOf(pass.values, selectors);
    scan.pe = std::move(pass.pe);
  } else {
    scan.versions = detail::TextsOf({}, selectors);
  }
  return scan;
}

}  // namespace calvaro
