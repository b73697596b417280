// SPDX-License-Identifier: MIT

#include "window/NameListModel.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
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

// Looks the icons up once, so data() only picks one by the state's number; position i of icons_
// holds the icon of the ModuleState whose value is i.
NameListModel::NameListModel(QObject* parent) : QAbstractItemModel(parent) {
  for (std::size_t state = 0; state < icons_.size(); ++state) {
    icons_[state] = StateIcon(static_cast<ModuleState>(state));
  }
  lacksBelow_ = LacksBelowIcon();
}

// Rebuilds everything between the two reset calls, so views drop their indexes, selection and open
// branches and then ask again. A null record leaves the model empty, without even a message row.
void NameListModel::Show(std::shared_ptr<const records::FileRecord> record,
                         bool tree) {
  beginResetModel();
  record_ = std::move(record);
  message_ = record_ ? report::FileListMessage(*record_) : QString();
  // A view counts rows in int; a longer list shows its first rows.
  count_ = record_ ? std::min<ListIndex>(
                         std::max<ListIndex>(UpperBound(record_->modules), 0),
                         INT_MAX - 1)
                   : 0;
  // The tree is only a wish: a record that was not both followed and scanned is shown as the flat
  // list, and IsTree() callers must expect that.
  tree_ = tree && record_ && record_->followed && record_->scanned;
  rows_.clear();
  place_.clear();
  children_.clear();
  top_.clear();
  if (tree_) {
    rows_ = records::ModuleTree(*record_);
    place_.resize(rows_.size());
    children_.resize(rows_.size());
    // Turns the parent links into child lists. Parents -1, 0, 0, -1 give top_ {0, 3}, children_[0]
    // {1, 2} and place_ {0, 0, 1, 1}; place_ is each row's position among its siblings, which
    // parent() needs.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      const std::ptrdiff_t parent = rows_[i].parent;
      std::vector<int>& siblings =
          parent < 0 ? top_ : children_[static_cast<std::size_t>(parent)];
      place_[i] = static_cast<int>(siblings.size());
      siblings.push_back(static_cast<int>(i));
    }
  }
  endResetModel();
}

// Counts tree rows at every depth, and leaves the message row out in both forms.
int NameListModel::NameCount() const {
  return tree_ ? static_cast<int>(rows_.size()) : static_cast<int>(count_);
}

// An index's internal id: 0 for the rows of a list and for the message,
// else one more than the tree row it shows.
QModelIndex NameListModel::index(int row, int column,
                                 const QModelIndex& parent) const {
  // This check also bounds the lookups below: a parent without children has a row count of 0, so
  // it never reaches children_.
  if (column != 0 || row < 0 || row >= rowCount(parent)) return {};
  if (!tree_) return createIndex(row, 0, quintptr{0});
  if (!parent.isValid()) {
    // The message stands just after the last top row, with id 0 to keep it apart from the tree
    // rows.
    if (static_cast<std::size_t>(row) == top_.size()) {
      return createIndex(row, 0, quintptr{0});
    }
    return createIndex(
        row, 0, static_cast<quintptr>(top_[static_cast<std::size_t>(row)]) + 1);
  }
  // The id cannot be 0 here, as rowCount() gives such a parent no rows, so the subtraction does
  // not wrap.
  const auto up = static_cast<std::size_t>(parent.internalId() - 1);
  return createIndex(
      row, 0,
      static_cast<quintptr>(children_[up][static_cast<std::size_t>(row)]) + 1);
}

// Must give the same index that index() made for the parent, row and id alike. A child whose
// parent is tree row 3, second at the top, answers row 1 with id 4.
QModelIndex NameListModel::parent(const QModelIndex& index) const {
  const records::TreeRow* row = TreeRowOf(index);
  if (row == nullptr || row->parent < 0) return {};
  const auto up = static_cast<std::size_t>(row->parent);
  return createIndex(place_[up], 0, static_cast<quintptr>(up) + 1);
}

int NameListModel::rowCount(const QModelIndex& parent) const {
  // count_ stops at INT_MAX - 1, so adding this one row cannot overflow an int.
  const int message = message_.isEmpty() ? 0 : 1;
  if (!parent.isValid()) {
    return (tree_ ? static_cast<int>(top_.size()) : static_cast<int>(count_)) +
           message;
  }
  if (!tree_ || parent.internalId() == 0) return 0;
  return static_cast<int>(
      children_[static_cast<std::size_t>(parent.internalId() - 1)].size());
}

