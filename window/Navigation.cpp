// SPDX-License-Identifier: MIT

// Following modules from the window: opening a module from its row, the
// history of the files shown, the tree of the modules' own modules and the
// session's search folders.
#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QModelIndex>
#include <QString>
#include <memory>
#include <string>
#include <utility>

#include "records/Records.h"
#include "report/DisplayText.h"
#include "report/ModuleStates.h"
#include "window/FCalvaro.h"
#include "window/InfoLine.h"
#include "window/NameListModel.h"
#include "window/SearchFolders.h"

namespace calvaro::window {

bool FCalvaro::CanGoBack() const {
  // Shown a folder, the file before it is the history's current one.
  return !history_.empty() && (historyAt_ > 0 || !shownFile_);
}

bool FCalvaro::CanGoForward() const { return historyAt_ + 1 < history_.size(); }

void FCalvaro::GoBack() {
  if (running_) {
    SayBusy();
    return;
  }
  if (!CanGoBack()) return;
  if (shownFile_) --historyAt_;
  ShowHistory();
}

void FCalvaro::GoForward() {
  if (running_) {
    SayBusy();
    return;
  }
  if (!CanGoForward()) return;
  ++historyAt_;
  ShowHistory();
}

void FCalvaro::ShowHistory() {
  const std::string file = history_[historyAt_];
  InspectFile(file);
}

void FCalvaro::OpenModule(const QModelIndex& index) {
  if (running_) {
    SayBusy();
    return;
  }
  if (!shownFile_ || !index.isValid()) return;
  const auto slot =
      static_cast<ListIndex>(index.data(NameListModel::kSlotRole).toLongLong());
  // The message row names no module.
  if (slot < 1 || slot > UpperBound(shownFile_->modules)) return;
  if (!records::HasFile(records::StateOf(*shownFile_, slot))) {
    SayNotice(report::NoFileText(*shownFile_, slot));
    return;
  }
  // The record is replaced by the command: the path is copied first.
  const std::string module(ListItem(shownFile_->modules, slot));
  InspectFile(module);
}

void FCalvaro::SetTreeShown(bool shown) {
  if (running_) {
    treeAction_->setChecked(treeShown_);
    SayBusy();
    return;
  }
  const bool changed = shown != treeShown_;
  treeShown_ = shown;
  treeAction_->setChecked(shown);
  if (changed && shownFile_) {
    const std::string file = shownFile_->path;
    InspectFile(file);
  }
}

void FCalvaro::SetFolderChooser(
    std::function<QString(QWidget* parent)> chooser) {
  folderChooser_ = std::move(chooser);
}

void FCalvaro::EditSearchFolders() {
  if (running_) {
    SayBusy();
    return;
  }
  auto chooser = folderChooser_ ? folderChooser_ : [](QWidget* parent) {
    return QFileDialog::getExistingDirectory(
        parent, QCoreApplication::translate("Calvaro",
                                            "Scegli una cartella di ricerca"));
  };
  SearchFoldersDialog dialog(searchFolders_, chooser, this);
  dialog.exec();
  if (dialog.Folders() == searchFolders_) return;
  searchFolders_ = dialog.Folders();
  form_.status->setToolTip(StatusDetail());
  if (shownFile_) {
    const std::string file = shownFile_->path;
    InspectFile(file);
  }
}

QString FCalvaro::StatusDetail() const {
  if (!outcomeDetail_.isEmpty()) return outcomeDetail_;
  return report::SessionSearchFolders(searchFolders_);
}

}  // namespace calvaro::window
