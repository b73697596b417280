// SPDX-License-Identifier: MIT

#include "window/FCalvaro.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <algorithm>
#include <cerrno>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "platform/Platform.h"
#include "records/Records.h"
#include "routines/Calvaro.h"
#include "window/Commands.h"
#include "window/DisplayText.h"
#include "window/Drop.h"
#include "window/InfoLine.h"
#include "window/NameListModel.h"
#include "window/OpenFileDialog.h"
#include "window/Presentation.h"
#include "window/Report.h"
#include "window/SizeText.h"

namespace calvaro::window {
namespace {

const char kCaption[] = "Calvaro (progetto Calvaro e contributori)";
const char kStopHint[] = "Esc per interrompere";
const char kBusy[] =
    "Attendere la fine del comando in corso (Esc per interrompere)";
const char kFailed[] = "Errore: ";
constexpr int kProgressSteps = 1000;

QString Count(std::int64_t n) {
  return n == 0 ? QStringLiteral("0") : SizeText(n);
}

// Why a command failed, in the user's words where there are any.
QString FailureText(const std::exception& error) {
  if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
    return ErrorReason(system->code().value());
  }
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr ||
      dynamic_cast<const std::length_error*>(&error) != nullptr) {
    return ErrorReason(ENOMEM);
  }
  return QString::fromLocal8Bit(error.what());
}

}  // namespace

StatusShown StatusWhileRunning(bool fileCommand,
                               const platform::Progress& progress) {
  StatusShown shown;
  shown.text = QString::fromUtf8(kStopHint);
  if (fileCommand) {
    shown.maximum = kProgressSteps;
    if (progress.bytesTotal > 0) {
      const double done = static_cast<double>(progress.bytesRead) /
                          static_cast<double>(progress.bytesTotal);
      shown.value = static_cast<int>(std::clamp(done, 0.0, 1.0) *
                                     static_cast<double>(kProgressSteps));
    }
  } else {
    shown.text +=
        QStringLiteral(" \u2014 %1 elementi, %2 Bytes")
            .arg(Count(progress.entries), Count(progress.bytesCounted));
  }
  return shown;
}

FCalvaro::FCalvaro(QWidget* parent)
    : QWidget(parent),
      chooser_([](OpenFileDialog& dialog) { return dialog.Choose(); }) {
  setObjectName(QStringLiteral("F_Calvaro"));
  setWindowTitle(QString::fromUtf8(kCaption));
  form_ = BuildForm(this);
  model_ = new NameListModel(this);
  form_.list->setModel(model_);
  setMinimumSize(form_.size);
  resize(form_.size);

  // Tab: the two buttons, the list, then the information lines.
  QWidget* previous = form_.openFile;
  setTabOrder(previous, form_.openFolder);
  setTabOrder(form_.openFolder, form_.list);
  previous = form_.list;
  for (InfoLine* line : form_.lines) {
    setTabOrder(previous, line);
    previous = line;
    // With nothing selected, Ctrl+C on a line copies the report.
    line->installEventFilter(this);
  }

  // The lines were made first; the keyboard still starts at ApriFile.
  form_.openFile->setFocus();

  connect(form_.openFile, &QPushButton::clicked, this, &FCalvaro::OpenFile);
  connect(form_.openFolder, &QPushButton::clicked, this, &FCalvaro::OpenFolder);
  auto* openFile = new QAction(this);
  openFile->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  connect(openFile, &QAction::triggered, this, &FCalvaro::OpenFile);
  auto* openFolder = new QAction(this);
  openFolder->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
  connect(openFolder, &QAction::triggered, this, &FCalvaro::OpenFolder);
  addActions({openFile, openFolder});

  setAcceptDrops(true);
}

FCalvaro::~FCalvaro() = default;

OpenFileDialog& FCalvaro::Dialog() {
  if (dialog_ == nullptr) dialog_ = new OpenFileDialog(this);
  return *dialog_;
}

void FCalvaro::SetChooser(Chooser chooser) { chooser_ = std::move(chooser); }

void FCalvaro::SayBusy() {
  form_.status->setText(QString::fromUtf8(kBusy));
  noticeUntil_ = std::chrono::steady_clock::now() + kNoticeTime;
}

