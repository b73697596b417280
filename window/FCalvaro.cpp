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
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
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
#include "report/DisplayText.h"
#include "report/Presentation.h"
#include "report/Report.h"
#include "report/SizeText.h"
#include "routines/Calvaro.h"
#include "window/Commands.h"
#include "window/Drop.h"
#include "window/InfoLine.h"
#include "window/NameListModel.h"
#include "window/OpenFileDialog.h"

namespace calvaro::window {
namespace {

const char kCaption[] =
    QT_TRANSLATE_NOOP("Calvaro", "Calvaro (progetto Calvaro e contributori)");
const char kStopHint[] = QT_TRANSLATE_NOOP("Calvaro", "Esc per interrompere");
const char kBusy[] = QT_TRANSLATE_NOOP(
    "Calvaro", "Attendere la fine del comando in corso (Esc per interrompere)");
const char kFailed[] = QT_TRANSLATE_NOOP("Calvaro", "Errore: ");
const char kNotDroppable[] = QT_TRANSLATE_NOOP(
    "Calvaro",
    "Si possono lasciare qui solo file e cartelle di questo computer");
const char kHashEntry[] = QT_TRANSLATE_NOOP("Calvaro", "Calcola SHA-256");
const char kCopyHash[] = QT_TRANSLATE_NOOP("Calvaro", "Copia lo SHA-256");
const char kHashStopped[] =
    QT_TRANSLATE_NOOP("Calvaro", "Interrotto: SHA-256 non calcolato");
const char kTreeEntry[] =
    QT_TRANSLATE_NOOP("Calvaro", "Mostra i moduli indiretti");
constexpr int kProgressSteps = 1000;

QString Count(std::int64_t n) {
  return n == 0 ? QStringLiteral("0") : report::SizeText(n);
}

// Why a command failed, in the user's words where there are any.
QString FailureText(const std::exception& error) {
  if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
    return report::ErrorReason(system->code().value());
  }
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr ||
      dynamic_cast<const std::length_error*>(&error) != nullptr) {
    return report::ErrorReason(ENOMEM);
  }
  return QString::fromLocal8Bit(error.what());
}

}  // namespace

StatusShown StatusWhileRunning(bool fileCommand,
                               const platform::Progress& progress,
                               std::int64_t followed, std::int64_t known) {
  StatusShown shown;
  shown.text = QCoreApplication::translate("Calvaro", kStopHint);
  if (fileCommand) {
    shown.maximum = kProgressSteps;
    const auto steps = [](std::int64_t done, std::int64_t total) {
      const double share =
          static_cast<double>(done) / static_cast<double>(total);
      return static_cast<int>(std::clamp(share, 0.0, 1.0) *
                              static_cast<double>(kProgressSteps));
    };
    // Resolution follows the scan, whose bytes are all read by then: the
    // bar starts again for the names, and again for the modules followed,
    // whose own scans and searches it sums up.
    if (known > 0) {
      shown.value = steps(followed, known);
      shown.text +=
          QStringLiteral(" \u2014 ") +
          QCoreApplication::translate("Calvaro", "Moduli indiretti: %1 di %2")
              .arg(Count(followed), Count(known));
    } else if (progress.modulesTotal > 0) {
      shown.value = steps(progress.modulesDone, progress.modulesTotal);
      shown.text +=
          QStringLiteral(" \u2014 ") +
          QCoreApplication::translate("Calvaro", "Ricerca dei moduli: %1 di %2")
              .arg(Count(progress.modulesDone), Count(progress.modulesTotal));
    } else if (progress.bytesTotal > 0) {
      shown.value = steps(progress.bytesRead, progress.bytesTotal);
      shown.text += QStringLiteral(" \u2014 ") +
                    QCoreApplication::translate("Calvaro", "%1 di %2")
                        .arg(report::DataSizeText(progress.bytesRead),
                             report::DataSizeText(progress.bytesTotal));
    }
  } else {
    shown.text +=
        QStringLiteral(" \u2014 ") +
        QCoreApplication::translate("Calvaro", "%1 elementi, %2 Bytes")
            .arg(Count(progress.entries), Count(progress.bytesCounted));
  }
  return shown;
}

