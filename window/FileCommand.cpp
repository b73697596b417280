// SPDX-License-Identifier: MIT

// The file command (ApriFile): the inspection's stages, each shown as it
// ends.
#include <QString>
#include <array>
#include <memory>
#include <string>

#include "records/Records.h"
#include "window/FCalvaro.h"
#include "window/NameListModel.h"
#include "window/Presentation.h"

namespace calvaro::window {

void FCalvaro::InspectFile(const std::string& file) {
  Run(Command::kFile, [&] {
    auto record = std::make_shared<records::FileRecord>();
    record->path = file;
    shownFile_ = record;
    shownFolder_.reset();
    std::array<QString, kInfoLines> prefixes;
    for (int line = 0; line < kInfoLines; ++line) {
      prefixes[static_cast<std::size_t>(line)] = FileLinePrefix(line);
    }
    BlankAll(prefixes);

    records::ReadFileFacts(*record);
    for (int line = 0; line < kFirstVersionLine; ++line) {
      SetLine(line, FileLine(*record, line));
    }
    SetAttributes(record->attributes);

    // One pass over the file gives the modules and all nine version texts.
    records::ScanFileContents(*record);
    outcome_ = FileOutcome(*record);
    outcomeDetail_ = FileSearched(*record);
    // The names move into the list's model, which shows them from there.
    const QString message = FileListMessage(*record);
    model_->SetNames(std::move(record->modules), message,
                     std::move(record->resolution));
    form_.list->scrollToTop();
    for (int line = kFirstVersionLine; line < kInfoLines; ++line) {
      SetLine(line, FileLine(*record, line));
    }
  });
}

}  // namespace calvaro::window