void FCalvaro::OpenFile() {
  if (running_) {
    SayBusy();
    return;
  }
  OpenFileDialog& dialog = Dialog();
  dialog.SetFormFilter(QString::fromUtf8(kFileFilter));
  dialog.SetTitle(QString::fromUtf8(kFileTitle));
  dialog.SetAcceptFolders(false);
  const QString path = chooser_(dialog);
  if (!path.isEmpty()) InspectFile(path);
}

void FCalvaro::OpenFolder() {
  if (running_) {
    SayBusy();
    return;
  }
  OpenFileDialog& dialog = Dialog();
  dialog.SetFormFilter(QString::fromUtf8(kFolderFilter));
  dialog.SetTitle(QString::fromUtf8(kFolderTitle));
  dialog.SetAcceptFolders(true);
  const QString path = chooser_(dialog);
  if (!path.isEmpty()) InspectFolder(path);
}

void FCalvaro::InspectFile(const QString& path) { InspectFile(ToName(path)); }

void FCalvaro::InspectFolder(const QString& path) {
  InspectFolder(ToName(path));
}

void FCalvaro::Run(Command kind, const std::function<void()>& command) {
  if (running_) return;
  running_ = true;
  stopRequested_ = false;
  command_ = kind;
  outcome_.clear();
  outcomeDetail_.clear();
  form_.status->setToolTip(QString());
  // The first pump call processes events at once, then at most every
  // kPumpInterval.
  lastEvents_ = {};
  lastScanned_ = 0;
  callsBeforeClock_ = 0;
  lastClock_ = {};
  // The bar shows once the command has run kProgressInterval: a quick one
  // never flashes it, nor pays for laying it out.
  lastProgress_ = std::chrono::steady_clock::now();
  platform::SetProgress({});
  form_.status->setText(QString::fromUtf8(kStopHint));
  form_.progress->setRange(0, kProgressSteps);
  form_.progress->setValue(0);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Esc is watched for the whole application: when the open-file dialog has
  // just closed, the window need not be active yet.
  qApp->installEventFilter(this);
  platform::SetEventPump([this] { PumpEvents(); });
  struct Restore {
    FCalvaro* owner;
    ~Restore() {
      // A stopped command's lines not reached show their prefix alone.
      owner->ShowBlanks();
      platform::SetEventPump(nullptr);
      qApp->removeEventFilter(owner);
      QApplication::restoreOverrideCursor();
      owner->form_.progress->setVisible(false);
      owner->form_.status->setText(owner->outcome_);
      owner->form_.status->setToolTip(owner->outcomeDetail_);
      owner->running_ = false;
    }
  } restore{this};
  try {
    command();
  } catch (const CommandStopped&) {
    if (shownFile_) shownFile_->stopped = true;
    if (shownFolder_) shownFolder_->stopped = true;
    outcome_ = QString::fromUtf8(kStopped);
    outcomeDetail_.clear();
  } catch (const std::exception& error) {
    // Whatever the unit did not absorb (no memory for a hostile file's
    // names, a failure no routine expects) ends this command alone; the
    // window stays for the next one.
    outcome_ = QString::fromUtf8(kFailed) + FailureText(error);
    outcomeDetail_.clear();
  }
}