FCalvaro::FCalvaro(QWidget* parent)
    : QWidget(parent),
      chooser_([](OpenFileDialog& dialog) { return dialog.Choose(); }) {
  setObjectName(QStringLiteral("F_Calvaro"));
  setWindowTitle(QCoreApplication::translate("Calvaro", kCaption));
  // The form at its own size on a panel the window scrolls where the screen
  // is too small for it; at the form's size nothing scrolls and nothing
  // moves.
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("FormScroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  // Tab goes to the controls, and the area scrolls to the one it reaches.
  scroll_->setFocusPolicy(Qt::NoFocus);
  panel_ = new FormPanel;
  panel_->setObjectName(QStringLiteral("Form"));
  form_ = BuildForm(panel_);
  panel_->SetForm(&form_);
  panel_->setMinimumSize(form_.size);
  scroll_->setWidget(panel_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll_);
  model_ = new NameListModel(this);
  form_.list->setModel(model_);
  FitToScreen();
  resize(minimumSize());

  // Tab: as the form is read.
  QWidget* previous = nullptr;
  for (QWidget* control : form_.readingOrder) {
    if (!(control->focusPolicy() & Qt::TabFocus)) continue;
    if (previous != nullptr) setTabOrder(previous, control);
    previous = control;
  }
  for (InfoLine* line : form_.lines) {
    // With nothing selected, Ctrl+C on a line copies the report.
    line->installEventFilter(this);
  }
  // The status line's digest is selected and copied as a line's text is.
  form_.status->installEventFilter(this);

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
  auto* hash = new QAction(this);
  hash->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
  connect(hash, &QAction::triggered, this, &FCalvaro::HashShown);
  auto* back = new QAction(this);
  back->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
  connect(back, &QAction::triggered, this, &FCalvaro::GoBack);
  auto* forward = new QAction(this);
  forward->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Right));
  connect(forward, &QAction::triggered, this, &FCalvaro::GoForward);
  treeAction_ =
      new QAction(QCoreApplication::translate("Calvaro", kTreeEntry), this);
  treeAction_->setCheckable(true);
  treeAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
  connect(treeAction_, &QAction::triggered, this, [this](bool checked) {
    if (running_) {
      treeAction_->setChecked(treeShown_);
      SayBusy();
      return;
    }
    // Run once a menu that gave it has gone, not inside its event loop.
    QMetaObject::invokeMethod(
        this, [this, checked] { SetTreeShown(checked); }, Qt::QueuedConnection);
  });
  addActions({openFile, openFolder, hash, back, forward, treeAction_});
  form_.list->SetOpener([this](const QModelIndex& index) {
    if (running_) {
      SayBusy();
      return;
    }
    // Once the click or key has been handled: the command replaces the
    // rows the view is still working on.
    const QPersistentModelIndex row(index);
    QMetaObject::invokeMethod(
        this,
        [this, row] {
          if (row.isValid()) OpenModule(row);
        },
        Qt::QueuedConnection);
  });

  setAcceptDrops(true);
}

FCalvaro::~FCalvaro() = default;

OpenFileDialog& FCalvaro::Dialog() {
  if (dialog_ == nullptr) dialog_ = new OpenFileDialog(this);
  return *dialog_;
}

void FCalvaro::SetChooser(Chooser chooser) { chooser_ = std::move(chooser); }

void FCalvaro::SayBusy() {
  SayNotice(QCoreApplication::translate("Calvaro", kBusy));
}

void FCalvaro::SayNotice(const QString& text) {
  const QString before = form_.status->FullText();
  form_.status->SetFullText(text);
  noticeUntil_ = std::chrono::steady_clock::now() + kNoticeTime;
  // While a command runs its progress takes the line back; between commands
  // the last outcome does, unless something else was said meanwhile.
  if (!running_) {
    QTimer::singleShot(kNoticeTime, this, [this, text, before] {
      if (!running_ && form_.status->FullText() == text) {
        form_.status->SetFullText(before);
      }
    });
  }
}

void FCalvaro::OpenFile() {
  if (running_) {
    SayBusy();
    return;
  }
  OpenFileDialog& dialog = Dialog();
  dialog.SetFormFilter(QCoreApplication::translate("Calvaro", kFileFilter));
  dialog.SetTitle(QCoreApplication::translate("Calvaro", kFileTitle));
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
  dialog.SetFormFilter(QCoreApplication::translate("Calvaro", kFolderFilter));
  dialog.SetTitle(QCoreApplication::translate("Calvaro", kFolderTitle));
  dialog.SetAcceptFolders(true);
  const QString path = chooser_(dialog);
  if (!path.isEmpty()) InspectFolder(path);
}

