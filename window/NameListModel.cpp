// SPDX-License-Identifier: MIT

#include "window/NameListModel.h"

#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>
#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "window/DisplayText.h"

namespace calvaro::window {

void NameListModel::SetNames(NameList names, const QString& message) {
  beginResetModel();
  names_ = std::move(names);
  message_ = message;
  // A view counts rows in int; a longer list shows its first rows.
  count_ = std::min<ListIndex>(std::max<ListIndex>(UpperBound(names_), 0),
                               INT_MAX - 1);
  endResetModel();
}

int NameListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return static_cast<int>(count_) + (message_.isEmpty() ? 0 : 1);
}

QString NameListModel::TrueText(int row) const {
  if (row >= 0 && row < count_) {
    return FromName(ListItem(names_, ListIndex{row} + 1));
  }
  return row == count_ ? message_ : QString();
}

QVariant NameListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole:
      return Visible(TrueText(index.row()));
    case kTrueTextRole:
      return TrueText(index.row());
    default:
      return {};
  }
}

NameListView::NameListView(QWidget* parent) : QListView(parent) {
  // Every row is one line of the same font: the view need not measure each.
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setTextElideMode(Qt::ElideMiddle);
}

QString NameListView::SelectedText() const {
  const auto* names = static_cast<const NameListModel*>(model());
  std::vector<std::pair<int, int>> runs;
  for (const QItemSelectionRange& range : selectionModel()->selection()) {
    runs.emplace_back(range.top(), range.bottom());
  }
  std::sort(runs.begin(), runs.end());
  QStringList rows;
  int next = 0;
  for (const auto& [top, bottom] : runs) {
    for (int row = std::max(top, next); row <= bottom; ++row) {
      rows.append(names->TrueText(row));
    }
    next = std::max(next, bottom + 1);
  }
  return rows.join(u'\n');
}

void NameListView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    if (!selectionModel()->hasSelection()) {
      event->ignore();
      return;
    }
    QApplication::clipboard()->setText(SelectedText());
    event->accept();
    return;
  }
  QListView::keyPressEvent(event);
}

}  // namespace calvaro::window