void FCalvaro::PumpEvents() {
  const std::int64_t scanned = platform::CurrentProgress().bytesRead;
  const bool scanning = scanned > lastScanned_;
  lastScanned_ = scanned;
  if (scanning && --callsBeforeClock_ > 0) {
    if (stopRequested_) throw CommandStopped();
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  callsBeforeClock_ = now - lastClock_ < std::chrono::milliseconds(1)
                          ? kWindowsPerClockRead
                          : 1;
  lastClock_ = now;
  if (now - lastEvents_ >= kPumpInterval) {
    ShowBlanks();
    if (now - lastProgress_ >= kProgressInterval) {
      ShowProgress();
      lastProgress_ = now;
    }
    QCoreApplication::processEvents();
    lastEvents_ = std::chrono::steady_clock::now();
  }
  if (stopRequested_) throw CommandStopped();
}

void FCalvaro::ShowProgress() {
  const StatusShown shown = StatusWhileRunning(command_ == Command::kFile,
                                               platform::CurrentProgress());
  // Unchanged values repaint nothing. A bar for the file's bytes; a walk's
  // progress is its counts alone. A refusal's notice stays its moment.
  if (form_.status->text() != shown.text &&
      std::chrono::steady_clock::now() >= noticeUntil_) {
    form_.status->setText(shown.text);
  }
  form_.progress->setValue(shown.value);
  form_.progress->setVisible(command_ == Command::kFile);
}

void FCalvaro::RequestStop() {
  if (running_) stopRequested_ = true;
}

bool FCalvaro::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (running_ && key->key() == Qt::Key_Escape) {
      RequestStop();
      return true;
    }
    auto* line = qobject_cast<QLabel*>(watched);
    if (line != nullptr && line->parent() == this &&
        key->matches(QKeySequence::Copy) && !line->hasSelectedText()) {
      CopyReport();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void FCalvaro::closeEvent(QCloseEvent* event) {
  // The window goes at once; the running scan ends at its next window.
  RequestStop();
  QWidget::closeEvent(event);
}

void FCalvaro::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    CopyReport();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void FCalvaro::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* all = menu.addAction(QStringLiteral("Copia tutto"));
  all->setShortcut(QKeySequence::Copy);
  connect(all, &QAction::triggered, this, &FCalvaro::CopyReport);
  if (form_.list->selectionModel()->hasSelection()) {
    QAction* names =
        menu.addAction(QStringLiteral("Copia i moduli selezionati"));
    connect(names, &QAction::triggered, this, [this] {
      QApplication::clipboard()->setText(form_.list->SelectedText());
    });
  }
  menu.exec(event->globalPos());
}

void FCalvaro::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut(form_, event->size());
  StackLines(form_);
}

void FCalvaro::dragEnterEvent(QDragEnterEvent* event) {
  // Refused while a command runs, as a button press is, and said so.
  if (running_) {
    SayBusy();
    return;
  }
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void FCalvaro::dragMoveEvent(QDragMoveEvent* event) {
  if (!running_) event->acceptProposedAction();
}

void FCalvaro::dropEvent(QDropEvent* event) {
  if (running_) return;
  const std::optional<DroppedItem> item = FirstDroppedItem(*event->mimeData());
  if (!item) return;
  event->acceptProposedAction();
  // Run once the drop has ended, so the source is not kept waiting for a
  // long scan.
  QMetaObject::invokeMethod(
      this,
      [this, dropped = *item] {
        if (dropped.isFolder) {
          InspectFolder(dropped.path);
        } else {
          InspectFile(dropped.path);
        }
      },
      Qt::QueuedConnection);
}

QString FCalvaro::Report() const {
  return ReportText(ReportContentOf(form_, *model_));
}

void FCalvaro::CopyReport() const {
  QApplication::clipboard()->setText(Report());
}

void FCalvaro::BlankAll(const std::array<QString, kInfoLines>& prefixes) {
  blanks_ = prefixes;
  blankPending_.fill(true);
  for (InfoLine* line : form_.lines) line->SetDetail(QString());
  for (QCheckBox* box : form_.attributes) box->setChecked(false);
  model_->Clear();
}

void FCalvaro::ShowBlanks() {
  for (std::size_t i = 0; i < blanks_.size(); ++i) {
    if (blankPending_[i]) form_.lines[i]->SetFullText(blanks_[i]);
  }
  blankPending_.fill(false);
  StackLines(form_);
}

void FCalvaro::SetLine(int index, const QString& text) {
  const auto i = static_cast<std::size_t>(index);
  blankPending_[i] = false;
  form_.lines[i]->SetFullText(text);
  if (index < kFirstVersionLine) StackLines(form_);
}

void FCalvaro::SetAttributes(const std::array<bool, kAttributeBoxes>& set) {
  for (std::size_t i = 0; i < set.size(); ++i) {
    form_.attributes[i]->setChecked(set[i]);
  }
}

}  // namespace calvaro::window
