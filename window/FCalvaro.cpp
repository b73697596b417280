#include "window/FCalvaro.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEvent>
#include <QFile>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRect>
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/Platform.h"
#include "routines/Calvaro.h"
#include "window/OpenFileDialog.h"
#include "window/SizeText.h"

namespace calvaro::window {
namespace {

// Thrown by the event pump to end the running command; no routine of the
// unit catches it, since it is not a std::system_error.
struct CommandStopped {};

// The form's geometry is in twips: 15 of them make one device-independent
// pixel.
struct FormRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

constexpr int Pixels(int twips) { return (2 * twips + 15) / 30; }

QRect ToPixels(FormRect rect) {
  return QRect(Pixels(rect.left), Pixels(rect.top), Pixels(rect.width),
               Pixels(rect.height));
}

// The form's 8415 x 7860 twips hold the old platform's sizable frame (4
// pixels a side) and its 19-pixel caption; the client area is what is left.
constexpr int kClientWidth = Pixels(8415 - 2 * 60);
constexpr int kClientHeight = Pixels(7860 - 2 * 60 - 285);

struct FormLabel {
  const char* name;
  const char* caption;
  FormRect rect;
};

constexpr FormLabel kStaticLabels[] = {
    {"Label1",
     "Scegli il file per il quale vuoi informazioni cliccando sul bottone:",
     {0, 0, 8055, 375}},
    {"Label3",
     "Qui a destra compaiono gli attributi del file selezionato:",
     {0, 2040, 2535, 975}},
    {"Label4",
     "Informazioni solo per files EXE, DLL o OCX",
     {0, 3120, 5295, 375}},
    {"Label5", "Dipendenze da altri files:", {0, 3360, 5295, 375}},
    {"Label6", "Informazioni sulla versione:", {0, 4920, 5295, 375}},
};

// Label2(0) to (15): captions at start and places.
constexpr FormLabel kInfoLineLabels[FCalvaro::kInfoLines] = {
    {"Label2_0", "Percorso del file:", {0, 360, 6615, 375}},
    {"Label2_1", "Nome del file:", {0, 600, 6615, 375}},
    {"Label2_2", "Estensione del file:", {0, 840, 6615, 375}},
    {"Label2_3", "Dimensione del file:", {0, 1080, 6615, 375}},
    {"Label2_4", "Data di creazione:", {0, 1320, 6615, 375}},
    {"Label2_5", "Data di ultima modifica:", {0, 1560, 6615, 375}},
    {"Label2_6", "Data di ultimo accesso:", {0, 1800, 6615, 375}},
    {"Label2_7", "Nome Prodotto:", {0, 5280, 8000, 255}},
    {"Label2_8", "Descrizione:", {0, 5520, 8000, 255}},
    {"Label2_9", "CopyRight", {0, 5760, 8000, 255}},
    {"Label2_10", "Commenti:", {0, 6000, 8000, 255}},
    {"Label2_11", "Nome file Interno", {0, 6240, 8000, 255}},
    {"Label2_12", "Nome File Originale:", {0, 6480, 8000, 255}},
    {"Label2_13", "Versione del File", {0, 6720, 8000, 255}},
    {"Label2_14", "Versione del Prodotto", {0, 6960, 8000, 255}},
    {"Label2_15", "Nome Società:", {0, 7200, 8000, 255}},
};

// attributes(0) to (7), in the attribute indexes of HasAttribute; two
// columns of four.
constexpr const char* kAttributeCaptions[FCalvaro::kAttributeBoxes] = {
    "Sola Lettura", "Nascosto", "di Sistema", "Cartella",
    "Archivio",     "Normale",  "Temporaneo", "Compresso"};
constexpr FormRect AttributeRect(int index) {
  return {index < 4 ? 3120 : 4320, 2160 + 240 * (index % 4), 1215, 195};
}

constexpr FormRect kList1Rect{3000, 3480, 3735, 1425};
constexpr FormRect kCommand1Rect{6720, 0, 1575, 375};
constexpr FormRect kCommand2Rect{6720, 480, 1575, 375};

const char kCaption[] = "Calvaro (progetto Calvaro e contributori)";

// The file command.
const char kFileFilter[] =
    "Tutti i Files|*.*|Files Exe/Dll/Ocx|*.exe;*.dll;*.ocx";
const char kFileTitle[] = "Scegli un file...";
constexpr const char* kFilePrefixes[FCalvaro::kInfoLines] = {
    "Percorso del file:    ",
    "Nome del file:        ",
    "Estensione del file:    ",
    "Dimensione del file:    ",
    "Data di creazione:           ",
    "Data di ultima modifica:   ",
    "Data di ultimo accesso:  ",
    "Nome Prodotto:   ",
    "Descrizione:     ",
    "Copyright:       ",
    "Commenti:       ",
    "Nome File Interno:   ",
    "Nome File Originale: ",
    "Versione del File:   ",
    "Versione del Prodotto: ",
    "Nome Società:        ",
};
constexpr int kFirstVersionLine = 7;
// The version selector each of lines 7 to 15 shows.
constexpr int kVersionLineSelectors[] = {0, 11, 10, 12, 14, 13, 2, 6, 1};
// Passed unchanged; on this platform it names no folder, so modules resolve
// in the file's own folder or stay bare names.
const char kSystemFolder[] = "C:\\Windows\\System\\";
const char kNoDependencies[] = "Nessuna dipendenza Trovata in ";

// The folder command.
const char kFolderFilter[] = "Tutti i Files|*.*";
const char kFolderTitle[] = "Scegli un file nella cartella che preferisci...";
const char kFolderPathPrefix[] = "Percorso della cartella: ";
const char kFolderOwnPrefix[] = "Dimensione della cartella: ";
const char kFolderTreePrefix[] = "Dimensione (recureseFolder): ";
const char kPartial[] = " (parziale: %1 elementi illeggibili)";

const char kBytes[] = " Bytes";
const char kUnknown[] = "(sconosciuto)";

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

// A file-system name for display, decoded as Qt decodes local file names.
QString FromName(std::string_view bytes) {
  return QFile::decodeName(
      QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::string ToName(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

QFont LabelFont() {
  QFont font;
  // The form's font where installed, else a sans-serif of the same widths.
  font.setFamilies(
      {QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
       QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
       QStringLiteral("Nimbus Sans"), QStringLiteral("Helvetica")});
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(12);
  return font;
}

QLabel* MakeLabel(QWidget* parent, const FormLabel& form, const QFont& font,
                  bool wrap) {
  auto* label = new QLabel(Text(form.caption), parent);
  label->setObjectName(QString::fromLatin1(form.name));
  label->setFont(font);
  // Names and version texts come from the file; never read them as markup.
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setWordWrap(wrap);
  // Transparent, as the form's labels are; overlapping neighbours show
  // through.
  label->setAutoFillBackground(false);
  QRect rect = ToPixels(form.rect);
  const int needed =
      wrap ? label->heightForWidth(rect.width()) : label->sizeHint().height();
  // A font taller than the form's would lose its descenders to the form's
  // height; the label grows downwards instead.
  rect.setHeight(std::max(rect.height(), needed));
  label->setGeometry(rect);
  return label;
}

// Where the toolkit's default font needs more room than the form gives, the
// control grows (keeping the form's vertical centre) so its text is whole.
QRect Fit(FormRect form, QSize hint, bool keepTop) {
  QRect rect = ToPixels(form);
  rect.setWidth(std::max(rect.width(), hint.width()));
  const int grow = std::max(0, hint.height() - rect.height());
  if (keepTop) {
    rect.setHeight(rect.height() + grow);
  } else {
    rect.adjust(0, -grow / 2, 0, grow - grow / 2);
  }
  return rect;
}

}  // namespace

FCalvaro::FCalvaro(QWidget* parent)
    : QWidget(parent),
      chooser_([](OpenFileDialog& dialog) { return dialog.Choose(); }) {
  setObjectName(QStringLiteral("F_Calvaro"));
  setWindowTitle(Text(kCaption));
  BuildControls();

  connect(openFile_, &QPushButton::clicked, this, &FCalvaro::OpenFile);
  connect(openFolder_, &QPushButton::clicked, this, &FCalvaro::OpenFolder);
}

FCalvaro::~FCalvaro() = default;

void FCalvaro::BuildControls() {
  // Siblings created later lie on top: labels first, so buttons, boxes and
  // the list cover any label text that runs under them, as on the form.
  const QFont labelFont = LabelFont();
  QRect used(0, 0, kClientWidth, kClientHeight);
  for (const FormLabel& form : kStaticLabels) {
    const bool wrap = std::string_view(form.name) == "Label3";
    used |= MakeLabel(this, form, labelFont, wrap)->geometry();
  }
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    lines_[i] = MakeLabel(this, kInfoLineLabels[i], labelFont, false);
    // Users copy paths and version texts.
    lines_[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
    used |= lines_[i]->geometry();
  }

  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("List1"));
  list_->setGeometry(ToPixels(kList1Rect));

  // The second column of boxes starts where the widest box of the first ends,
  // if that lies past the form's column.
  int firstColumnEnd = 0;
  for (std::size_t i = 0; i < attributes_.size(); ++i) {
    auto* box = new QCheckBox(Text(kAttributeCaptions[i]), this);
    box->setObjectName(QStringLiteral("attributes_%1").arg(i));
    QRect rect =
        Fit(AttributeRect(static_cast<int>(i)), box->sizeHint(), false);
    if (i < 4) {
      firstColumnEnd = std::max(firstColumnEnd, rect.right() + 1);
    } else {
      rect.moveLeft(std::max(rect.left(), firstColumnEnd));
    }
    box->setGeometry(rect);
    attributes_[i] = box;
    used |= rect;
  }

  openFile_ = new QPushButton(QStringLiteral("ApriFile"), this);
  openFile_->setObjectName(QStringLiteral("Command1"));
  openFile_->setGeometry(Fit(kCommand1Rect, openFile_->sizeHint(), true));
  used |= openFile_->geometry();
  openFolder_ = new QPushButton(QStringLiteral("ApriFilePerCartella"), this);
  openFolder_->setObjectName(QStringLiteral("Command2"));
  openFolder_->setGeometry(Fit(kCommand2Rect, openFolder_->sizeHint(), true));
  used |= openFolder_->geometry();

  dialog_ = new OpenFileDialog(this);
  resize(used.right() + 1, used.bottom() + 1);
}

void FCalvaro::SetChooser(Chooser chooser) { chooser_ = std::move(chooser); }

void FCalvaro::OpenFile() {
  if (running_) return;
  dialog_->SetFormFilter(Text(kFileFilter));
  dialog_->setWindowTitle(Text(kFileTitle));
  const QString path = chooser_(*dialog_);
  if (!path.isEmpty()) InspectFile(path);
}

void FCalvaro::OpenFolder() {
  if (running_) return;
  dialog_->SetFormFilter(Text(kFolderFilter));
  dialog_->setWindowTitle(Text(kFolderTitle));
  const QString path = chooser_(*dialog_);
  if (!path.isEmpty()) InspectFolder(path);
}

void FCalvaro::InspectFile(const QString& path) { InspectFile(ToName(path)); }

void FCalvaro::InspectFile(const std::string& file) {
  Run([&] {
    auto prefix = [](int line) { return Text(kFilePrefixes[line]); };
    SetLine(0, prefix(0) + FromName(GetFolder(file)));
    SetLine(1, prefix(1) + FromName(GetFileName(file, false)));
    SetLine(2, prefix(2) + FromName(GetExtension(file)));

    QString size;
    try {
      size = SizeText(GetFileSize(file, false)) + Text(kBytes);
    } catch (const std::system_error&) {
      // Vanished since it was chosen, or a name the platform cannot take.
      size = Text(kUnknown);
    }
    SetLine(3, prefix(3) + size);

    const FileDates dates = GetFileDates(file);
    SetLine(4, prefix(4) + QString::fromStdString(dates.Created));
    SetLine(5, prefix(5) + QString::fromStdString(dates.LastWrite));
    SetLine(6, prefix(6) + QString::fromStdString(dates.LastAccess));
    SetAttributes(file);

    bool listShown = false;
    try {
      NameList deps;
      GetDependencies(file, deps);
      try {
        ResolveDependencies(GetFolder(file), kSystemFolder, deps, 1);
      } catch (const std::system_error&) {
        // An existence test failed; the entries not reached stay bare.
      }
      list_->clear();
      for (ListIndex k = 1; k <= UpperBound(deps); ++k) {
        list_->addItem(FromName(ListItem(deps, k)));
      }
      if (list_->count() == 0) {
        list_->addItem(Text(kNoDependencies) +
                       FromName(GetFileName(file, false)));
      }
      listShown = true;

      // One pass over the file serves all nine lines.
      const std::vector<std::string> texts =
          GetVersionStrings(file, kVersionLineSelectors);
      for (std::size_t i = 0; i < texts.size(); ++i) {
        const int line = kFirstVersionLine + static_cast<int>(i);
        SetLine(line, prefix(line) + QString::fromUtf8(texts[i]));
      }
    } catch (const CommandStopped&) {
      // What this command showed stays; what it had not reached must not
      // show the previous file's answers.
      if (!listShown) list_->clear();
      for (int line = kFirstVersionLine; line < kInfoLines; ++line) {
        SetLine(line, QString());
      }
      throw;
    }
  });
}

void FCalvaro::InspectFolder(const QString& path) {
  InspectFolder(ToName(path));
}

void FCalvaro::InspectFolder(const std::string& path) {
  Run([&] {
    const std::string folder = GetFolder(path);
    SetLine(0, Text(kFolderPathPrefix) + FromName(folder));

    auto total = [&folder](bool includeSubfolders) {
      std::int64_t skipped = 0;
      std::int64_t bytes = 0;
      try {
        bytes = GetFolderSize(folder, includeSubfolders, false, &skipped);
      } catch (const std::system_error&) {
        // The folder itself vanished or cannot be listed.
        return Text(kUnknown);
      }
      QString text = SizeText(bytes) + Text(kBytes);
      if (skipped > 0) text += Text(kPartial).arg(skipped);
      return text;
    };
    int reached = 1;
    try {
      SetLine(1, Text(kFolderOwnPrefix) + total(false));
      reached = 2;
      SetLine(2, Text(kFolderTreePrefix) + total(true));
    } catch (const CommandStopped&) {
      for (int line = reached; line < kInfoLines; ++line) SetLine(line, {});
      for (QCheckBox* box : attributes_) box->setChecked(false);
      list_->clear();
      throw;
    }
    SetLine(3, QString());
    SetAttributes(folder);
    list_->clear();
    for (int line = 4; line < kInfoLines; ++line) SetLine(line, QString());
  });
}

void FCalvaro::Run(const std::function<void()>& command) {
  if (running_) return;
  running_ = true;
  stopRequested_ = false;
  // The first pump call processes events at once, then at most every
  // kPumpInterval.
  lastEvents_ = {};
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Esc is watched for the whole application: when the open-file dialog has
  // just closed, the window need not be active yet.
  qApp->installEventFilter(this);
  platform::SetEventPump([this] { PumpEvents(); });
  struct Restore {
    FCalvaro* owner;
    ~Restore() {
      platform::SetEventPump(nullptr);
      qApp->removeEventFilter(owner);
      QApplication::restoreOverrideCursor();
      owner->running_ = false;
    }
  } restore{this};
  try {
    command();
  } catch (const CommandStopped&) {
  }
}

void FCalvaro::PumpEvents() {
  if (std::chrono::steady_clock::now() - lastEvents_ >= kPumpInterval) {
    QCoreApplication::processEvents();
    lastEvents_ = std::chrono::steady_clock::now();
  }
  if (stopRequested_) throw CommandStopped();
}

void FCalvaro::RequestStop() {
  if (running_) stopRequested_ = true;
}

bool FCalvaro::eventFilter(QObject* watched, QEvent* event) {
  if (running_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    RequestStop();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void FCalvaro::closeEvent(QCloseEvent* event) {
  // The window goes at once; the running scan ends at its next window.
  RequestStop();
  QWidget::closeEvent(event);
}

void FCalvaro::SetLine(int index, const QString& text) {
  lines_[static_cast<std::size_t>(index)]->setText(text);
}

void FCalvaro::SetAttributes(const std::string& path) {
  for (int i = 0; i < kAttributeBoxes; ++i) {
    bool set = false;
    try {
      set = HasAttribute(path, i, false);
    } catch (const std::system_error&) {
      // Unknown is shown unticked, never as the previous answer.
    }
    attributes_[static_cast<std::size_t>(i)]->setChecked(set);
  }
}

}  // namespace calvaro::window
