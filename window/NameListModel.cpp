// SPDX-License-Identifier: MIT

#include "window/NameListModel.h"

#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>
#include <QSize>
#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "report/DisplayText.h"
#include "report/ModuleStates.h"
#include "report/Presentation.h"
#include "window/StateIcons.h"

namespace calvaro::window {

NameListModel::NameListModel(QObject* parent) : QAbstractListModel(parent) {
  static_assert(static_cast<std::size_t>(ModuleState::kMissingFunctions) + 1 ==
                std::tuple_size_v<decltype(icons_)>);
  for (std::size_t state = 0; state < icons_.size(); ++state) {
    icons_[state] = StateIcon(static_cast<ModuleState>(state));
  }
}

void NameListModel::Show(std::shared_ptr<const records::FileRecord> record) {
  beginResetModel();
  record_ = std::move(record);
  message_ = record_ ? report::FileListMessage(*record_) : QString();
  // A view counts rows in int; a longer list shows its first rows.
  count_ = record_ ? std::min<ListIndex>(
                         std::max<ListIndex>(UpperBound(record_->modules), 0),
                         INT_MAX - 1)
                   : 0;
  endResetModel();
}

int NameListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return static_cast<int>(count_) + (message_.isEmpty() ? 0 : 1);
}

QString NameListModel::TrueText(int row) const {
  if (row >= 0 && row < count_) {
    return report::FromName(ListItem(record_->modules, ListIndex{row} + 1));
  }
  return row == count_ ? message_ : QString();
}

std::optional<ModuleStatus> NameListModel::Status(int row) const {
  if (row < 0 || row >= count_) return std::nullopt;
  return records::StatusOf(*record_, ListIndex{row} + 1);
}

QString NameListModel::StateText(int row) const {
  if (row < 0 || row >= count_) return QString();
  return report::ModuleWords(*record_, ListIndex{row} + 1);
}

QVariant NameListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int row = index.row();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return report::Visible(TrueText(row));
    case Qt::ToolTipRole: {
      const QString state = StateText(row);
      return report::Visible(TrueText(row)) +
             (state.isEmpty() ? QString() : QStringLiteral("\n") + state);
    }
    case Qt::AccessibleDescriptionRole:
      return StateText(row);
    case Qt::DecorationRole:
      if (const std::optional<ModuleStatus> status = Status(row)) {
        return icons_[static_cast<std::size_t>(status->state)];
      }
      return {};
    case kTrueTextRole:
      return TrueText(row);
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
  // A state's icon no taller than the text, so rows keep to one line.
  const int side = fontMetrics().height();
  setIconSize(QSize(side, side));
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
      // As the copied report gives a module: its state beside it.
      const QString state = names->StateText(row);
      rows.append(state.isEmpty() ? names->TrueText(row)
                                  : names->TrueText(row) +
                                        QStringLiteral(" (") + state + u')');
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
