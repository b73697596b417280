// SPDX-License-Identifier: MIT

// The window's open-file dialog "Cd", shared by both commands: it keeps the
// filter, the title and the folder of the last choice while the program runs.
//
// Each Choose shows a fresh toolkit dialog, since one reused through exec()
// leaves its name completer's popup on screen over the window. Nothing of it
// is written to disk: the toolkit's own dialog settings are turned off.
#ifndef CALVARO_WINDOW_OPENFILEDIALOG_H_
#define CALVARO_WINDOW_OPENFILEDIALOG_H_

#include <QFileDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QWidget;

namespace calvaro::window {

// Turns a filter text in Windows' common-dialog syntax, "|"-separated
// description and pattern pairs with patterns separated by ";", into Qt name
// filters such as "Tutti i Files (*)". "*.*" means every file, so it becomes
// "*".
QStringList NameFiltersFromFormFilter(const QString& formFilter);

class OpenFileDialog : public QObject {
 public:
  // The dialogs it shows are modal to parent.
  explicit OpenFileDialog(QWidget* parent);

  // Shows the pairs of formFilter and preselects the first.
  void SetFormFilter(const QString& formFilter);
  void SetTitle(const QString& title) { title_ = title; }
  // With acceptFolders, a folder selected and confirmed (or typed) is chosen
  // itself instead of entered; files are still accepted.
  void SetAcceptFolders(bool acceptFolders) { acceptFolders_ = acceptFolders; }

  const QString& title() const { return title_; }
  const QStringList& nameFilters() const { return nameFilters_; }
  // The folder the next dialog opens in; empty before the first one.
  const QString& folder() const { return folder_; }

  // Shows a dialog modally: the chosen file's full path, a chosen folder's
  // path with a trailing '/', or an empty text when nothing was chosen.
  QString Choose();
  // The dialog on screen while Choose runs, else null.
  QFileDialog* shown() const { return shown_; }

 private:
  QWidget* parent_;
  QString title_;
  QStringList nameFilters_;
  QString folder_;
  QStringList history_;
  bool acceptFolders_ = false;
  QPointer<QFileDialog> shown_;
};

}  // namespace calvaro::window

#endif  // CALVARO_WINDOW_OPENFILEDIALOG_H_
