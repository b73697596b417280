// SPDX-License-Identifier: MIT

// The window at start, its layout, and the file command (ApriFile).
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <string>
#include <string_view>

#include "platform/Syscalls.h"
#include "records/Records.h"
#include "report/JsonRecord.h"
#include "routines/Calvaro.h"
#include "tests/FaultInjection.h"
#include "tests/ScanSupport.h"
#include "tests/TestSupport.h"
#include "tests/window/WindowSupport.h"
#include "window/FCalvaro.h"
#include "window/NameListModel.h"
#include "window/OpenFileDialog.h"

namespace calvaro::window {
namespace {

using testing::Box;
using testing::Button;
using testing::Line;
using testing::LineText;
using testing::List;
using testing::ListTexts;
using testing::Shown;
using testing::StateOf;
using testing::TempDir;
using testing::WindowState;

// 06/01/2002 18:34:47 and 07/01/2002 10:15:00 in Rome (UTC+1 in winter).
constexpr std::int64_t kWritten = 1010338487;
constexpr std::int64_t kAccessed = 1010394900;

const QStringList kVersionPrefixes = {
    "Nome Prodotto:   ",     "Descrizione:     ",
    "Copyright:       ",     "Commenti:       ",
    "Nome File Interno:   ", "Nome File Originale: ",
    "Versione del File:   ", "Versione del Prodotto: ",
    "Nome Società:        "};

QStringList VersionLines(FCalvaro& window) {
  QStringList lines;
  for (int i = 7; i < FCalvaro::kInfoLines; ++i) {
    lines.append(LineText(window, i));
  }
  return lines;
}

// The authored executable, read-only, with a module beside it.
struct Sample {
  TempDir dir;
  std::string folder = dir.MakeDir("app");
  std::string path = dir.Write("app/sample.exe", testing::AuthoredExecutable());
  std::string helper = dir.Write("app/helper.dll", "MZ");

