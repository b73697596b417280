// SPDX-License-Identifier: MIT

// The dependency list List1: a model that presents a file's record (shared
// with the window, so no name is copied into an item of its own) shown by a
// view of uniform rows, so a list of a million names appears at once. Each
// name carries its state in the record's resolution: an icon, and the state
// in words in its tooltip and accessible description. After the names (or
// instead of them) comes the record's one message, such as "Nessuna
// dipendenza Trovata in ..." or why the file could not be read to its end.
// A record whose modules were followed can be shown as their tree
// (records::ModuleTree): under each module followed, the modules it names.
#ifndef CALVARO_WINDOW_NAMELISTMODEL_H_
#define CALVARO_WINDOW_NAMELISTMODEL_H_

#include <QAbstractItemModel>
#include <QFontMetrics>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <QTreeView>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "records/Records.h"
#include "routines/Calvaro.h"

namespace calvaro::window {

class NameListModel : public QAbstractItemModel {
 public:
  // The item's true text, control characters and all, for copying.
  static constexpr int kTrueTextRole = Qt::UserRole;
  // The record's list slot of a module's row; 0 for the message.
  static constexpr int kSlotRole = Qt::UserRole + 1;

  explicit NameListModel(QObject* parent = nullptr);

  // Shows the record's modules, each with its state once resolution gave
  // it one, then the record's message, if any: as their tree when asked
  // and the record's modules were followed, else as a list. The record's
  // list must not change while it is shown.
  void Show(std::shared_ptr<const records::FileRecord> record,
            bool tree = false);
  void Clear() { Show(nullptr); }
  // Whether the rows are a tree.
  bool IsTree() const { return tree_; }
  // The number of names shown, the message not counted.
  int NameCount() const;

  QModelIndex index(int row, int column,
                    const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& index) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // For a row of the top level, as the list shows it.
  QString TrueText(int row) const { return TrueText(index(row, 0)); }
  QString TrueText(const QModelIndex& index) const;
  // Where the name of a row was found, in words ("non cercato" where the
  // search did not reach it), and how the file needs it; for a tree's row,
  // also whether something below it is missing; empty for the message.
  QString StateText(const QModelIndex& index) const;
  // A tree row's depth, 0 for the top level.
  int Depth(const QModelIndex& index) const;

 private:
  // The tree row an index shows; none for the list's rows and the message.
  const records::TreeRow* TreeRowOf(const QModelIndex& index) const;
  ListIndex SlotOf(const QModelIndex& index) const;

  std::shared_ptr<const records::FileRecord> record_;
  // One icon for each state, looked up once.
  std::array<QIcon, kModuleStates> icons_;
  QIcon lacksBelow_;
  ListIndex count_ = 0;
  QString message_;
  // The tree: its rows, each row's place among its parent's children, the
  // children of each row and the rows of the top level.
  bool tree_ = false;
  std::vector<records::TreeRow> rows_;
  std::vector<int> place_;
  std::vector<std::vector<int>> children_;
  std::vector<int> top_;
};

// A row's text as the list draws it in width pixels of metrics' font: a
// path that does not fit loses the middle of its folder part, never its
// file name (which is cut at its end only where it alone is too wide); any
// other text is cut at its end.
QString RowText(const QString& text, const QFontMetrics& metrics, int width);

// The view: Ctrl+A selects every row, Ctrl+C copies the selected rows, one
// a line, each module with its state as the copied report gives it. With
// nothing selected, Ctrl+C is left to the window. One column without a
// header, so a list reads as a list; a tree shows its branches, all open.
class NameListView : public QTreeView {
 public:
  explicit NameListView(QWidget* parent);

  // The selected rows in the order shown, one a line: each true text
  // (indented two spaces a level in a tree), and a module's state in words
  // after it in parentheses.
  QString SelectedText() const;
  // What Return, Enter and a double click on a row do.
  void SetOpener(std::function<void(const QModelIndex&)> opener);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::function<void(const QModelIndex&)> opener_;
};

}  // namespace calvaro::window

#endif  // CALVARO_WINDOW_NAMELISTMODEL_H_
