// SPDX-License-Identifier: MIT

// The window in the language its environment chooses, run once a locale
// (the CTest entries window.LanguageTest.*): under English every text the
// form, the status line, the menus, the dialogs and the copied report show
// is English, Qt's own included, the module tree's rows, the states of
// Windows' own modules and the search-folders dialog among them; under
// Italian the form's own texts and Qt's are Italian.
#include <sys/stat.h>

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QXmlStreamReader>
#include <string>

#include "platform/Platform.h"
#include "report/Language.h"
#include "tests/Samples.h"
#include "tests/TestSupport.h"
#include "tests/window/WindowSupport.h"
#include "window/FCalvaro.h"
#include "window/InfoLine.h"
#include "window/NameListModel.h"
#include "window/OpenFileDialog.h"
#include "window/SearchFolders.h"

namespace calvaro::window {
namespace {

using testing::Button;
using testing::Line;
using testing::LineText;
using testing::List;
using testing::Shown;
using testing::TempDir;

// The words of a text that are words alone: a token with a digit in it (a
// digest, a folder's random name) is none.
QSet<QString> Words(const QString& text) {
  static const QRegularExpression token(QStringLiteral("\\w+"));
  static const QRegularExpression letters(QStringLiteral("^\\p{L}{2,}$"));
  // Paths are the fixtures' names, not the program's words: a temporary
  // folder's random letters may spell "ne" or "di".
  static const QRegularExpression path(QStringLiteral("\\S*/\\S*"));
  QString prose = text;
  prose.replace(path, QStringLiteral(" "));
  QSet<QString> words;
  for (const QRegularExpressionMatch& match : token.globalMatch(prose)) {
    const QString word = match.captured().toLower();
    if (letters.match(word).hasMatch()) words.insert(word);
  }
  return words;
}

// The Italian words of the catalogue: those of its source texts that no
// English translation uses.
QSet<QString> ItalianWords() {
  QFile file(QStringLiteral(CALVARO_CATALOGUE_SOURCE));
  if (!file.open(QIODevice::ReadOnly)) return {};
  QXmlStreamReader reader(&file);
  QSet<QString> sources;
  QSet<QString> translations;
  while (!reader.atEnd()) {
    if (reader.readNext() != QXmlStreamReader::StartElement) continue;
    if (reader.name() == u"source") sources |= Words(reader.readElementText());
    if (reader.name() == u"translation") {
      translations |= Words(reader.readElementText());
    }
  }
  return sources - translations;
}

// The texts of widget's controls: its title, captions, buttons, tooltips
// and accessible names.
QStringList ControlTexts(QWidget* widget) {
  QStringList texts{widget->windowTitle()};
  for (QWidget* child : widget->findChildren<QWidget*>()) {
    texts << child->toolTip() << child->accessibleName()
          << child->accessibleDescription();
    if (auto* label = qobject_cast<QLabel*>(child)) texts << label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(child)) {
      texts << button->text();
    }
  }
  return texts;
}

// The rows under parent, at every level of a tree, and their states.
void AppendRows(const QAbstractItemModel* model, const QModelIndex& parent,
                QStringList& texts) {
  for (int row = 0; row < model->rowCount(parent); ++row) {
    const QModelIndex index = model->index(row, 0, parent);
    for (int role : {int{Qt::DisplayRole}, int{Qt::ToolTipRole},
                     int{Qt::AccessibleDescriptionRole}}) {
      texts << index.data(role).toString();
    }
    AppendRows(model, index, texts);
  }
}

// Every text of the window's controls: captions, lines, boxes, buttons,
// tooltips and accessible names, the list's rows and their states, and the
// copied report.
QStringList TextsOf(FCalvaro& window) {
  QStringList texts = ControlTexts(&window);
  texts << window.Report();
  for (int i = 0; i < FCalvaro::kInfoLines; ++i) texts << LineText(window, i);
  AppendRows(List(window)->model(), QModelIndex(), texts);
  return texts;
}

// The search-folders dialog as shown, and the folder dialog its "Aggiungi…"
// opens (the program's own, when no chooser is set), which is cancelled.
QStringList SearchFoldersTexts(FCalvaro& window) {
  QStringList texts;
  QTimer::singleShot(0, &window, [&window, &texts] {
    auto* dialog = window.findChild<SearchFoldersDialog*>(
        QStringLiteral("SearchFoldersDialog"));
    if (dialog == nullptr) return;
    texts << ControlTexts(dialog);
    QTimer::singleShot(0, dialog, [&texts] {
      auto* folders =
          qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (folders == nullptr) return;
      texts << ControlTexts(folders);
      folders->reject();
    });
    dialog->findChild<QPushButton*>(QStringLiteral("AddFolder"))->click();
    texts << ControlTexts(dialog);
    dialog->accept();
  });
  window.EditSearchFolders();
  return texts;
}

// A Wine prefix as Wine lays one out, its program naming a module of each
// state: a known DLL in system32, one beside it, an API set, one missing,
// one only the prefix has, one of Windows' own the prefix lacks, and a FIFO
// where a module would be.
std::string WritePrefix(const TempDir& dir) {
  for (const char* folder :
       {"pfx/drive_c/windows/system32", "pfx/dosdevices", "pfx/drive_c/app"}) {
    dir.MakeDir(folder);
  }
  dir.Write("pfx/drive_c/windows/system32/kernel32.dll", "MZ");
  dir.Write("pfx/drive_c/windows/system32/zlib1.dll", "MZ");
  dir.Write("pfx/drive_c/app/helper.dll", "MZ");
  const std::string fifo = dir.path() + "pfx/drive_c/app/pipe.dll";
  ::mkfifo(fifo.c_str(), 0600);
  return dir.Write("pfx/drive_c/app/app.exe",
                   " KERNEL32.dll helper.dll api-ms-win-crt-heap-l1-1-0.dll "
                   "gone.dll zlib1.dll d3d12.dll pipe.dll ");
}

// The tree of a chain (tree.exe, liba, libb), a cycle (libb names liba) and
// a module missing below: rows repeated, marked and with their chains.
std::string WriteTree(const TempDir& dir) {
  dir.Write("tree/liba.dll", " libb.dll ");
  dir.Write("tree/libb.dll", " libgone.dll liba.dll ");
  return dir.Write("tree/tree.exe", " liba.dll ");
}

// The context menu's entries, opened over over.
QStringList MenuTexts(QWidget* over) {
  QStringList texts;
  QTimer::singleShot(0, over, [&texts] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    for (QAction* action : menu->actions()) texts << action->text();
    menu->close();
  });
  const QPoint at = over->rect().center();
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, over->mapToGlobal(at));
  QApplication::sendEvent(over, &event);
  return texts;
}