void FCalvaro::InspectFile(const QString& path) {
  InspectFile(report::ToName(path));
}

void FCalvaro::InspectFolder(const QString& path) {
  InspectFolder(report::ToName(path));
}

void FCalvaro::Run(Command kind, const std::function<void()>& command) {
  if (running_) return;
  running_ = true;
  stopRequested_ = false;
  command_ = kind;
  // A hash is a step on the file shown: that file's outcome and the folders
  // it searched stay.
  const bool hashing = kind == Command::kHash;
  if (!hashing) {
    outcome_.clear();
    outcomeDetail_.clear();
    form_.status->setToolTip(QString());
  }
  hashOutcome_.clear();
  // The first pump call processes events at once, then at most every
  // kPumpInterval.
  lastEvents_ = {};
  lastScanned_ = 0;
  callsBeforeClock_ = 0;
  lastClock_ = {};
  followed_ = 0;
  followKnown_ = 0;
  // The bar shows once the command has run kProgressInterval: a quick one
  // never flashes it, nor pays for laying it out.
  lastProgress_ = std::chrono::steady_clock::now();
  paintHeldUntil_ = lastProgress_ + kFirstPaintDelay;
  ++commands_;
  platform::SetProgress({});
  progressText_ = QCoreApplication::translate("Calvaro", kStopHint);
  form_.status->SetFullText(progressText_);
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
      ShowProgressBar(owner->form_, false);
      owner->form_.status->SetFullText(owner->command_ == Command::kHash
                                           ? owner->hashOutcome_
                                           : owner->outcome_);
      owner->form_.status->setToolTip(owner->StatusDetail());
      owner->running_ = false;
      // Painted once control is back in the event loop.
      owner->ReleasePaint();
    }
  } restore{this};
  try {
    command();
  } catch (const CommandStopped&) {
    if (hashing) {
      hashOutcome_ = QCoreApplication::translate("Calvaro", kHashStopped);
      return;
    }
    if (shownFile_) shownFile_->stopped = true;
    if (shownFolder_) shownFolder_->stopped = true;
    outcome_ = QCoreApplication::translate("Calvaro", report::kStopped);
    outcomeDetail_.clear();
  } catch (const std::exception& error) {
    // Whatever the unit did not absorb (no memory for a hostile file's
    // names, a failure no routine expects) ends this command alone; the
    // window stays for the next one.
    if (hashing) {
      hashOutcome_ =
          QCoreApplication::translate("Calvaro", kFailed) + FailureText(error);
      return;
    }
    outcome_ =
        QCoreApplication::translate("Calvaro", kFailed) + FailureText(error);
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
    if (now >= paintHeldUntil_) ReleasePaint();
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

void FCalvaro::ReleasePaint() {
  if (!paintHeld_) return;
  paintHeld_ = false;
  QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest),
                              Qt::LowEventPriority);
}

void FCalvaro::ShowProgress() {
  // A hash reads the file as a file scan does, with the same bar.
  const StatusShown shown =
      StatusWhileRunning(command_ != Command::kFolder,
                         platform::CurrentProgress(), followed_, followKnown_);
  // Unchanged values repaint nothing. A bar for the file's bytes; a walk's
  // progress is its counts alone. A refusal's notice stays its moment.
  progressText_ = shown.text;
  if (form_.status->FullText() != shown.text &&
      std::chrono::steady_clock::now() >= noticeUntil_) {
    form_.status->SetFullText(shown.text);
  }
  form_.progress->setValue(shown.value);
  ShowProgressBar(form_, command_ != Command::kFolder);
}

void FCalvaro::RequestStop() {
  if (running_) stopRequested_ = true;
}

