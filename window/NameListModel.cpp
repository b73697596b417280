// SPDX-License-Identifier: MIT

#include "window/NameListModel.h"

#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QSize>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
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

namespace {

// Draws each row's text as RowText gives it, and asks for no width of its
// own: a row spans the view, which therefore never scrolls sideways.
class RowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setWidth(1);
    return size;
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem shown = option;
    initStyleOption(&shown, index);
    const QWidget* widget = shown.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const QRect text =
        style->subElementRect(QStyle::SE_ItemViewItemText, &shown, widget);
    // The style keeps a margin on each side of the text inside that rect.
    const int margin =
        style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    shown.text =
        RowText(shown.text, shown.fontMetrics, text.width() - 2 * margin);
    style->drawControl(QStyle::CE_ItemViewItem, &shown, painter, widget);
  }
};

}  // namespace

QString RowText(const QString& text, const QFontMetrics& metrics, int width) {
  if (metrics.horizontalAdvance(text) <= width) return text;
  const qsizetype slash = text.lastIndexOf(u'/');
  if (slash < 0) return metrics.elidedText(text, Qt::ElideRight, width);
  const QString name = text.mid(slash);
  const int room = width - metrics.horizontalAdvance(name);
  if (room <= metrics.horizontalAdvance(QChar(0x2026))) {
    return metrics.elidedText(name, Qt::ElideRight, width);
  }
  return metrics.elidedText(text.left(slash), Qt::ElideMiddle, room) + name;
}

NameListView::NameListView(QWidget* parent) : QListView(parent) {
  setItemDelegate(new RowDelegate(this));
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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
