// SPDX-License-Identifier: MIT

// The file command (ApriFile): the inspection's stages, each shown as it
// ends.
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "records/Records.h"
#include "report/Presentation.h"
#include "window/FCalvaro.h"
#include "window/NameListModel.h"

namespace calvaro::window {

void FCalvaro::InspectFile(const std::string& file) {
  if (running_) return;
  // Another file than the current one goes into the history after it.
  if (history_.empty() || history_[historyAt_] != file) {
    if (!history_.empty()) history_.resize(historyAt_ + 1);
    history_.push_back(file);
    if (history_.size() > kHistoryLength) history_.erase(history_.begin());
    historyAt_ = history_.size() - 1;
  }
  Run(Command::kFile, [&] {
    auto record = std::make_shared<records::FileRecord>();
    record->path = file;
    shownFile_ = record;
    shownFolder_.reset();
    std::array<QString, kInfoLines> prefixes;
    for (int line = 0; line < kInfoLines; ++line) {
      prefixes[static_cast<std::size_t>(line)] = report::FileLinePrefix(line);
    }
    BlankAll(prefixes);

    records::ReadFileFacts(*record);
    for (int line = 0; line < kFirstVersionLine; ++line) {
      SetLine(line, report::FileLine(*record, line));
    }
    SetAttributes(record->attributes);

    // One pass over the file gives the modules and all nine version texts.
    try {
      records::Options options;
      options.searchFolders = searchFolders_;
      options.toolchain = toolchain_;
      options.transitive = treeShown_;
      options.following = [this](std::int64_t followed, std::int64_t known) {
        followed_ = followed;
        followKnown_ = known;
      };
      records::ScanFileContents(*record, options);
    } catch (...) {
      // Stopped while they were searched for, the names found stay listed,
      // those not reached as not searched.
      if (record->scanEnded) model_->Show(record);
      throw;
    }
    outcome_ = report::FileOutcome(*record);
    outcomeDetail_ = report::FileSearched(*record);
    // The list presents the record itself; its names are not copied.
    model_->Show(record, treeShown_);
    if (model_->IsTree()) form_.list->expandAll();
    form_.list->scrollToTop();
    for (int line = kFirstVersionLine; line < kInfoLines; ++line) {
      SetLine(line, report::FileLine(*record, line));
    }
  });
}

}  // namespace calvaro::window
