// The dependency scanner: ".DLL" and ".OCX" names in a file's raw bytes.
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "routines/Calvaro.h"
#include "routines/ModuleCollector.h"
#include "routines/WindowReader.h"

namespace calvaro {

bool GetDependencies(const std::string& path, NameList& list) {
  // Only the platform's calls sit inside the try blocks: an error of the
  // event pump passes to the caller.
  std::optional<platform::BinaryFile> file;
  std::optional<detail::WindowReader> reader;
  try {
    if (list.slots.empty()) return false;  // a list without bounds
    // Opening decides: any regular file is read, hidden and system ones too.
    file.emplace(platform::BinaryFile::Open(path));
    reader.emplace(*file);
  } catch (const std::system_error&) {
    return false;
  }
  detail::ModuleCollector collector(list);
  for (;;) {
    std::string_view window;
    try {
      if (!reader->Next(window)) return true;
    } catch (const std::system_error&) {
      return false;
    }
    collector.Scan(window, reader->index() == 0);
    platform::RunEventPump();
  }
}

FileScan ScanFile(const std::string& path, NameList& list,
                  std::span<const int> selectors) {
  // TODO(scan): one pass over the file.
  FileScan scan;
  try {
    platform::BinaryFile::Open(path);
  } catch (const std::system_error& error) {
    scan.error = error.code();
  }
  scan.readToEnd = GetDependencies(path, list);
  scan.versions = GetVersionStrings(path, selectors);
  return scan;
}

}  // namespace calvaro
