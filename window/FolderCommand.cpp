// SPDX-License-Identifier: MIT

// The folder command (ApriFilePerCartella): the inspection's stages, each
// shown as it ends.
#include <QString>
#include <array>
#include <memory>
#include <string>

#include "records/Records.h"
#include "window/FCalvaro.h"
#include "window/Presentation.h"

namespace calvaro::window {

void FCalvaro::InspectFolder(const std::string& path) {
  Run(Command::kFolder, [&] {
    auto record = std::make_shared<records::FolderRecord>();
    record->path = path;
    shownFolder_ = record;
    shownFile_.reset();
    // Lines 3 to 15 stay empty.
    std::array<QString, kInfoLines> prefixes;
    for (int line = 0; line < kInfoLines; ++line) {
      prefixes[static_cast<std::size_t>(line)] = FolderLinePrefix(line);
    }
    BlankAll(prefixes);
    record->folder = GetFolder(path);
    SetLine(0, FolderLine(*record, 0));
    records::InspectFolder(*record, [&] {
      if (record->stagesDone <= 2) {
        SetLine(record->stagesDone, FolderLine(*record, record->stagesDone));
      }
    });
    SetAttributes(record->attributes);
    outcome_ = FolderOutcome(*record);
  });
}

}  // namespace calvaro::window
