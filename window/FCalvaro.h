// SPDX-License-Identifier: MIT

// F_Calvaro, the inspection window: two buttons, sixteen information lines,
// eight attribute boxes, the dependency list and a status line, filled by the
// file command (ApriFile) and the folder command (ApriFilePerCartella). The
// window's context menu (and Ctrl+H) also hashes the file shown, on request
// only.
//
// Commands run on the window's thread. While one runs, the unit's scanners
// call the platform's event pump, which this window installs: it shows the
// unit's progress and processes Qt events at most every kPumpInterval, and it
// stops the command (by throwing an exception only this window catches) once
// Esc was pressed or the window was closed. A button press, shortcut or drop
// that arrives through the pump is refused.
#ifndef CALVARO_WINDOW_FCALVARO_H_
#define CALVARO_WINDOW_FCALVARO_H_

#include <QString>
#include <QWidget>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "window/Form.h"

class QAction;
class QCloseEvent;
class QContextMenuEvent;
class QDragEnterEvent;
class QDropEvent;
class QEvent;
class QKeyEvent;
class QModelIndex;
class QScrollArea;
class QShowEvent;

namespace calvaro::platform {
struct Progress;
}
namespace calvaro::records {
struct FileRecord;
struct FolderRecord;
}  // namespace calvaro::records

namespace calvaro::window {

class NameListModel;
class OpenFileDialog;

// What the status line says for the unit's progress while a command runs.
// The file command's bar runs from 0 to maximum; the folder command has no
// bar (maximum 0), only counts. A bar never shows the busy animation, whose
// repaints would cost the scan time.
struct StatusShown {
  QString text;
  int maximum = 0;
  int value = 0;
};
// While the modules found are followed (the tree), the bar and the text
// count them instead: followed of known.
StatusShown StatusWhileRunning(bool fileCommand,
                               const platform::Progress& progress,
                               std::int64_t followed = 0,
                               std::int64_t known = 0);

class FCalvaro : public QWidget {
 public:
  // Asks for a path, given the dialog with its filter and title already set;
  // an empty text means nothing was chosen.
  using Chooser = std::function<QString(OpenFileDialog& dialog)>;

  static constexpr int kInfoLines = window::kInfoLines;
  static constexpr int kAttributeBoxes = window::kAttributeBoxes;
  // Processing Qt events after every read window would add about an eighth
  // to a scan (bench/window-pump).
  static constexpr std::chrono::milliseconds kPumpInterval{15};
  // While a file scan's windows go by faster than this many a millisecond,
  // the clock is read at every such window only: read at every window it
  // cost a scan on one thread 1 %. Slower windows (a file dense with names)
  // and every other pump call (resolution, a walk) read it each time.
  static constexpr int kWindowsPerClockRead = 16;
  // The status line and its bar change at most this often: each change is
  // a repaint, and at every round of events they would cost a single-thread
  // scan 3 to 4 % (bench/window-pump).
  static constexpr std::chrono::milliseconds kProgressInterval{100};
  // A command's first paint waits this long, while its events are
  // processed from its first pump call on: a shorter command paints once,
  // its results, instead of first its blank lines and stop hint, gone again
  // a moment later; a longer one shows them from then on, with its bar.
  static constexpr std::chrono::milliseconds kFirstPaintDelay{100};
  // How long the notice of a refused press or drop stays on the status line
  // before the progress shows again.
  static constexpr std::chrono::milliseconds kNoticeTime{2000};

  explicit FCalvaro(QWidget* parent = nullptr);
  ~FCalvaro() override;

  // The button handlers: ask for a path through the chooser, then inspect
  // it. Refused while a command runs.
  void OpenFile();
  void OpenFolder();

  // The file command for path, the chosen file.
  void InspectFile(const QString& path);
  // The same for a path given as the file system's bytes (a command line
  // argument), which need not be valid in any encoding.
  void InspectFile(const std::string& path);
  // The folder command for the folder of path (any file inside it, or the
  // folder itself written with its trailing separator).
  void InspectFolder(const QString& path);
  void InspectFolder(const std::string& path);

  // Folders the file command searches for modules after the system folders,
  // in order, for the rest of the session.
  void SetSearchFolders(std::vector<std::string> folders) {
    searchFolders_ = std::move(folders);
  }
  const std::vector<std::string>& SearchFolders() const {
    return searchFolders_;
  }
  // The mingw-w64 toolchain whose runtime folders the file command searches
  // too (records::Options::toolchain); none by default.
  void SetToolchain(std::optional<std::string> toolchain) {
    toolchain_ = std::move(toolchain);
  }
  // "Cartelle di ricerca…": the dialog that adds and removes them; when they
  // changed and a file is shown, its command runs again with them.
  void EditSearchFolders();
  // Replaces the folder dialog of EditSearchFolders (tests script it).
  void SetFolderChooser(std::function<QString(QWidget* parent)> chooser);

  // The files shown, at most kHistoryLength, while the program runs: a file
  // command on another file than the one shown adds it after the current
  // one (dropping those after it).
  static constexpr std::size_t kHistoryLength = 50;
  // Alt+Left and Alt+Right: the file command again on the file before or
  // after the current one in the history. Refused while a command runs.
  void GoBack();
  void GoForward();
  bool CanGoBack() const;
  bool CanGoForward() const;

