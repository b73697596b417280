// SPDX-License-Identifier: MIT

// The dependency list List1: a model that presents a file's record (shared
// with the window, so no name is copied into an item of its own) shown by a
// view of uniform rows, so a list of a million names appears at once. Each
// name carries its state in the record's resolution: an icon, and the state
// in words in its tooltip and accessible description. After the names (or
// instead of them) comes the record's one message, such as "Nessuna
// dipendenza Trovata in ..." or why the file could not be read to its end.
#ifndef CALVARO_WINDOW_NAMELISTMODEL_H_
#define CALVARO_WINDOW_NAMELISTMODEL_H_

#include <QAbstractListModel>
#include <QFontMetrics>
#include <QIcon>
#include <QListView>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <optional>

#include "records/Records.h"
#include "routines/Calvaro.h"

namespace calvaro::window {

class NameListModel : public QAbstractListModel {
 public:
  // The item's true text, control characters and all, for copying.
  static constexpr int kTrueTextRole = Qt::UserRole;

  explicit NameListModel(QObject* parent = nullptr);

  // Shows the record's modules, each with its state once resolution gave
  // it one, then the record's message, if any. The record's list must not
  // change while it is shown.
  void Show(std::shared_ptr<const records::FileRecord> record);
  void Clear() { Show(nullptr); }
  // The number of names shown, the message not counted.
  int NameCount() const { return static_cast<int>(count_); }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QString TrueText(int row) const;
  // Where the name of row was found, in words ("non cercato" where the
  // search did not reach it), and how the file needs it; empty for the
  // message.
  QString StateText(int row) const;

 private:
  // The state of a name's row; none for the message.
  std::optional<ModuleStatus> Status(int row) const;

  std::shared_ptr<const records::FileRecord> record_;
  // One icon for each state, looked up once.
  std::array<QIcon, kModuleStates> icons_;
  ListIndex count_ = 0;
  QString message_;
};

// A row's text as the list draws it in width pixels of metrics' font: a
// path that does not fit loses the middle of its folder part, never its
// file name (which is cut at its end only where it alone is too wide); any
// other text is cut at its end.
QString RowText(const QString& text, const QFontMetrics& metrics, int width);

// The view: Ctrl+A selects every row, Ctrl+C copies the selected rows, one
// a line, each module with its state as the copied report gives it. With
// nothing selected, Ctrl+C is left to the window.
class NameListView : public QListView {
 public:
  explicit NameListView(QWidget* parent);

  // The selected rows in row order, one a line: each true text, and a
  // module's state in words after it in parentheses.
  QString SelectedText() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace calvaro::window

#endif  // CALVARO_WINDOW_NAMELISTMODEL_H_
