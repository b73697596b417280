// SPDX-License-Identifier: MIT

// The folder command (ApriFilePerCartella): the inspection's stages, each
// shown as it ends.
#include <QString>
#include <array>
#include <memory>
#include <string>

#include "records/Records.h"
#include "report/Presentation.h"
#include "window/FCalvaro.h"
#include "window/InfoLine.h"

namespace calvaro::window {

void FCalvaro::InspectFolder(const std::string& path) {
  Run(Command::kFolder, [&] {
    auto record = std::make_shared<records::FolderRecord>();
    record->path = path;
    shownFolder_ = record;
    shownFile_.reset();
    // The lines past kFolderLines stay empty.
    std::array<QString, kInfoLines> prefixes;
    for (int line = 0; line < kInfoLines; ++line) {
      prefixes[static_cast<std::size_t>(line)] = report::FolderLinePrefix(line);
    }
    BlankAll(prefixes);
    record->folder = GetFolder(path);
    SetLine(0, report::FolderLine(*record, 0));
    records::InspectFolder(*record, [&] {
      // The own walk ends with lines 1 and 3, the tree's with 2 and 4.
      if (record->stagesDone > 2) return;
      for (int line : {record->stagesDone, record->stagesDone + 2}) {
        SetLine(line, report::FolderLine(*record, line));
        form_.lines[static_cast<std::size_t>(line)]->SetDetail(
            report::FolderLineDetail(*record, line));
      }
    });
    SetAttributes(record->attributes);
    outcome_ = report::FolderOutcome(*record);
  });
}

}  // namespace calvaro::window