  // Return or a double click on a row of the list: the file command on the
  // row's module, where it was found as a file; else the status line says
  // there is none. Refused while a command runs.
  void OpenModule(const QModelIndex& index);

  // "Mostra i moduli indiretti" (Ctrl+T): whether the file command follows
  // the modules found and the list shows them as a tree. Changed while a
  // file is shown, its command runs again. For the session only.
  void SetTreeShown(bool shown);
  bool TreeShown() const { return treeShown_; }

  // Reads the file shown once more for its SHA-256, with the same progress
  // and Esc as the file command, and shows the digest on the status line;
  // the file's lines, its outcome and its report stay. Refused while a
  // command runs; does nothing when no file is shown.
  void HashShown();
  // Whether a file is shown (not a folder, nor nothing) to hash.
  bool CanHash() const;

  // Replaces the dialog step of both commands (tests script the answer).
  void SetChooser(Chooser chooser);
  bool IsRunning() const { return running_; }

  // Everything the window shows, as "Copia tutto" copies it.
  QString Report() const;
  void CopyReport() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  enum class Command { kFile, kFolder, kHash };

  // The one dialog, made on first use so that nothing lists or watches the
  // working folder before a button is pressed.
  OpenFileDialog& Dialog();
  // Runs command with the wait cursor, the status line and the event pump in
  // place; a stop request ends it at the next pump call, and an exception
  // that reaches here ends it with "Errore: " and why on the status line.
  void Run(Command kind, const std::function<void()>& command);
  void PumpEvents();
  // Sends the window's held repaint request, if one was held.
  void ReleasePaint();
  void ShowProgress();
  void RequestStop();
  // Says on the status line, for kNoticeTime, that a press or a drop was
  // refused because a command runs.
  void SayBusy();
  // Shows text on the status line for a moment, over any progress.
  void SayNotice(const QString& text);
  // The status line's tooltip: the folders the last file command searched,
  // else the session's search folders.
  QString StatusDetail() const;
  // Runs the file command on the history's current file.
  void ShowHistory();
  // Clears the list, and marks the boxes to be cleared and every line to
  // show prefixes[i] alone (the line's prefix, or nothing) until the command
  // writes them, so that nothing of the previous command stands beside the
  // new one. A line or box the command writes before the window next
  // repaints is never blanked, so one that keeps its state paints nothing.
  void BlankAll(const std::array<QString, kInfoLines>& prefixes);
  // Shows the blank lines and boxes the command has not written yet.
  void ShowBlanks();
  void SetLine(int index, const QString& text);
  void SetAttributes(const std::array<bool, kAttributeBoxes>& set);
  // The window may not be smaller than the form, unless the screen it is on
  // has no room for the form: then it keeps to the screen and the form
  // scrolls inside it.
  void FitToScreen();

  QScrollArea* scroll_ = nullptr;
  FormPanel* panel_ = nullptr;
  Form form_;
  std::array<QString, kInfoLines> blanks_;
  std::array<bool, kInfoLines> blankPending_{};
  bool boxesPending_ = false;
  NameListModel* model_ = nullptr;
  OpenFileDialog* dialog_ = nullptr;
  Chooser chooser_;

  bool running_ = false;
  bool stopRequested_ = false;
  Command command_ = Command::kFile;
  // What the status line says once the command has ended; empty when all
  // went well.
  QString outcome_;
  std::vector<std::string> searchFolders_;
  std::optional<std::string> toolchain_;
  std::function<QString(QWidget* parent)> folderChooser_;
  std::vector<std::string> history_;
  std::size_t historyAt_ = 0;  // the current file's place, when any
  bool treeShown_ = false;
  QAction* treeAction_ = nullptr;
  // While the modules found are followed: how many, of how many known.
  std::int64_t followed_ = 0;
  std::int64_t followKnown_ = 0;
  // While a command runs, how far it has got, as the status line shows it
  // between notices; for the report.
  QString progressText_;
  // The status line's tooltip then: the folders a file command searched.
  QString outcomeDetail_;
  // What the status line says once a hash of the file shown has ended: the
  // digest, or why there is none. The file command's outcome stays in
  // outcome_, for the report.
  QString hashOutcome_;
  // The record of the command shown, as far as it got.
  std::shared_ptr<records::FileRecord> shownFile_;
  std::shared_ptr<records::FolderRecord> shownFolder_;
  std::chrono::steady_clock::time_point lastEvents_;
  std::int64_t lastScanned_ = 0;  // the progress's bytes at the last call
  int callsBeforeClock_ = 0;
  std::chrono::steady_clock::time_point lastClock_;
  std::chrono::steady_clock::time_point lastProgress_;
  std::chrono::steady_clock::time_point noticeUntil_;
  // Until then the window's repaint requests are held, and a held one is
  // sent again once that time has come or the command has ended.
  std::chrono::steady_clock::time_point paintHeldUntil_;
  bool paintHeld_ = false;
  std::uint64_t commands_ = 0;  // which command holds it
};

}  // namespace calvaro::window

#endif  // CALVARO_WINDOW_FCALVARO_H_