int NameListModel::columnCount(const QModelIndex& /*parent*/) const {
  return 1;
}

// The pointer is into rows_ and lasts only until the next Show(). Null means a list row, the
// message or an invalid index.
const records::TreeRow* NameListModel::TreeRowOf(
    const QModelIndex& index) const {
  if (!tree_ || !index.isValid() || index.internalId() == 0) return nullptr;
  return &rows_[static_cast<std::size_t>(index.internalId() - 1)];
}

// Slots count from 1, and 0 stands for no module. In a list of 5 names, row 0 is slot 1 and row 5,
// the message, is slot 0.
ListIndex NameListModel::SlotOf(const QModelIndex& index) const {
  if (!index.isValid()) return 0;
  if (tree_) {
    const records::TreeRow* row = TreeRowOf(index);
    return row != nullptr ? row->slot : 0;
  }
  return index.row() < count_ ? ListIndex{index.row()} + 1 : 0;
}

int NameListModel::Depth(const QModelIndex& index) const {
  const records::TreeRow* row = TreeRowOf(index);
  return row != nullptr ? row->depth : 0;
}

QString NameListModel::TrueText(const QModelIndex& index) const {
  if (!index.isValid()) return QString();
  if (const ListIndex slot = SlotOf(index); slot > 0) {
    return report::FromName(ListItem(record_->modules, slot));
  }
  return index.parent().isValid() ? QString() : message_;
}

// A tree row is worded from the row itself, a list row from its slot alone; the message has no
// state.
QString NameListModel::StateText(const QModelIndex& index) const {
  if (const records::TreeRow* row = TreeRowOf(index)) {
    return report::TreeRowWords(*record_, *row);
  }
  const ListIndex slot = SlotOf(index);
  return slot > 0 ? report::ModuleWords(*record_, slot) : QString();
}

QVariant NameListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const records::TreeRow* row = TreeRowOf(index);
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
      QString text = report::Visible(TrueText(index));
      // Its modules were listed above: the row says so where it is read.
      if (row != nullptr && row->repeated) {
        text += QStringLiteral(" (") +
                QString::fromUtf8(report::kRepeatedWords) + u')';
      }
      return text;
    }
    case Qt::ToolTipRole: {
      QStringList lines{report::Visible(TrueText(index))};
      const QString state = StateText(index);
      if (!state.isEmpty()) lines.append(state);
      if (row != nullptr) {
        // The id less one is the row's position in rows_, from which its chain is worked out.
        lines.append(report::ChainText(
            *record_, rows_, static_cast<std::size_t>(index.internalId() - 1)));
      }
      return lines.join(u'\n');
    }
    case Qt::AccessibleDescriptionRole: {
      QString state = StateText(index);
      if (row != nullptr) {
        // Depth counts from 0 but is read out from 1: a top row is "livello 1".
        state +=
            QStringLiteral("; livello %1; ").arg(row->depth + 1) +
            report::ChainText(*record_, rows_,
                              static_cast<std::size_t>(index.internalId() - 1));
      }
      return state;
    }
    case Qt::DecorationRole: {
      // Comes before the row's own state, so a module that was found still shows that something
      // beneath it is missing.
      if (row != nullptr && row->lacksBelow) return lacksBelow_;
      const ListIndex slot = SlotOf(index);
      if (slot == 0) return {};
      const ModuleState state = records::StateOf(*record_, slot);
      const auto at = static_cast<std::size_t>(state);
      return at < icons_.size() ? icons_[at] : QIcon();
    }
    case kTrueTextRole:
      return TrueText(index);
    case kSlotRole:
      return static_cast<qlonglong>(SlotOf(index));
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
    // Works on a copy, because option is const and the text is replaced before drawing.
    QStyleOptionViewItem shown = option;
    initStyleOption(&shown, index);
    const QWidget* widget = shown.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const QRect text =
        style->subElementRect(QStyle::SE_ItemViewItemText, &shown, widget);
    // The style keeps a margin on each side of the text inside that rect.
    const int margin =
        style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    // Fitted here before the style draws it: the style's own eliding, set to the middle, could cut
    // into the file name. A 200 pixel rect with a margin of 3 leaves 194 for the text.
    shown.text =
        RowText(shown.text, shown.fontMetrics, text.width() - 2 * margin);
    style->drawControl(QStyle::CE_ItemViewItem, &shown, painter, widget);
  }
};

}  // namespace