bool FCalvaro::eventFilter(QObject* watched, QEvent* event) {
  if (watched == this && event->type() == QEvent::UpdateRequest && running_) {
    const auto now = std::chrono::steady_clock::now();
    if (now < paintHeldUntil_) {
      if (!paintHeld_) {
        paintHeld_ = true;
        // Sent then even if no pump call comes (a menu's own event loop).
        QTimer::singleShot(
            std::chrono::duration_cast<std::chrono::milliseconds>(
                paintHeldUntil_ - now) +
                std::chrono::milliseconds(1),
            this, [this, command = commands_] {
              if (command == commands_) ReleasePaint();
            });
      }
      return true;
    }
  }
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (running_ && key->key() == Qt::Key_Escape) {
      RequestStop();
      return true;
    }
    auto* label = qobject_cast<QLabel*>(watched);
    if (label != nullptr && label->parent() == panel_ &&
        key->matches(QKeySequence::Copy)) {
      // An information line keeps its own selection; the status line,
      // Qt's.
      const auto* line = dynamic_cast<const InfoLine*>(label);
      if (!(line != nullptr ? line->hasSelectedText()
                            : label->hasSelectedText())) {
        CopyReport();
        return true;
      }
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
  // Ctrl+C copies the selected modules in the list and everything
  // elsewhere: the menu shows it beside what it does where it was opened.
  const bool selection = form_.list->selectionModel()->hasSelection();
  const bool overList = form_.list->rect().contains(
      form_.list->mapFromGlobal(event->globalPos()));
  QAction* all =
      menu.addAction(QCoreApplication::translate("Calvaro", "Copia tutto"));
  if (!(overList && selection)) all->setShortcut(QKeySequence::Copy);
  connect(all, &QAction::triggered, this, &FCalvaro::CopyReport);
  QAction* hash =
      menu.addAction(QCoreApplication::translate("Calvaro", kHashEntry));
  hash->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
  hash->setEnabled(CanHash());
  connect(hash, &QAction::triggered, this, [this] {
    if (running_) {
      SayBusy();
      return;
    }
    // Run once the menu has gone, not inside its event loop.
    QMetaObject::invokeMethod(this, &FCalvaro::HashShown, Qt::QueuedConnection);
  });
  if (shownFile_ && shownFile_->sha256) {
    QAction* digest =
        menu.addAction(QCoreApplication::translate("Calvaro", kCopyHash));
    connect(digest, &QAction::triggered, this, [this] {
      if (shownFile_ && shownFile_->sha256) {
        QApplication::clipboard()->setText(
            QString::fromStdString(*shownFile_->sha256));
      }
    });
  }
  QAction* back =
      menu.addAction(QCoreApplication::translate("Calvaro", "Indietro"));
  back->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
  back->setEnabled(CanGoBack());
  QAction* forward =
      menu.addAction(QCoreApplication::translate("Calvaro", "Avanti"));
  forward->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Right));
  forward->setEnabled(CanGoForward());
  // Run once the menu has gone, not inside its event loop.
  connect(back, &QAction::triggered, this, [this] {
    QMetaObject::invokeMethod(this, &FCalvaro::GoBack, Qt::QueuedConnection);
  });
  connect(forward, &QAction::triggered, this, [this] {
    QMetaObject::invokeMethod(this, &FCalvaro::GoForward, Qt::QueuedConnection);
  });
  QAction* tree =
      menu.addAction(QCoreApplication::translate("Calvaro", kTreeEntry));
  tree->setCheckable(true);
  tree->setChecked(treeShown_);
  tree->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
  connect(tree, &QAction::triggered, treeAction_, &QAction::trigger);
  QAction* folders = menu.addAction(
      QCoreApplication::translate("Calvaro", "Cartelle di ricerca\u2026"));
  connect(folders, &QAction::triggered, this, [this] {
    if (running_) {
      SayBusy();
      return;
    }
    QMetaObject::invokeMethod(this, &FCalvaro::EditSearchFolders,
                              Qt::QueuedConnection);
  });
  if (selection) {
    QAction* names = menu.addAction(
        QCoreApplication::translate("Calvaro", "Copia i moduli selezionati"));
    if (overList) names->setShortcut(QKeySequence::Copy);
    connect(names, &QAction::triggered, this, [this] {
      QApplication::clipboard()->setText(form_.list->SelectedText());
    });
  }
  menu.exec(event->globalPos());
}

