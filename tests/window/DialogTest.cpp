// The open-file dialog Cd: the form's filter syntax, letter case, cancelling,
// and one dialog object remembering its folder across both commands.
#include <QAbstractItemModel>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "tests/TestSupport.h"
#include "tests/window/WindowSupport.h"
#include "window/FCalvaro.h"
#include "window/OpenFileDialog.h"

namespace calvaro::window {
namespace {

using testing::Line;
using testing::Shown;
using testing::StateOf;
using testing::TempDir;
using testing::WindowState;

const char kFileFilter[] =
    "Tutti i Files|*.*|Files Exe/Dll/Ocx|*.exe;*.dll;*.ocx";

// The file names the dialog's list shows now, sorted.
QStringList ShownFiles(OpenFileDialog& dialog) {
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

class DialogTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void nameFilters_data() {
    QTest::addColumn<QString>("formFilter");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("file command")
        << QString::fromLatin1(kFileFilter)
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

  // "*.*" shows names without a dot too; patterns ignore letter case.
  void patternsMatchAsOnTheOldPlatform() {
    TempDir dir;
    for (const char* name : {"FOO.EXE", "bar.Dll", "readme.txt", "noext"}) {
      dir.Write(name, "x");
    }
    OpenFileDialog dialog;
    dialog.SetFormFilter(QString::fromLatin1(kFileFilter));
    // The list shows the descriptions alone, first pair preselected.
    QCOMPARE(dialog.selectedNameFilter(), QStringLiteral("Tutti i Files"));
    dialog.setDirectory(Shown(dir.path()));
    dialog.open();
    QTRY_COMPARE(ShownFiles(dialog),
                 (QStringList{"FOO.EXE", "bar.Dll", "noext", "readme.txt"}));
    dialog.selectNameFilter(dialog.nameFilters().at(1));
    QTRY_COMPARE(ShownFiles(dialog), (QStringList{"FOO.EXE", "bar.Dll"}));
    dialog.reject();
  }

  void cancelGivesEmptyPath() {
    OpenFileDialog dialog;
    QTimer::singleShot(0, &dialog, &QDialog::reject);
    QCOMPARE(dialog.Choose(), QString());
  }

  // The real dialog through both buttons: the command sets its filter and
  // title, a choice is inspected, the next command opens in the folder of
  // the last choice, and cancelling changes nothing.
  void sharedByBothCommands() {
    TempDir dir;
    const std::string folder = dir.MakeDir("scelta");
    const std::string file = dir.Write("scelta/nota.txt", "testo");
    FCalvaro window;
    auto* cd = window.findChild<OpenFileDialog*>(QStringLiteral("Cd"));
    QVERIFY(cd != nullptr);

    QString title;
    QStringList filters;
    QTimer::singleShot(0, cd, [&] {
      title = cd->windowTitle();
      filters = cd->nameFilters();
      cd->selectFile(Shown(file));
      // QFileDialog narrows accept() to protected; QDialog's is public.
      static_cast<QDialog*>(cd)->accept();
    });
    window.OpenFile();
    QCOMPARE(title, QStringLiteral("Scegli un file..."));
    QCOMPARE(filters.size(), 2);
    QCOMPARE(Line(window, 1)->text(),
             QStringLiteral("Nome del file:        nota.txt"));

    const WindowState before = StateOf(window);
    QString folderShown;
    QTimer::singleShot(0, cd, [&] {
      title = cd->windowTitle();
      filters = cd->nameFilters();
      folderShown = cd->directory().absolutePath();
      cd->reject();
    });
    window.OpenFolder();
    QCOMPARE(title,
             QStringLiteral("Scegli un file nella cartella che preferisci..."));
    QCOMPARE(filters, QStringList{"Tutti i Files (*)"});
    QCOMPARE(folderShown + u'/', Shown(folder));
    QCOMPARE(StateOf(window), before);
  }
};

CALVARO_WINDOW_TEST(DialogTest);

}  // namespace
}  // namespace calvaro::window

#include "DialogTest.moc"
