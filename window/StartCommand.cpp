// SPDX-License-Identifier: MIT

#include "window/StartCommand.h"

#include "window/FCalvaro.h"

namespace calvaro::window {

// Sets the search folders and the toolchain before the switch, so that an inspection started there
// finds them in place; kNone starts nothing but leaves both set.
void RunCommand(const cli::CommandLine& line, FCalvaro& window) {
  window.SetSearchFolders(line.searchDirs);
  window.SetToolchain(line.toolchain);
  switch (line.command) {
    case cli::CommandLine::Command::kFile:
      window.InspectFile(line.path);
      break;
    case cli::CommandLine::Command::kFolder:
      window.InspectFolder(line.path);
      break;
    case cli::CommandLine::Command::kNone:
      break;
  }
}

}  // namespace calvaro::window