void FCalvaro::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FitToScreen();
  if (QWindow* window = windowHandle()) {
    connect(window, &QWindow::screenChanged, this, &FCalvaro::FitToScreen,
            Qt::UniqueConnection);
  }
}

void FCalvaro::FitToScreen() {
  const QScreen* on = screen();
  if (on == nullptr) {
    setMinimumSize(form_.size);
    return;
  }
  // The frame the window manager adds, once known; before, about what a
  // title bar and borders take.
  QSize frame = frameGeometry().size() - geometry().size();
  if (frame.isNull()) {
    const int border = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    frame = QSize(2 * border,
                  2 * border + style()->pixelMetric(QStyle::PM_TitleBarHeight));
  }
  const QSize room = on->availableGeometry().size() - frame;
  // Scrolled one way, the form needs a scroll bar's room the other way.
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  QSize minimum = form_.size.boundedTo(room);
  if (minimum.height() < form_.size.height()) {
    minimum.setWidth(std::min(form_.size.width() + bar, room.width()));
  }
  if (minimum.width() < form_.size.width()) {
    minimum.setHeight(std::min(form_.size.height() + bar, room.height()));
  }
  setMinimumSize(minimum);
  if (width() > room.width() || height() > room.height()) {
    resize(size().boundedTo(room).expandedTo(minimum));
  }
}

// A drop is taken as a copy whatever the source proposes: the window only
// reads, and a source told of a move would delete what it dragged.
void FCalvaro::dragEnterEvent(QDragEnterEvent* event) {
  // Refused while a command runs, as a button press is, and said so.
  if (running_) {
    SayBusy();
    return;
  }
  // What the window will not open is refused while it is dragged over, so
  // the source learns the drop would fail.
  if (!FirstDroppedItem(*event->mimeData())) {
    SayNotice(QCoreApplication::translate("Calvaro", kNotDroppable));
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void FCalvaro::dragMoveEvent(QDragMoveEvent* event) {
  if (running_) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void FCalvaro::dropEvent(QDropEvent* event) {
  if (running_) return;
  const std::optional<DroppedItem> item = FirstDroppedItem(*event->mimeData());
  if (!item) return;
  event->setDropAction(Qt::CopyAction);
  event->accept();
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
  report::ReportContent content;
  if (shownFile_) {
    content = report::ReportContentOf(*shownFile_);
  } else if (shownFolder_) {
    content = report::ReportContentOf(*shownFolder_);
  } else {
    return QString();
  }
  // The status line's word, which also says how a command ended that its
  // record cannot (an error no routine absorbed), or that it still runs. A
  // hash is a step on the file shown: the file command's outcome stays last.
  content.outcome =
      running_ && command_ != Command::kHash ? progressText_ : outcome_;
  // A hash asked for that gave no digest says why where the digest would
  // stand: stopped, failed, or the file changed while it was read.
  if (shownFile_ && !shownFile_->sha256 && !running_) {
    content.hashNote = hashOutcome_;
  }
  return report::ReportText(content);
}

void FCalvaro::CopyReport() const {
  QApplication::clipboard()->setText(Report());
}

void FCalvaro::BlankAll(const std::array<QString, kInfoLines>& prefixes) {
  blanks_ = prefixes;
  blankPending_.fill(true);
  boxesPending_ = true;
  for (InfoLine* line : form_.lines) line->SetDetail(QString());
  model_->Clear();
}

void FCalvaro::ShowBlanks() {
  for (std::size_t i = 0; i < blanks_.size(); ++i) {
    if (blankPending_[i]) form_.lines[i]->SetFullText(blanks_[i]);
  }
  blankPending_.fill(false);
  if (boxesPending_) {
    for (QCheckBox* box : form_.attributes) box->setChecked(false);
    boxesPending_ = false;
  }
  StackLines(form_);
}

void FCalvaro::SetLine(int index, const QString& text) {
  const auto i = static_cast<std::size_t>(index);
  blankPending_[i] = false;
  form_.lines[i]->SetFullText(text);
  if (index < kFirstVersionLine) StackLines(form_);
}

void FCalvaro::SetAttributes(const std::array<bool, kAttributeBoxes>& set) {
  boxesPending_ = false;
  for (std::size_t i = 0; i < set.size(); ++i) {
    form_.attributes[i]->setChecked(set[i]);
  }
}

}  // namespace calvaro::window