// The open-file dialog of a command as shown: its title, its filters and
// the texts of Qt's dialog; cancel receives its cancel button's text.
QStringList DialogTexts(FCalvaro& window, bool folder, QString& cancel) {
  QStringList texts;
  window.SetChooser([&](OpenFileDialog& dialog) {
    texts << dialog.title() << dialog.nameFilters();
    QTimer::singleShot(0, &window, [&] {
      QFileDialog* shown = dialog.shown();
      if (shown == nullptr) return;
      texts << shown->windowTitle();
      for (QWidget* widget : shown->findChildren<QWidget*>()) {
        texts << widget->toolTip();
        if (auto* label = qobject_cast<QLabel*>(widget)) texts << label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
          texts << button->text();
        }
        if (auto* box = qobject_cast<QComboBox*>(widget)) {
          for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
        }
      }
      if (auto* box = shown->findChild<QDialogButtonBox*>()) {
        if (QPushButton* button = box->button(QDialogButtonBox::Cancel)) {
          cancel = button->text().remove(u'&');
        }
      }
      shown->reject();
    });
    return dialog.Choose();
  });
  if (folder) {
    window.OpenFolder();
  } else {
    window.OpenFile();
  }
  return texts;
}

// The fixtures and every command the window runs on them, each command's
// texts gathered once it has ended.
QStringList EverythingShown(const TempDir& dir, QString& cancel) {
  std::string program = "MZ lib.dll gone.dll ";
  testing::AppendVersionEntry(program, u"ProductName", u"Sample");
  testing::AppendVersionEntry(program, u"FileVersion", u"1.0");
  const std::string exe = dir.Write("app/prog.exe", program);
  dir.Write("app/lib.dll", "");
  dir.Write("app/empty.txt", "");
  const std::string fifo = dir.path() + "app/pipe";
  ::mkfifo(fifo.c_str(), 0600);

  FCalvaro window;
  window.show();
  QStringList texts = TextsOf(window);
  texts << MenuTexts(Line(window, 0));
  texts << DialogTexts(window, false, cancel);
  texts << DialogTexts(window, true, cancel);
  for (const std::string& path :
       {exe, dir.path() + "app/empty.txt", fifo, dir.path() + "none.exe"}) {
    window.InspectFile(path);
    texts << TextsOf(window);
  }
  window.InspectFile(exe);
  List(window)->selectAll();
  texts << MenuTexts(List(window)->viewport()) << MenuTexts(Line(window, 0));
  window.HashShown();
  texts << TextsOf(window) << MenuTexts(Line(window, 0));
  window.InspectFolder(dir.path() + "app/");
  texts << TextsOf(window) << MenuTexts(Line(window, 0));

  // Windows' own modules and what only the prefix has, then a WINEPREFIX
  // that names no prefix.
  window.InspectFile(WritePrefix(dir));
  texts << TextsOf(window);
  qputenv("WINEPREFIX", QByteArray::fromStdString(dir.path() + "app"));
  window.InspectFile(exe);
  texts << TextsOf(window);
  qunsetenv("WINEPREFIX");

  // The modules' own modules as a tree (Ctrl+T), a row with no file opened
  // from it, and the menu with the tree on.
  window.InspectFile(WriteTree(dir));
  window.activateWindow();
  if (!QTest::qWaitForWindowActive(&window))
    qWarning("the window is not active");
  QTest::keyClick(&window, Qt::Key_T, Qt::ControlModifier);
  // Not shown in time, the texts the tree shows are missed, and said so.
  if (!QTest::qWaitFor([&window] {
        return !window.IsRunning() &&
               static_cast<const NameListModel*>(List(window)->model())
                   ->IsTree();
      })) {
    qWarning("the tree never showed");
  }
  texts << TextsOf(window) << MenuTexts(List(window)->viewport());
  const QAbstractItemModel* tree = List(window)->model();
  const QModelIndex gone =
      tree->index(0, 0, tree->index(0, 0, tree->index(0, 0)));
  window.OpenModule(gone);
  texts << TextsOf(window);
  window.SetTreeShown(false);
  if (!QTest::qWaitFor([&window] { return !window.IsRunning(); })) {
    qWarning("the list never came back");
  }

  // The session's search folders: the dialog, the folder dialog, and the
  // status line's tooltip that lists them while no file is shown.
  texts << SearchFoldersTexts(window);
  {
    FCalvaro fresh;
    fresh.show();
    const std::string lib = dir.MakeDir("lib");
    fresh.SetFolderChooser([&lib](QWidget*) { return testing::Shown(lib); });
    texts << SearchFoldersTexts(fresh) << TextsOf(fresh);
  }
  // Stopped at its first round of events.
  QTimer::singleShot(0, &window,
                     [&window] { QTest::keyClick(&window, Qt::Key_Escape); });
  window.InspectFile(exe);
  texts << TextsOf(window);
  // Refused: what is dropped is no file, and a command runs.
  QMimeData text;
  text.setText(QStringLiteral("words"));
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton,
                        Qt::NoModifier);
  QApplication::sendEvent(&window, &enter);
  texts << TextsOf(window);
  platform::Progress progress;
  progress.bytesRead = 1 << 20;
  progress.bytesTotal = 1 << 21;
  texts << StatusWhileRunning(true, progress).text;
  progress.modulesDone = 1;
  progress.modulesTotal = 2;
  texts << StatusWhileRunning(true, progress).text;
  progress.entries = 3;
  progress.bytesCounted = 1234;
  texts << StatusWhileRunning(false, progress).text;
  texts << StatusWhileRunning(true, {}, 1, 2).text;
  texts.removeAll(QString());
  return texts;
}

class LanguageTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void everyTextInTheChosenLanguage() {
    const QSet<QString> italian = ItalianWords();
    QVERIFY(italian.contains(QStringLiteral("cartella")));
    TempDir dir;
    QString cancel;
    const QStringList texts = EverythingShown(dir, cancel);
    QVERIFY(texts.size() > 100);
    const bool italianChosen =
        report::ChosenLanguage() == report::Language::kItalian;
    // The fixtures reached what they are for: each text shows, in its
    // language, somewhere.
    const QString all = texts.join(u'\n');
    const char* const kReached[][2] = {
        {"nel prefisso Wine, non in Windows: da distribuire",
         "in the Wine prefix, not in Windows: to ship"},
        {"in Windows, non in questo prefisso",
         "in Windows, not in this prefix"},
        {", caricato sempre dalla cartella di sistema",
         ", always loaded from the system folder"},
        {"pipe.dll \u00e8 una FIFO, non un modulo",
         "pipe.dll is a FIFO, not a module"},
        {"1 modulo solo nel prefisso Wine", "1 module only in the Wine prefix"},
        {"1 modulo di Windows non in questo prefisso",
         "1 Windows module not in this prefix"},
        {"app non \u00e8 un prefisso Wine", "app is not a Wine prefix"},
        {"Mostra i moduli indiretti", "Show Indirect Modules"},
        {"gi\u00e0 elencato sopra", "already listed above"},
        {"qualcosa manca pi\u00f9 in basso",
         "something is missing further down"},
        {"livello 3; richiesto da libb.dll", "level 3; needed by libb.dll"},
        {"Nessun file da aprire per libgone.dll: mancante",
         "No file to open for libgone.dll: missing"},
        {"Cartelle dove cercare i moduli", "Folders to search for modules"},
        {"Scegli una cartella di ricerca", "Choose a search folder"},
        {"Cartelle di ricerca:\n", "Search folders:\n"},
        {"Moduli indiretti: 1 di 2", "Indirect modules: 1 of 2"},
    };
    for (const auto& reached : kReached) {
      const QString text = QString::fromUtf8(reached[italianChosen ? 0 : 1]);
      QVERIFY2(all.contains(text), qPrintable(text));
    }
    if (italianChosen) {
      FCalvaro window;
      QCOMPARE(Button(window, "Command1")->text(), u"ApriFile");
      QCOMPARE(LineText(window, 0), u"Percorso del file:");
      QVERIFY(texts.contains(QStringLiteral("Copia tutto")));
      // Qt's Italian catalogue is a test dependency.
      QCOMPARE(cancel, u"Annulla");
      return;
    }
    QStringList italianLeft;
    for (const QString& text : texts) {
      const QSet<QString> left = Words(text) & italian;
      if (!left.isEmpty()) {
        italianLeft << text + QStringLiteral("  <- ") +
                           QStringList(left.begin(), left.end()).join(u' ');
      }
    }
    QVERIFY2(italianLeft.isEmpty(), qPrintable(italianLeft.join(u'\n')));
    QVERIFY(texts.contains(QStringLiteral("Copy All")));
    QCOMPARE(cancel, u"Cancel");
  }
};

CALVARO_WINDOW_TEST(LanguageTest);

}  // namespace
}  // namespace calvaro::window

#include "LanguageTest.moc"
