// F_Calvaro, the inspection window: two buttons, sixteen information lines,
// eight attribute boxes and the dependency list, filled by the file command
// (ApriFile) and the folder command (ApriFilePerCartella).
//
// Commands run on the window's thread. While one runs, the unit's scanners
// call the platform's event pump, which this window installs: it processes Qt
// events at most every kPumpInterval, and it stops the command (by throwing
// an exception only this window catches) once Esc was pressed or the window
// was closed. A button press that arrives through the pump is refused.
#ifndef CALVARO_WINDOW_FCALVARO_H_
#define CALVARO_WINDOW_FCALVARO_H_

#include <QString>
#include <QWidget>
#include <array>
#include <chrono>
#include <functional>
#include <string>

class QCheckBox;
class QCloseEvent;
class QEvent;
class QLabel;
class QListWidget;
class QPushButton;

namespace calvaro::window {

class OpenFileDialog;

class FCalvaro : public QWidget {
 public:
  // Asks for a path, given the dialog with its filter and title already set;
  // an empty text means nothing was chosen.
  using Chooser = std::function<QString(OpenFileDialog& dialog)>;

  static constexpr int kInfoLines = 16;
  static constexpr int kAttributeBoxes = 8;
  // Processing Qt events after every read window would add about an eighth
  // to a scan (bench/window-pump); a clock check per window costs next to
  // nothing.
  static constexpr std::chrono::milliseconds kPumpInterval{15};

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

  // Replaces the dialog step of both commands (tests script the answer).
  void SetChooser(Chooser chooser);
  bool IsRunning() const { return running_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();
  // Runs command with the wait cursor and the event pump in place; a stop
  // request ends it at the next pump call.
  void Run(const std::function<void()>& command);
  void PumpEvents();
  void RequestStop();
  void SetLine(int index, const QString& text);
  void SetAttributes(const std::string& path);

  std::array<QLabel*, kInfoLines> lines_{};
  std::array<QCheckBox*, kAttributeBoxes> attributes_{};
  QListWidget* list_ = nullptr;
  QPushButton* openFile_ = nullptr;
  QPushButton* openFolder_ = nullptr;
  OpenFileDialog* dialog_ = nullptr;
  Chooser chooser_;

  bool running_ = false;
  bool stopRequested_ = false;
  std::chrono::steady_clock::time_point lastEvents_;
};

}  // namespace calvaro::window

#endif  // CALVARO_WINDOW_FCALVARO_H_