// Shortens the folder first and keeps the name after the last slash whole while it can. At width
// 100, a name taking 40 with its slash leaves 60 for the folder, elided in its middle.
QString RowText(const QString& text, const QFontMetrics& metrics, int width) {
  if (metrics.horizontalAdvance(text) <= width) return text;
  const qsizetype slash = text.lastIndexOf(u'/');
  if (slash < 0) return metrics.elidedText(text, Qt::ElideRight, width);
  const QString name = text.mid(slash);
  const int room = width - metrics.horizontalAdvance(name);
  // No room for more than an ellipsis of the folder: it is dropped and the name, slash included,
  // loses its end if need be.
  if (room <= metrics.horizontalAdvance(QChar(0x2026))) {
    return metrics.elidedText(name, Qt::ElideRight, width);
  }
  return metrics.elidedText(text.left(slash), Qt::ElideMiddle, room) + name;
}

NameListView::NameListView(QWidget* parent) : QTreeView(parent) {
  // The view does not take ownership of a delegate; being its parent is what deletes it.
  setItemDelegate(new RowDelegate(this));
  setHeaderHidden(true);
  // The one column spans the view, which never scrolls sideways.
  header()->setStretchLastSection(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Every row is one line of the same font: the view need not measure each.
  setUniformRowHeights(true);
  setRootIsDecorated(false);
  // The user can neither open nor close a branch, so which ones are open is up to the code that
  // holds the view.
  setItemsExpandable(false);
  setExpandsOnDoubleClick(false);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setTextElideMode(Qt::ElideMiddle);
  // A state's icon no taller than the text, so rows keep to one line.
  const int side = fontMetrics().height();
  setIconSize(QSize(side, side));
  connect(this, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex& index) {
            // Calling an empty std::function throws, so the opener is tested at both places that
            // use it.
            if (opener_) opener_(index);
          });
}

void NameListView::SetOpener(std::function<void(const QModelIndex&)> opener) {
  opener_ = std::move(opener);
}

QString NameListView::SelectedText() const {
  // The cast is unchecked: the view must have been given a NameListModel, and no proxy, before
  // this runs.
  const auto* names = static_cast<const NameListModel*>(model());
  QStringList rows;
  // As the copied report gives a module: its state beside it.
  auto add = [&](const QModelIndex& index) {
    // Two spaces for each level, so a row at depth 2 starts after four; list rows have depth 0 and
    // no indent.
    const QString text =
        QString(names->Depth(index) * 2, u' ') + names->TrueText(index);
    const QString state = names->StateText(index);
    rows.append(state.isEmpty() ? text
                                : text + QStringLiteral(" (") + state + u')');
  };
  if (names->IsTree()) {
    // In the order shown: down the rows, each selected one.
    for (QModelIndex index = names->index(0, 0); index.isValid();
         index = indexBelow(index)) {
      if (selectionModel()->isSelected(index)) add(index);
    }
    return rows.join(u'\n');
  }
  // A list may hold a million rows: only its selected runs are read.
  std::vector<std::pair<int, int>> runs;
  for (const QItemSelectionRange& range : selectionModel()->selection()) {
    runs.emplace_back(range.top(), range.bottom());
  }
  // The selection keeps its ranges in the order they were made; sorting gives the rows from top to
  // bottom.
  std::sort(runs.begin(), runs.end());
  // The first row not yet written, so that overlapping runs copy no row twice. Runs 2 to 5 and 4
  // to 8 write 2 to 5, set next to 6, then write 6 to 8.
  int next = 0;
  for (const auto& [top, bottom] : runs) {
    for (int row = std::max(top, next); row <= bottom; ++row) {
      add(names->index(row, 0));
    }
    // The maximum keeps next from moving back when a run lies inside an earlier one.
    next = std::max(next, bottom + 1);
  }
  return rows.join(u'\n');
}

void NameListView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    if (!selectionModel()->hasSelection()) {
      // With nothing selected the clipboard keeps what it holds, and the ignored key goes on to
      // the parent widget.
      event->ignore();
      return;
    }
    QApplication::clipboard()->setText(SelectedText());
    event->accept();
    return;
  }
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      event->modifiers() == Qt::NoModifier && currentIndex().isValid()) {
    // Opens the current row, not the whole selection; the key is consumed even when no opener is
    // set.
    if (opener_) opener_(currentIndex());
    event->accept();
    return;
  }
  QTreeView::keyPressEvent(event);
}

}  // namespace calvaro::window
