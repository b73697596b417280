// SPDX-License-Identifier: MIT

// The paths a headless run inspects: from the command line, or from a list
// of NUL-separated names in a file, a pipe or standard input.
#ifndef CALVARO_CLI_PATHLIST_H_
#define CALVARO_CLI_PATHLIST_H_

#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace calvaro::cli {

class PathList {
 public:
  // The paths given, in order.
  explicit PathList(std::vector<std::string> paths);
  // The names listed in file ("-": standard input). Throws std::system_error
  // when it cannot be opened or is a folder.
  static PathList FromList(const std::string& file);

  // The next path; false at the end. An empty name between two NULs is a
  // path too, so each entry of the list has its record. Throws
  // std::system_error when the list cannot be read on.
  bool Next(std::string& path);

 private:
  explicit PathList(platform::InputStream stream);

  std::vector<std::string> paths_;
  std::size_t next_ = 0;
  std::optional<platform::InputStream> stream_;
  std::string buffer_;  // read; from start_ on not yet handed out
  std::size_t start_ = 0;
  bool ended_ = false;
};

}  // namespace calvaro::cli

#endif  // CALVARO_CLI_PATHLIST_H_
