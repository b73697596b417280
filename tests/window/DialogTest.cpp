// SPDX-License-Identifier: MIT

// The open-file dialog Cd: the form's filter syntax, letter case, cancelling,
// one dialog object remembering its folder across both commands, no popup
// left behind, folders chosen themselves, and nothing written.
#include <QAbstractItemModel>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QTimer>
#include <functional>

#include "tests/TestSupport.h"
#include "tests/window/WindowSupport.h"
#include "window/FCalvaro.h"
#include "window/OpenFileDialog.h"

namespace calvaro::window {
namespace {

using testing::LineText;
using testing::Shown;
using testing::StateOf;
using testing::TempDir;
using testing::WindowState;

// The file names the dialog's list shows now, sorted.
QStringList ShownFiles(QFileDialog& dialog) {
  QStringList names;
  auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
  if (view == nullptr || view->model() == nullptr) return names;
  const QModelIndex root = view->rootIndex();
  for (int row = 0; row < view->model()->rowCount(root); ++row) {
    if (!view->isRowHidden(row)) {
      names.append(view->model()->index(row, 0, root).data().toString());
    }
  }
  names.sort();
  return names;
}

// Runs act on the dialog Cd shows next, once it is on screen.
void WhenShown(FCalvaro& window, std::function<void(QFileDialog&)> act) {
  auto* poll = new QTimer(&window);
  QObject::connect(poll, &QTimer::timeout, &window, [&window, poll, act] {
    auto* cd = window.findChild<OpenFileDialog*>(QStringLiteral("Cd"));
    QFileDialog* dialog = cd == nullptr ? nullptr : cd->shown();
    if (dialog == nullptr || !dialog->isVisible()) return;
    poll->deleteLater();
    poll->stop();
    act(*dialog);
  });
  poll->start(0);
}

// QFileDialog narrows accept() to protected; QDialog's is public.
void Accept(QFileDialog& dialog) { static_cast<QDialog&>(dialog).accept(); }

QLineEdit* NameEdit(QFileDialog& dialog) {
  return dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

bool AnyPopupVisible() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible() && widget->windowType() == Qt::Popup) return true;
  }
  return false;
}

class DialogTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void nameFilters_data() {
    QTest::addColumn<QString>("formFilter");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("file command")
        << "Tutti i Files|*.*|Files Exe/Dll/Ocx|*.exe;*.dll;*.ocx"
        << QStringList{"Tutti i Files (*)",
                       "Files Exe/Dll/Ocx (*.exe *.dll *.ocx)"};
    QTest::newRow("folder command")
        << "Tutti i Files|*.*" << QStringList{"Tutti i Files (*)"};
    QTest::newRow("description without patterns is dropped")
        << "Testi|*.txt|Orfano" << QStringList{"Testi (*.txt)"};
    QTest::newRow("empty") << "" << QStringList{};
  }
  void nameFilters() {
    QFETCH(QString, formFilter);
    QFETCH(QStringList, expected);
    QCOMPARE(NameFiltersFromFormFilter(formFilter), expected);
  }

  // Nothing lists or watches a folder before the first press.
  void madeOnFirstUse() {
    FCalvaro window;
    QVERIFY(window.findChild<OpenFileDialog*>(QStringLiteral("Cd")) == nullptr);
    QVERIFY(window.findChild<QFileDialog*>() == nullptr);
    window.SetChooser([](OpenFileDialog&) { return QString(); });
    window.OpenFile();
    QVERIFY(window.findChild<OpenFileDialog*>(QStringLiteral("Cd")) != nullptr);
  }

  // "*.*" shows names without a dot too; patterns ignore letter case; the
  // first pair is preselected and the list shows descriptions alone.
  void patternsMatchByWindowsOwnRules() {
    TempDir dir;
    for (const char* name : {"FOO.EXE", "bar.Dll", "readme.txt", "noext"}) {
      dir.Write(name, "x");
    }
    FCalvaro window;
    window.InspectFile(Shown(dir.path() + "noext"));
    QStringList all, filtered;
    QString preselected;
    WhenShown(window, [&](QFileDialog& dialog) {
      preselected = dialog.selectedNameFilter();
      dialog.setDirectory(Shown(dir.path()));
      QTRY_COMPARE(ShownFiles(dialog).size(), 4);
      all = ShownFiles(dialog);
      dialog.selectNameFilter(dialog.nameFilters().at(1));
      QTRY_COMPARE(ShownFiles(dialog).size(), 2);
      filtered = ShownFiles(dialog);
      dialog.reject();
    });
    window.OpenFile();
    QCOMPARE(preselected, QStringLiteral("Tutti i Files"));
    QCOMPARE(all, (QStringList{"FOO.EXE", "bar.Dll", "noext", "readme.txt"}));
    QCOMPARE(filtered, (QStringList{"FOO.EXE", "bar.Dll"}));
  }

  // Both buttons through the real dialog: the command sets its filter and
  // title, a choice is inspected, the next command opens in the folder of
  // the last choice, and cancelling changes nothing.
  void sharedByBothCommands() {
    TempDir dir;
    const std::string folder = dir.MakeDir("scelta");
    const std::string file = dir.Write("scelta/nota.txt", "testo");
    FCalvaro window;
    QString title;
    QStringList filters;
    WhenShown(window, [&](QFileDialog& dialog) {
      title = dialog.windowTitle();
      filters = dialog.nameFilters();
      dialog.selectFile(Shown(file));
      Accept(dialog);
    });
    window.OpenFile();
    QCOMPARE(title, QStringLiteral("Scegli un file..."));
    QCOMPARE(filters.size(), 2);
    QCOMPARE(LineText(window, 1),
             QStringLiteral("Nome del file:        nota.txt"));

    const WindowState before = StateOf(window);
    QString folderShown;
    WhenShown(window, [&](QFileDialog& dialog) {
      title = dialog.windowTitle();
      filters = dialog.nameFilters();
      folderShown = dialog.directory().absolutePath();
      dialog.reject();
    });
    window.OpenFolder();
    QCOMPARE(title,
             QStringLiteral("Scegli un file nella cartella che preferisci..."));
    QCOMPARE(filters, QStringList{"Tutti i Files (*)"});
    QCOMPARE(folderShown + u'/', Shown(folder));
    QCOMPARE(StateOf(window), before);
  }

  // A path typed into the name box shows the completer's popup; once the
  // path is chosen, no popup may stay over the window, in either command
  // and on every use.
  void noPopupAfterTypedPath_data() {
    QTest::addColumn<bool>("folderCommand");
    QTest::newRow("file command") << false;
    QTest::newRow("folder command") << true;
  }
  void noPopupAfterTypedPath() {
    QFETCH(bool, folderCommand);
    TempDir dir;
    dir.Write("sottocartella/nota.txt", "testo");
    dir.Write("sottocartella/note.txt", "testo");
    FCalvaro window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (int round = 0; round < 2; ++round) {
      bool popupShown = false;
      WhenShown(window, [&](QFileDialog& dialog) {
        dialog.setDirectory(Shown(dir.path()));
        QLineEdit* edit = NameEdit(dialog);
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("sottocartella/no"));
        // The completer pops up once the dialog has listed the sub-folder;
        // until then, retype the last letter.
        for (int tries = 0; tries < 50 && !popupShown; ++tries) {
          QTest::keyClick(edit, Qt::Key_T);
          popupShown = QTest::qWaitFor([] { return AnyPopupVisible(); }, 100);
          if (!popupShown) QTest::keyClick(edit, Qt::Key_Backspace);
        }
        QTest::keyClicks(edit, QStringLiteral("a.txt"));
        QTest::keyClick(edit, Qt::Key_Return);
        // Never left open, whatever went wrong above.
        if (dialog.isVisible()) dialog.reject();
      });
      if (folderCommand) {
        window.OpenFolder();
      } else {
        window.OpenFile();
      }
      QVERIFY(popupShown);
      QVERIFY(!AnyPopupVisible());
      // The next dialog opens where the typed choice lies.
      QCOMPARE(
          window.findChild<OpenFileDialog*>(QStringLiteral("Cd"))->folder() +
              u'/',
          Shown(dir.path() + "sottocartella/"));
      QVERIFY(
          LineText(window, 0).endsWith(Shown(dir.path() + "sottocartella/")));
    }
  }

  // In the folder command a folder selected and confirmed, or typed, is
  // measured itself; a file still gives its folder.
  void folderChosenItself_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("selected and confirmed") << "select";
    QTest::newRow("typed") << "type";
    QTest::newRow("a file inside") << "file";
  }
  void folderChosenItself() {
    QFETCH(QString, how);
    TempDir dir;
    const std::string top = dir.MakeDir("alto");
    dir.Write("alto/sotto/a.bin", std::string(7, 'a'));
    dir.Write("alto/b.bin", std::string(3, 'b'));
    FCalvaro window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    WhenShown(window, [&](QFileDialog& dialog) {
      dialog.setDirectory(Shown(dir.path()));
      if (how == u"select") {
        dialog.selectFile(QStringLiteral("alto"));
        Accept(dialog);
      } else if (how == u"type") {
        QLineEdit* edit = NameEdit(dialog);
        edit->setText(Shown(top));
        QTest::keyClick(edit, Qt::Key_Return);
      } else {
        dialog.selectFile(Shown(top + "b.bin"));
        Accept(dialog);
      }
    });
    window.OpenFolder();
    QCOMPARE(LineText(window, 0), "Percorso della cartella: " + Shown(top));
    QCOMPARE(LineText(window, 2),
             QStringLiteral("Dimensione (recureseFolder): 10 Bytes"));
  }

  // In the file command a folder is entered, never inspected as a file.
  void fileCommandEntersFolders() {
    TempDir dir;
    dir.Write("dentro/x.bin", "x");
    FCalvaro window;
    QString entered;
    WhenShown(window, [&](QFileDialog& dialog) {
      dialog.setDirectory(Shown(dir.path()));
      dialog.selectFile(QStringLiteral("dentro"));
      Accept(dialog);
      entered = dialog.directory().absolutePath();
      dialog.reject();
    });
    window.OpenFile();
    QCOMPARE(entered + u'/', Shown(dir.path() + "dentro/"));
    QCOMPARE(LineText(window, 0), QStringLiteral("Percorso del file:"));
  }

  // The toolkit's dialog keeps history and folders in the user's settings;
  // this program writes none (the run's config folder is a fresh one).
  void writesNoSettings() {
    TempDir dir;
    const std::string file = dir.Write("a.txt", "a");
    {
      FCalvaro window;
      WhenShown(window, [&](QFileDialog& dialog) {
        dialog.selectFile(Shown(file));
        Accept(dialog);
      });
      window.OpenFile();
      WhenShown(window, [&](QFileDialog& dialog) { dialog.reject(); });
      window.OpenFolder();
    }
    const QDir config(qEnvironmentVariable("XDG_CONFIG_HOME"));
    QVERIFY(!config.path().isEmpty());
    QCOMPARE(config.entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                              QDir::Hidden),
             QStringList());
  }
};

CALVARO_WINDOW_TEST(DialogTest);

}  // namespace
}  // namespace calvaro::window

#include "DialogTest.moc"
