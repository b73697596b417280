// SPDX-License-Identifier: MIT

#include "window/SearchFolders.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "report/DisplayText.h"

namespace calvaro::window {

// Edits a private copy of the session's search folders, which the caller reads back through
// Folders() once the dialog has closed. folders_ is the one true list; the widget only mirrors it,
// and Add and RemoveSelected change folders_ first and then have Refill rebuild the rows. Each
// change counts at once, so there is no cancelling: however the dialog is closed, Folders() gives
// the edited list.
SearchFoldersDialog::SearchFoldersDialog(std::vector<std::string> folders,
                                         FolderChooser chooser, QWidget* parent)
    : QDialog(parent),
      folders_(std::move(folders)),
      chooser_(std::move(chooser)) {
  setObjectName(QStringLiteral("SearchFoldersDialog"));
  setWindowTitle(QStringLiteral("Cartelle di ricerca"));
  auto* layout = new QVBoxLayout(this);
  auto* caption = new QLabel(
      QStringLiteral("Cartelle dove cercare i moduli dopo quelle di sistema, "
                     "nell'ordine (per questa sessione):"),
      this);
  caption->setWordWrap(true);
  layout->addWidget(caption);
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("SearchFolders"));
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setAccessibleName(QStringLiteral("Cartelle di ricerca"));
  caption->setBuddy(list_);
  layout->addWidget(list_);
  auto* buttons = new QDialogButtonBox(this);
  // Buttons of the action role do not close the dialog, so several folders can be added or removed
  // in one visit.
  QPushButton* add = buttons->addButton(QStringLiteral("Aggiungi\u2026"),
                                        QDialogButtonBox::ActionRole);
  add->setObjectName(QStringLiteral("AddFolder"));
  QPushButton* remove = buttons->addButton(QStringLiteral("Rimuovi"),
                                           QDialogButtonBox::ActionRole);
  remove->setObjectName(QStringLiteral("RemoveFolder"));
  QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
  close->setText(QStringLiteral("Chiudi"));
  layout->addWidget(buttons);
  connect(add, &QPushButton::clicked, this, &SearchFoldersDialog::Add);
  connect(remove, &QPushButton::clicked, this,
          &SearchFoldersDialog::RemoveSelected);
  // Close has the reject role, so the button box reports a click on it as rejected; here that ends
  // the dialog as accepted.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::accept);
  Refill();
}

void SearchFoldersDialog::Add() {
  const QString chosen = chooser_ ? chooser_(this) : QString();
  if (chosen.isEmpty()) return;
  const std::string folder = report::ToName(chosen);
  // The stored names are compared, not the texts shown. A folder already listed keeps its place in
  // the search order.
  if (std::find(folders_.begin(), folders_.end(), folder) == folders_.end()) {
    folders_.push_back(folder);
  }
  Refill();
}

void SearchFoldersDialog::RemoveSelected() {
  std::vector<std::string> kept;
  // Row i of the widget stands for folders_[i], which holds because Refill runs after every
  // change. With the second of three rows selected, entries 0 and 2 are kept, in their order.
  for (int row = 0; row < list_->count(); ++row) {
    if (!list_->item(row)->isSelected()) {
      kept.push_back(folders_[static_cast<std::size_t>(row)]);
    }
  }
  folders_ = std::move(kept);
  Refill();
}

void SearchFoldersDialog::Refill() {
  list_->clear();
  for (const std::string& folder : folders_) {
    // The row's text is for display only and is never turned back into a folder name.
    list_->addItem(report::Visible(report::FromName(folder)));
  }
}

}  // namespace calvaro::window
