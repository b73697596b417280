// SPDX-License-Identifier: MIT

// "Cartelle di ricerca…": a small dialog listing the folders the file command
// searches for modules after the system folders, in order, with buttons to
// add one (through a folder dialog) and to remove the selected ones. The
// folders last for the session; nothing is saved.
#ifndef CALVARO_WINDOW_SEARCHFOLDERS_H_
#define CALVARO_WINDOW_SEARCHFOLDERS_H_

#include <QDialog>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QListWidget;

namespace calvaro::window {

class SearchFoldersDialog : public QDialog {
 public:
  // Asks for one folder; an empty text means none was chosen.
  using FolderChooser = std::function<QString(QWidget* parent)>;

  SearchFoldersDialog(std::vector<std::string> folders, FolderChooser chooser,
                      QWidget* parent = nullptr);

  const std::vector<std::string>& Folders() const { return folders_; }
  // Asks for a folder and adds it at the end, unless it is listed already.
  void Add();
  // Removes the selected folders.
  void RemoveSelected();

 private:
  void Refill();

  std::vector<std::string> folders_;
  FolderChooser chooser_;
  QListWidget* list_ = nullptr;
};

}  // namespace calvaro::window

#endif  // CALVARO_WINDOW_SEARCHFOLDERS_H_