  Sample() {
    testing::SetTimes(path, kAccessed, kWritten);
    chmod(path.c_str(), 0444);
  }
};

class FileCommandTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void captionsAtStart_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    const char* rows[][2] = {
        {"Label1",
         "Scegli il file per il quale vuoi informazioni cliccando sul "
         "bottone:"},
        {"Command1", "ApriFile"},
        {"Command2", "ApriFilePerCartella"},
        {"Label2_0", "Percorso del file:"},
        {"Label2_1", "Nome del file:"},
        {"Label2_2", "Estensione del file:"},
        {"Label2_3", "Dimensione del file:"},
        {"Label2_4", "Data di creazione:"},
        {"Label2_5", "Data di ultima modifica:"},
        {"Label2_6", "Data di ultimo accesso:"},
        {"Label3",
         "Qui a destra compaiono gli attributi del file selezionato:"},
        {"attributes_0", "Sola Lettura"},
        {"attributes_1", "Nascosto"},
        {"attributes_2", "di Sistema"},
        {"attributes_3", "Cartella"},
        {"attributes_4", "Archivio"},
        {"attributes_5", "Normale"},
        {"attributes_6", "Temporaneo"},
        {"attributes_7", "Compresso"},
        {"Label4", "Informazioni solo per files EXE, DLL o OCX"},
        {"Label5", "Dipendenze da altri files:"},
        {"Label6", "Informazioni sulla versione:"},
        {"Label2_7", "Nome Prodotto:"},
        {"Label2_8", "Descrizione:"},
        {"Label2_9", "CopyRight"},
        {"Label2_10", "Commenti:"},
        {"Label2_11", "Nome file Interno"},
        {"Label2_12", "Nome File Originale:"},
        {"Label2_13", "Versione del File"},
        {"Label2_14", "Versione del Prodotto"},
        {"Label2_15", "Nome Società:"},
    };
    for (const auto& row : rows) {
      QTest::newRow(row[0])
          << QString::fromUtf8(row[0]) << QString::fromUtf8(row[1]);
    }
  }
  void captionsAtStart() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    FCalvaro window;
    QWidget* control = window.findChild<QWidget*>(name);
    QVERIFY(control != nullptr);
    if (auto* label = qobject_cast<QLabel*>(control)) {
      QCOMPARE(label->text(), caption);
      // File names and version texts must never be read as markup.
      QCOMPARE(label->textFormat(), Qt::PlainText);
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
      QCOMPARE(button->text(), caption);
      QVERIFY(!button->isChecked());
    } else {
      QFAIL("not a label or button");
    }
  }

  void windowAtStart() {
    FCalvaro window;
    QCOMPARE(window.objectName(), QStringLiteral("F_Calvaro"));
    QCOMPARE(window.windowTitle(),
             QStringLiteral("Calvaro (progetto Calvaro e contributori)"));
    QCOMPARE(ListTexts(window).size(), 0);
    QVERIFY(!window.IsRunning());
  }

  // Positions in twips from the form, 15 to a pixel. Controls may grow where
  // the fonts in use need more room, never shrink or move off the form's
  // grid; boxes keep the form's vertical centre.
  void layoutFollowsForm_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("form");
    struct Row {
      const char* name;
      int left, top, width, height;
    };
    const Row rows[] = {
        {"Label1", 0, 0, 8055, 375},
        {"Command1", 6720, 0, 1575, 375},
        {"Command2", 6720, 480, 1575, 375},
        {"Label2_0", 0, 360, 6615, 375},
        {"Label2_3", 0, 1080, 6615, 375},
        {"Label2_6", 0, 1800, 6615, 375},
        {"Label3", 0, 2040, 2535, 975},
        {"attributes_0", 3120, 2160, 1215, 195},
        {"attributes_3", 3120, 2880, 1215, 195},
        {"attributes_4", 4320, 2160, 1215, 195},
        {"attributes_7", 4320, 2880, 1215, 195},
        {"Label4", 0, 3120, 5295, 375},
        {"Label5", 0, 3360, 5295, 375},
        {"List1", 3000, 3480, 3735, 1425},
        {"Label6", 0, 4920, 5295, 375},
        {"Label2_7", 0, 5280, 8000, 255},
        {"Label2_11", 0, 6240, 8000, 255},
        {"Label2_15", 0, 7200, 8000, 255},
    };
    for (const Row& row : rows) {
      QTest::newRow(row.name)
          << QString::fromLatin1(row.name)
          << QRect(row.left, row.top, row.width, row.height);
    }
  }
  void layoutFollowsForm() {
    QFETCH(QString, name);
    QFETCH(QRect, form);
    FCalvaro window;
    QWidget* control = window.findChild<QWidget*>(name);
    QVERIFY(control != nullptr);
    auto px = [](int twips) { return qRound(twips / 15.0); };
    const QRect want(px(form.left()), px(form.top()), px(form.width()),
                     px(form.height()));
    const QRect got = control->geometry();
    QVERIFY2(got.width() >= want.width() && got.height() >= want.height(),
             qPrintable(QStringLiteral("%1 smaller than the form").arg(name)));
    QVERIFY(window.rect().contains(got));
    if (auto* box = qobject_cast<QCheckBox*>(control)) {
      QVERIFY(got.left() >= want.left());
      QVERIFY(qAbs(got.center().y() - want.center().y()) <= 1);
      QVERIFY(got.width() >= box->sizeHint().width());
      // Rows are 16 px apart; a box keeps to its row and its caption fits.
      QVERIFY(got.height() >= box->fontMetrics().height());
      QVERIFY(got.height() <= 16);
      QCOMPARE(box->font(), QApplication::font(box));
    } else {
      QCOMPARE(got.topLeft(), want.topLeft());
    }
    if (auto* button = qobject_cast<QPushButton*>(control)) {
      QVERIFY(got.width() >= button->sizeHint().width());
      QCOMPARE(button->font(), QApplication::font(button));
    }
    if (auto* label = qobject_cast<QLabel*>(control)) {
      QCOMPARE(label->font().families().value(0),
               QStringLiteral("MS Sans Serif"));
      QCOMPARE(label->font().pointSize(), 12);
      QVERIFY(!label->autoFillBackground());
      QCOMPARE(label->alignment(), Qt::AlignLeft | Qt::AlignTop);
      const int needed = label->wordWrap() ? label->heightForWidth(got.width())
                                           : label->fontMetrics().height();
      QVERIFY2(got.height() >= needed,
               qPrintable(QStringLiteral("%1 cuts its text").arg(name)));
    }
  }

  // The two columns of boxes never overlap, whatever the default font.
  void boxColumnsApart() {
    FCalvaro window;
    for (int row = 0; row < 4; ++row) {
      QVERIFY(Box(window, row)->geometry().right() <
              Box(window, row + 4)->geometry().left());
    }
  }

  // Each caption on one line shows whole in the form's font (the package
  // depends on it): within its label and clear of the buttons, boxes and
  // list laid over the labels (a wider font ran the first line under the
  // buttons).
  void captionsClearTheControls() {
    FCalvaro window;
    int checked = 0;
    for (const QLabel* label : window.findChildren<QLabel*>()) {
      const QString name = label->objectName();
      if (!name.startsWith(QStringLiteral("Label")) ||
          name.startsWith(QStringLiteral("Label2_")) || label->wordWrap()) {
        continue;
      }
      const QFontMetrics metrics = label->fontMetrics();
      const QRect text(
          label->geometry().topLeft(),
          QSize(metrics.horizontalAdvance(label->text()), metrics.height()));
      QVERIFY2(text.width() <= label->width(),
               qPrintable(name + QStringLiteral(" is cut by its width")));
      for (const QWidget* control : window.findChildren<QWidget*>()) {
        if (control->parentWidget() != label->parentWidget() ||
            qobject_cast<const QLabel*>(control) != nullptr) {
          continue;
        }
        QVERIFY2(!text.intersects(control->geometry()),
                 qPrintable(name + QStringLiteral(" runs under ") +
                            control->objectName()));
      }
      ++checked;
    }
    QCOMPARE(checked, 4);
  }

  void authoredFile() {
    Sample sample;
    FCalvaro window;
    window.InspectFile(Shown(sample.path));

    const QString dates =
        QString::fromStdString(GetFileDates(sample.path).Created);
    const QStringList expected = {
        "Percorso del file:    " + Shown(sample.folder),
        "Nome del file:        sample.exe",
        "Estensione del file:    exe",
        "Dimensione del file:    4,100 Bytes",
        "Data di creazione:           " + dates,
        "Data di ultima modifica:   06/01/2002 18:34:47",
        "Data di ultimo accesso:  07/01/2002",
        "Nome Prodotto:   Calvaro Prova",
        "Descrizione:     Programma di prova",
        "Copyright:       © 2002 Prova",
        "Commenti:       Nessun commento",
        "Nome File Interno:   sample",
        "Nome File Originale: sample.exe",
        "Versione del File:   5.1.2600.0",
        "Versione del Prodotto: 5.1",
        "Nome Società:        Società Prova",
    };
    const WindowState state = StateOf(window);
    for (int i = 0; i < expected.size(); ++i) {
      QCOMPARE(state.lines.at(i), expected.at(i));
    }
    QVERIFY(!dates.isEmpty() && dates != u"(sconosciuto)");
    // Read-only and archive; nothing else.
    QCOMPARE(state.boxes, (QList<bool>{true, false, false, false, true, false,
                                       false, false}));
    // All ".DLL" names of a window before its ".OCX" names; helper.dll lies
    // beside the file, the others nowhere.
    QCOMPARE(state.list, (QStringList{"KERNEL32.DLL", Shown(sample.helper),
                                      "NOWHERE.OCX"}));
  }

  // A program in a Wine prefix: each row shows where its module was found
  // by an icon and in words, without changing its text; the status line
  // counts what is missing and names the prefix, its tooltip the folders.
  void modulesInAPrefixShowTheirStates() {
    TempDir dir;
    for (const char* folder : {"pfx/drive_c/windows/system32", "pfx/dosdevices",
                               "pfx/drive_c/app"}) {
      dir.MakeDir(folder);
    }
    const std::string windows = dir.path() + "pfx/drive_c/windows/";
    dir.Write("pfx/drive_c/windows/system32/kernel32.dll", "MZ");
    dir.Write("pfx/drive_c/windows/system32/zlib1.dll", "MZ");
    dir.Write("pfx/drive_c/app/helper.dll", "MZ");
    const std::string path =
        dir.Write("pfx/drive_c/app/app.exe",
                  " KERNEL32.dll helper.dll api-ms-win-crt-heap-l1-1-0.dll "
                  "gone.dll zlib1.dll d3d12.dll ");
    FCalvaro window;
    window.InspectFile(Shown(path));

    QCOMPARE(ListTexts(window),
             (QStringList{Shown(windows + "system32/kernel32.dll"),
                          Shown(dir.path() + "pfx/drive_c/app/helper.dll"),
                          "api-ms-win-crt-heap-l1-1-0.dll", "gone.dll",
                          Shown(windows + "system32/zlib1.dll"), "d3d12.dll"}));
    const QStringList states = {
        "di sistema: " + Shown(windows + "system32") +
            ", caricato sempre dalla cartella di sistema",
        "nella cartella del file",
        "insieme di API virtuale",
        "mancante",
        "nel prefisso Wine, non in Windows: da distribuire",
        "in Windows, non in questo prefisso"};
    QAbstractItemModel* model = List(window)->model();
    QSet<qint64> icons;
    for (int row = 0; row < states.size(); ++row) {
      const QModelIndex index = model->index(row, 0);
      QCOMPARE(index.data(Qt::AccessibleDescriptionRole).toString(),
               states.at(row));
      QCOMPARE(index.data(Qt::ToolTipRole).toString(),
               testing::ListShown(window).at(row) + u'\n' + states.at(row));
      const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
      QVERIFY(!icon.isNull());
      icons.insert(icon.cacheKey());
    }
    QCOMPARE(icons.size(), states.size());  // one icon a state

    auto* status = window.findChild<QLabel*>(QStringLiteral("Status"));
    // A file with no tables needs no name for sure: one missing is a name
    // only in its text.
    QCOMPARE(status->text(),
             "Nessun modulo mancante; 1 nome solo nel testo non trovato; "
             "1 modulo solo nel prefisso Wine; 1 modulo di Windows non in "
             "questo prefisso; prefisso Wine " +
                 Shown(dir.path() + "pfx"));
    QCOMPARE(
        status->toolTip(),
        (QStringList{"Cartelle cercate:", Shown(dir.path() + "pfx/drive_c/app"),
                     Shown(windows + "system32"),
                     Shown(dir.path() + "pfx/drive_c/windows")})
            .join(u'\n'));
    const QString report = window.Report();
    QVERIFY(report.contains(Shown(windows + "system32/kernel32.dll") +
                            " (di sistema: " + Shown(windows + "system32") +
                            ", caricato sempre dalla cartella di sistema)\n"));
    QVERIFY(report.contains("gone.dll (mancante)\n"));
    QVERIFY(report.endsWith(status->text() + u'\n'));

    // The next file, in no tree, searches its own folder alone.
    const std::string plain = dir.Write("plain/app.exe", " gone.dll ");
    window.InspectFile(Shown(plain));
    QCOMPARE(status->text(),
             QStringLiteral("Nessun modulo mancante; 1 nome solo nel testo non "
                            "trovato; nessuna cartella di sistema Windows "
                            "trovata"));
    QCOMPARE(status->toolTip(),
             "Cartelle cercate:\n" + Shown(dir.path() + "plain"));
  }

  // Also a name that is not ASCII, shown as the file system decodes it.
  void zeroByteFile() {
    TempDir dir;
    const std::string path = dir.Write("vuoto-è.bin", "");
    testing::SetTimes(path, kAccessed, kWritten);
    FCalvaro window;
    window.InspectFile(Shown(path));
    QCOMPARE(LineText(window, 1),
             QStringLiteral("Nome del file:        vuoto-è.bin"));
    QCOMPARE(LineText(window, 3),
             QStringLiteral("Dimensione del file:    0 Bytes"));
    QCOMPARE(LineText(window, 5),
             QStringLiteral("Data di ultima modifica:   06/01/2002 18:34:47"));
    QCOMPARE(ListTexts(window),
             QStringList{"Nessuna dipendenza Trovata in vuoto-è.bin"});
    QCOMPARE(VersionLines(window), kVersionPrefixes);
  }

  // A file another program shrinks while it is read: the status line and
  // the report own up to it, and its JSON record is not complete.
  void fileChangedWhileRead() {
    TempDir dir;
    const std::string bytes = std::string(100000, 'x') + " kernel32.dll ";
    const std::string file = dir.Write("app.exe", bytes);
    const auto shrink = [&] { QCOMPARE(truncate(file.c_str(), 1000), 0); };
    FCalvaro window;
    auto* status = window.findChild<QLabel*>(QStringLiteral("Status"));
    {
      testing::FaultInjector hook(testing::Syscall::kRead, 1, shrink);
      window.InspectFile(Shown(file));
      QVERIFY(hook.fired());
    }
    const QString changed = QStringLiteral(
        "File modificato durante la lettura: i risultati possono essere "
        "incoerenti");
    QCOMPARE(status->text(), changed);
    QVERIFY(window.Report().endsWith(changed + u'\n'));

    dir.Write("app.exe", bytes);
    records::FileRecord record;
    {
      testing::FaultInjector hook(testing::Syscall::kRead, 1, shrink);
      record = records::InspectFile(file);
    }
    QVERIFY(!records::IsComplete(record));
    QVERIFY(report::JsonLine(record).contains("\"complete\":false"));

    // Left alone, the same file is read to its end.
    dir.Write("app.exe", bytes);
    record = records::InspectFile(file);
    QVERIFY(records::IsComplete(record));
    QVERIFY(report::JsonLine(record).contains("\"complete\":true"));
    window.InspectFile(Shown(file));
    QVERIFY(status->text() != changed);
  }

  void cancelledChangesNothing() {
    Sample sample;
    FCalvaro window;
    window.InspectFile(Shown(sample.path));
    const WindowState before = StateOf(window);
    int asked = 0;
    window.SetChooser([&](OpenFileDialog& dialog) {
      ++asked;
      // The command set the dialog up before asking.
      [&] {
        QCOMPARE(dialog.title(), QStringLiteral("Scegli un file..."));
        QCOMPARE(dialog.nameFilters().value(0),
                 QStringLiteral("Tutti i Files (*)"));
      }();
      return QString();
    });
    Button(window, "Command1")->click();
    QCOMPARE(asked, 1);
    QCOMPARE(StateOf(window), before);
  }

  // A hidden file (a dot file here) is read like any other.
  void hiddenFileScanned() {
    TempDir dir;
    const std::string path =
        dir.Write(".nascosto.dll", std::string("\0kernel32.dll\0", 14));
    FCalvaro window;
    window.InspectFile(Shown(path));
    QCOMPARE(ListTexts(window), QStringList{"kernel32.dll"});
  }

  // The extension is searched over the whole path, folder included.
  void folderWithDotGivesItsTail() {
    TempDir dir;
    dir.MakeDir("my.dir");
    const std::string path = dir.Write("my.dir/readme", "");
    FCalvaro window;
    window.InspectFile(Shown(path));
    QCOMPARE(LineText(window, 1),
             QStringLiteral("Nome del file:        readme"));
    QCOMPARE(LineText(window, 2),
             QStringLiteral("Estensione del file:    dir/readme"));
  }

  void sizeFollowsLocale_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("expected");
    QTest::newRow("comma") << QLocale(QLocale::English, QLocale::UnitedStates)
                           << "Dimensione del file:    1,234,567 Bytes";
    QTest::newRow("full stop") << QLocale(QLocale::Italian, QLocale::Italy)
                               << "Dimensione del file:    1.234.567 Bytes";
  }
  void sizeFollowsLocale() {
    QFETCH(QLocale, locale);
    QFETCH(QString, expected);
    TempDir dir;
    const std::string path = dir.path() + "sized.bin";
    QVERIFY(testing::MakeSparse(path, 1234567));
    const QLocale saved;
    QLocale::setDefault(locale);
    FCalvaro window;
    window.InspectFile(Shown(path));
    QLocale::setDefault(saved);
    QCOMPARE(LineText(window, 3), expected);
  }

  // The file went after it was chosen: no size, no boxes (not the previous
  // file's), and the command still fills what it can.
  void vanishedFile() {
    Sample sample;
    FCalvaro window;
    window.InspectFile(Shown(sample.path));
    QVERIFY(Box(window, 0)->isChecked());
    window.InspectFile(Shown(sample.folder + "gone.exe"));
    const WindowState state = StateOf(window);
    QCOMPARE(state.lines.at(1),
             QStringLiteral("Nome del file:        gone.exe"));
    QCOMPARE(state.lines.at(2), QStringLiteral("Estensione del file:    exe"));
    QCOMPARE(state.lines.at(3),
             QStringLiteral("Dimensione del file:    (sconosciuto)"));
    QCOMPARE(state.lines.at(4),
             QStringLiteral("Data di creazione:           (sconosciuto)"));
    QCOMPARE(state.boxes, QList<bool>(8, false));
    QCOMPARE(state.list,
             QStringList{"File illeggibile: File o cartella inesistente"});
    QCOMPARE(state.lines.mid(7), kVersionPrefixes);
  }

  // Compression is a flag of the file system's: faked here, since few
  // file systems keep one, as statx reports it.
  void compressedFileTicksItsBox() {
    TempDir dir;
    const std::string path = dir.Write("compresso.bin", "x");
    platform::Sys().statx = [](int dirfd, const char* name, int flags,
                               unsigned mask, struct statx* st) {
      const int rc = ::statx(dirfd, name, flags, mask, st);
      if (rc == 0 && std::string_view(name).ends_with("compresso.bin")) {
        st->stx_attributes_mask |= STATX_ATTR_COMPRESSED;
        st->stx_attributes |= STATX_ATTR_COMPRESSED;
      }
      return rc;
    };
    FCalvaro window;
    window.InspectFile(Shown(path));
    platform::ResetSyscalls();
    QCOMPARE(Box(window, 7)->text(), QStringLiteral("Compresso"));
    // Archive and compressed.
    QCOMPARE(StateOf(window).boxes, (QList<bool>{false, false, false, false,
                                                 true, false, false, true}));
  }

  // A read that fails after the windows that gave the version texts: the
  // file could not be read, so no text is shown as if it were its own.
  void readErrorAfterTheVersionTexts() {
    TempDir dir;
    // Past the first read's block, which holds the resource.
    std::string bytes = testing::AuthoredExecutable();
    bytes.resize(300000, 'x');
    const std::string path = dir.Write("grande.exe", bytes);
    FCalvaro window;
    window.InspectFile(Shown(path));
    QCOMPARE(LineText(window, 7), kVersionPrefixes.at(0) + "Calvaro Prova");
    {
      // Every read that reaches the last windows fails there.
      testing::BadSectorGuard sector(250000);
      window.InspectFile(Shown(path));
    }
    QCOMPARE(VersionLines(window), kVersionPrefixes);
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("Status"))->text(),
             QStringLiteral("File illeggibile: Errore di lettura del disco"));
  }

  // While the next command runs, nothing of the previous one stands beside
  // the new name: every line it will write, the boxes and the list are
  // blank from its start.
  void previousAnswersBlankedAtStart_data() {
    QTest::addColumn<bool>("folderCommand");
    QTest::newRow("file command") << false;
    QTest::newRow("folder command") << true;
  }
  void previousAnswersBlankedAtStart() {
    QFETCH(bool, folderCommand);
    Sample sample;
    const std::string big = sample.dir.Write("next/big.bin", "");
    QVERIFY(truncate(big.c_str(), std::int64_t{64} << 20) == 0);
    FCalvaro window;
    window.InspectFile(Shown(sample.path));
    QCOMPARE(ListTexts(window).size(), 3);
    WindowState during;
    QTimer::singleShot(0, &window, [&] { during = StateOf(window); });
    if (folderCommand) {
      window.InspectFolder(Shown(big));
    } else {
      window.InspectFile(Shown(big));
    }
    QVERIFY(!during.lines.isEmpty());
    // Lines not yet written show their prefix alone.
    if (folderCommand) {
      QCOMPARE(
          during.lines.mid(1, 4),
          (QStringList{
              "Dimensione della cartella: ", "Dimensione (recureseFolder): ",
              "File e cartelle: ", "File e cartelle (recureseFolder): "}));
      QCOMPARE(during.lines.mid(5), QStringList(11, QString()));
    } else {
      QCOMPARE(during.lines.mid(7), kVersionPrefixes);
    }
    QCOMPARE(during.list, QStringList());
    if (folderCommand) QCOMPARE(during.boxes, QList<bool>(8, false));
    QVERIFY(during.lines.at(0).endsWith(QStringLiteral("next/")));
  }

  // A new list is shown from its top, whatever the previous one showed.
  void listScrolledToTop() {
    TempDir dir;
    std::string names;
    for (int i = 0; i < 200; ++i) names += " m" + std::to_string(i) + ".dll";
    const std::string first = dir.Write("first.bin", names);
    const std::string second = dir.Write("second.bin", names + " extra.dll");
    FCalvaro window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.InspectFile(Shown(first));
    List(window)->scrollToBottom();
    QVERIFY(List(window)->verticalScrollBar()->value() > 0);
    window.InspectFile(Shown(second));
    QCOMPARE(ListTexts(window).size(), 201);
    QCOMPARE(List(window)->verticalScrollBar()->value(), 0);
  }

  // A symbolic link's name line says where it points; the facts shown are
  // its target's.
  void linkShowsItsTarget() {
    Sample sample;
    const std::string link = sample.dir.path() + "app/link.exe";
    QVERIFY(symlink("sample.exe", link.c_str()) == 0);
    FCalvaro window;
    window.InspectFile(Shown(link));
    QCOMPARE(LineText(window, 1),
             QStringLiteral("Nome del file:        link.exe -> sample.exe"));
    QCOMPARE(LineText(window, 3),
             QStringLiteral("Dimensione del file:    4,100 Bytes"));
    QCOMPARE(LineText(window, 7),
             QStringLiteral("Nome Prodotto:   Calvaro Prova"));
  }

  // A press that arrives through the event pump does nothing; the command
  // runs on with the wait cursor, and presses work again afterwards.
  void pressRefusedWhileRunning() {
    Sample sample;
    FCalvaro window;
    int asked = 0;
    window.SetChooser([&](OpenFileDialog&) {
      ++asked;
      return QString();
    });
    bool pumped = false;
    bool waitCursor = false;
    QStringList notices;
    auto* status = window.findChild<QLabel*>(QStringLiteral("Status"));
    QTimer::singleShot(0, &window, [&] {
      pumped = window.IsRunning();
      waitCursor = QApplication::overrideCursor() != nullptr &&
                   QApplication::overrideCursor()->shape() == Qt::WaitCursor;
      // Each refusal says why on the status line.
      Button(window, "Command1")->click();
      notices.append(status->text());
      status->clear();
      Button(window, "Command2")->click();
      notices.append(status->text());
    });
    window.InspectFile(Shown(sample.path));
    QVERIFY(pumped);
    QVERIFY(waitCursor);
    QCOMPARE(asked, 0);
    const QString busy = QStringLiteral(
        "Attendere la fine del comando in corso (Esc per interrompere)");
    QCOMPARE(notices, (QStringList{busy, busy}));
    QCOMPARE(ListTexts(window).size(), 3);
    QCOMPARE(LineText(window, 15),
             QStringLiteral("Nome Società:        Società Prova"));
    QVERIFY(!window.IsRunning());
    QVERIFY(QApplication::overrideCursor() == nullptr);
    Button(window, "Command1")->click();
    QCOMPARE(asked, 1);
  }

  // Esc stops the scan of a 5 GiB file at its next window: the lines shown
  // stay (the true size among them), the list and the version lines do not
  // keep the previous file's answers: those lines show their prefix alone.
  void escapeStops() {
    Sample sample;
    const std::string big = sample.dir.path() + "big.bin";
    if (!testing::MakeSparse(big, std::int64_t{5} << 30)) {
      QSKIP("no sparse files here");
    }
    FCalvaro window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.InspectFile(Shown(sample.path));
    QCOMPARE(ListTexts(window).size(), 3);

    QTimer::singleShot(0, &window,
                       [&] { QTest::keyClick(&window, Qt::Key_Escape); });
    window.InspectFile(Shown(big));
    QVERIFY(!window.IsRunning());
    QCOMPARE(LineText(window, 1),
             QStringLiteral("Nome del file:        big.bin"));
    QCOMPARE(LineText(window, 3),
             QStringLiteral("Dimensione del file:    5,368,709,120 Bytes"));
    QCOMPARE(ListTexts(window), QStringList());
    QCOMPARE(VersionLines(window), kVersionPrefixes);
    QVERIFY(window.isVisible());
  }

  // Closing during the scan of a 64 GiB file, with the application's event
  // loop running as in the program: the window goes, the scan stops at its
  // next window instead of reading the file to its end, and the loop ends.
  void closeStopsScanAndProgram() {
    TempDir dir;
    const std::string huge = dir.path() + "huge.bin";
    if (!testing::MakeSparse(huge, std::int64_t{64} << 30)) {
      QSKIP("no sparse files here");
    }
    FCalvaro window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    bool returned = false;
    QTimer::singleShot(0, &window, [&] {
      QTimer::singleShot(0, &window, [&] { window.close(); });
      window.InspectFile(Shown(huge));
      returned = true;
    });
    QApplication::setQuitOnLastWindowClosed(true);
    const int code = QApplication::exec();
    QApplication::setQuitOnLastWindowClosed(false);
    QCOMPARE(code, 0);
    QVERIFY(returned);
    QVERIFY(!window.IsRunning());
    QVERIFY(!window.isVisible());
    QCOMPARE(ListTexts(window), QStringList());
    QCOMPARE(VersionLines(window), kVersionPrefixes);
  }
};

CALVARO_WINDOW_TEST(FileCommandTest);

}  // namespace
}  // namespace calvaro::window

#include "FileCommandTest.moc"
