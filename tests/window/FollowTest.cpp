// SPDX-License-Identifier: MIT

// Following modules in the window, through its real widgets: a module opened
// from its row by Return and by a double click, back and forward through the
// history, a row with no file; the modules' own modules as a tree over a
// chain, a cycle and a module missing two levels down (the marks, the chain
// in the tooltip, the count, the copied report's indentation), Esc while the
// tree is searched and a press refused meanwhile; the session's search
// folders.
#include <sys/stat.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/Platform.h"
#include "platform/Syscalls.h"
#include "tests/TestSupport.h"
#include "tests/window/WindowSupport.h"
#include "window/FCalvaro.h"
#include "window/NameListModel.h"
#include "window/SearchFolders.h"

namespace calvaro::window {
namespace {

using testing::LineText;
using testing::List;
using testing::ListTexts;
using testing::Shown;
using testing::TempDir;

const QString kBusy = QStringLiteral(
    "Attendere la fine del comando in corso (Esc per interrompere)");

QLabel* Status(FCalvaro& window) {
  return window.findChild<QLabel*>(QStringLiteral("Status"));
}

// Selects row of the list's top level and presses Return on it.
void PressReturnOn(FCalvaro& window, int row) {
  NameListView* list = List(window);
  list->setFocus();
  list->setCurrentIndex(list->model()->index(row, 0));
  QTest::keyClick(list, Qt::Key_Return);
}

// The rows shown, top to bottom, each indented two spaces a level.
QStringList TreeRows(FCalvaro& window) {
  NameListView* list = List(window);
  const auto* model = static_cast<const NameListModel*>(list->model());
  QStringList rows;
  for (QModelIndex index = model->index(0, 0); index.isValid();
       index = list->indexBelow(index)) {
    rows.append(QString(model->Depth(index) * 2, u' ') +
                index.data(Qt::DisplayRole).toString());
  }
  return rows;
}

QModelIndex RowAt(FCalvaro& window, int shown) {
  NameListView* list = List(window);
  QModelIndex index = list->model()->index(0, 0);
  for (int i = 0; i < shown && index.isValid(); ++i) {
    index = list->indexBelow(index);
  }
  return index;
}

class FollowTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Return and a double click open the module of a row as the dialog
  // would; Alt+Left and Alt+Right go back and forward, each file shown
  // again by its command; a row without a file says so and opens nothing.
  void openModulesAndComeBack() {
    TempDir dir;
    const std::string app =
        dir.Write("app/programma.exe", " liba.dll libgone.dll ");
    const std::string liba = dir.Write("app/liba.dll", " libb.dll ");
    const std::string libb = dir.Write("app/libb.dll", "MZ");
    FCalvaro window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.InspectFile(Shown(app));
    QCOMPARE(ListTexts(window),
             (QStringList{Shown(liba), QStringLiteral("libgone.dll")}));
    QVERIFY(!window.CanGoBack());

    PressReturnOn(window, 0);
    QTRY_COMPARE(LineText(window, 1),
                 QStringLiteral("Nome del file:        liba.dll"));
    QCOMPARE(ListTexts(window), QStringList{Shown(libb)});
    QVERIFY(window.CanGoBack());

    // A double click opens libb.dll the same way.
    NameListView* list = List(window);
    QTRY_VERIFY(list->visualRect(list->model()->index(0, 0)).isValid());
    const QPoint row = list->visualRect(list->model()->index(0, 0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row);
    QTRY_COMPARE(LineText(window, 1),
                 QStringLiteral("Nome del file:        libb.dll"));

    QTest::keyClick(&window, Qt::Key_Left, Qt::AltModifier);
    QTRY_COMPARE(LineText(window, 1),
                 QStringLiteral("Nome del file:        liba.dll"));
    QTest::keyClick(&window, Qt::Key_Left, Qt::AltModifier);
    QTRY_COMPARE(LineText(window, 1),
                 QStringLiteral("Nome del file:        programma.exe"));
    QVERIFY(!window.CanGoBack());
    QTest::keyClick(&window, Qt::Key_Right, Qt::AltModifier);
    QTRY_COMPARE(LineText(window, 1),
                 QStringLiteral("Nome del file:        liba.dll"));
    QVERIFY(window.CanGoForward());
    QTest::keyClick(&window, Qt::Key_Left, Qt::AltModifier);
    QTRY_COMPARE(LineText(window, 1),
                 QStringLiteral("Nome del file:        programma.exe"));

    // Opening a module from there drops what lay ahead.
    PressReturnOn(window, 0);
    QTRY_COMPARE(LineText(window, 1),
                 QStringLiteral("Nome del file:        liba.dll"));
    QVERIFY(!window.CanGoForward());
    QTest::keyClick(&window, Qt::Key_Left, Qt::AltModifier);
    QTRY_COMPARE(LineText(window, 1),
                 QStringLiteral("Nome del file:        programma.exe"));

    // The missing module has no file to open.
    PressReturnOn(window, 1);
    QTRY_COMPARE(
        Status(window)->text(),
        QStringLiteral("Nessun file da aprire per libgone.dll: mancante"));
    QCOMPARE(LineText(window, 1),
             QStringLiteral("Nome del file:        programma.exe"));
  }

  // The history keeps the last kHistoryLength files.
  void historyKeepsFifty() {
    TempDir dir;
    FCalvaro window;
    const int files = static_cast<int>(FCalvaro::kHistoryLength) + 5;
    for (int i = 0; i < files; ++i) {
      window.InspectFile(Shown(dir.Write("f" + std::to_string(i), "")));
    }
    int back = 0;
    while (window.CanGoBack()) {
      window.GoBack();
      ++back;
    }
    QCOMPARE(back, static_cast<int>(FCalvaro::kHistoryLength) - 1);
    QCOMPARE(LineText(window, 1), QStringLiteral("Nome del file:        f5"));
  }

  // The tree over a chain (programma.exe, liba, libb), a cycle (libb names
  // liba) and a module missing two levels down (libgone under libb):
  // marks up the chain, the chain in the tooltip, the count on the status
  // line and the copied report indented; off again, the list as it was.
  void treeOfFollowedModules() {
    TempDir dir;
    const std::string app =
        dir.Write("app/programma.exe", " liba.dll libd.dll ");
    const std::string liba = dir.Write("app/liba.dll", " libb.dll ");
    const std::string libb =
        dir.Write("app/libb.dll", " libgone.dll liba.dll ");
    const std::string libd = dir.Write("app/libd.dll", " libb.dll ");
    FCalvaro window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.InspectFile(Shown(app));
    const QStringList flat = ListTexts(window);
    QCOMPARE(flat, (QStringList{Shown(liba), Shown(libd)}));
    const QString flatStatus = Status(window)->text();
    QVERIFY2(!flatStatus.contains(QStringLiteral("non trovat")),
             qPrintable(flatStatus));

    QTest::keyClick(&window, Qt::Key_T, Qt::ControlModifier);
    QTRY_VERIFY(window.TreeShown());
    QTRY_VERIFY(
        static_cast<const NameListModel*>(List(window)->model())->IsTree());
    const QString repeated = QStringLiteral(" (gi\u00e0 elencato sopra)");
    QCOMPARE(TreeRows(window),
             (QStringList{Shown(liba), QStringLiteral("  ") + Shown(libb),
                          QStringLiteral("    libgone.dll"),
                          QStringLiteral("    ") + Shown(liba) + repeated,
                          Shown(libd),
                          QStringLiteral("  ") + Shown(libb) + repeated}));
    const QString lacks = QStringLiteral("qualcosa manca pi\u00f9 in basso");
    for (int shown : {0, 1, 3, 4, 5}) {
      const QModelIndex index = RowAt(window, shown);
      QVERIFY2(!index.data(Qt::DecorationRole).value<QIcon>().isNull(),
               qPrintable(QString::number(shown)));
    }
    for (int shown : {0, 1, 4}) {
      QVERIFY2(
          RowAt(window, shown).data(Qt::ToolTipRole).toString().contains(lacks),
          qPrintable(QString::number(shown)));
    }
    QVERIFY(!RowAt(window, 2).data(Qt::ToolTipRole).toString().contains(lacks));
    QCOMPARE(RowAt(window, 2).data(Qt::ToolTipRole).toString(),
             QStringLiteral("libgone.dll\nmancante\nrichiesto da libb.dll "
                            "\u2190 liba.dll \u2190 programma.exe"));
    // Screen readers get the level and the chain with the state.
    QVERIFY(
        RowAt(window, 2)
            .data(Qt::AccessibleDescriptionRole)
            .toString()
            .startsWith(QStringLiteral("mancante; livello 3; richiesto da")));
    // The missing module counts in the summary.
    QVERIFY2(Status(window)->text().contains(
                 QStringLiteral("1 nome solo nel testo non trovato")),
             qPrintable(Status(window)->text()));
    // The copied report, indented as the tree.
    QStringList modules;
    for (const QString& line : window.Report().split(u'\n')) {
      if (line.startsWith(QStringLiteral("Dipendenze da altri files:"))) {
        modules.append(line);
      }
    }
    const QString own =
        QStringLiteral(" (nella cartella del file; ") + lacks + u')';
    const QString caption = QStringLiteral("Dipendenze da altri files: ");
    QCOMPARE(
        modules,
        (QStringList{caption + Shown(liba) + own,
                     caption + QStringLiteral("  ") + Shown(libb) + own,
                     caption + QStringLiteral("    libgone.dll (mancante)"),
                     caption + QStringLiteral("    ") + Shown(liba) + repeated,
                     caption + Shown(libd) + own,
                     caption + QStringLiteral("  ") + Shown(libb) + repeated}));
    // Selected rows copy as the report gives them.
    NameListView* list = List(window);
    list->setFocus();
    list->selectionModel()->select(RowAt(window, 2),
                                   QItemSelectionModel::ClearAndSelect);
    QCOMPARE(list->SelectedText(),
             QStringLiteral("    libgone.dll (mancante)"));

    // A row of the tree opens its module too; back shows the tree again.
    list->setCurrentIndex(RowAt(window, 1));
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_COMPARE(LineText(window, 1),
                 QStringLiteral("Nome del file:        libb.dll"));
    QTest::keyClick(&window, Qt::Key_Left, Qt::AltModifier);
    QTRY_COMPARE(LineText(window, 1),
                 QStringLiteral("Nome del file:        programma.exe"));
    QTRY_COMPARE(TreeRows(window).size(), 6);

    QTest::keyClick(&window, Qt::Key_T, Qt::ControlModifier);
    QTRY_VERIFY(!window.TreeShown());
    QTRY_COMPARE(ListTexts(window), flat);
    QCOMPARE(Status(window)->text(), flatStatus);
  }

  // Esc while the modules are followed stops the command as any other; a
  // press meanwhile is refused and the setting stays.
  void escAndRefusalWhileFollowing() {
    TempDir dir;
    std::string names;
    constexpr int kModules = 300;
    for (int i = 0; i < kModules; ++i) {
      const std::string name = "m" + std::to_string(i) + ".dll";
      names += " " + name;
      dir.Write("app/" + name, " inner" + std::to_string(i) + ".dll ");
    }
    const std::string app = dir.Write("app/programma.exe", names + " ");
    FCalvaro window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.SetTreeShown(true);
    QVERIFY(window.TreeShown());
    auto seen = std::make_shared<QString>();
    auto refused = std::make_shared<QString>();
    auto* ticker = new QTimer(&window);
    connect(ticker, &QTimer::timeout, &window,
            [&window, ticker, seen, refused] {
              if (!window.IsRunning()) return;
              if (refused->isEmpty()) {
                const QString text = Status(window)->text();
                if (!text.contains(QStringLiteral("Moduli indiretti: ")))
                  return;
                *seen = text;
                QTest::keyClick(&window, Qt::Key_T, Qt::ControlModifier);
                *refused = Status(window)->text();
                return;
              }
              ticker->stop();
              QTest::keyClick(&window, Qt::Key_Escape);
            });
    ticker->start(0);
    {
      testing::SlowStatx slow;
      testing::Watchdog watchdog("following", std::chrono::seconds(60));
      window.InspectFile(Shown(app));
    }
    QVERIFY2(seen->contains(QStringLiteral("Esc per interrompere \u2014 "
                                           "Moduli indiretti: ")),
             qPrintable(*seen));
    QVERIFY2(seen->endsWith(QStringLiteral(" di %1").arg(kModules)),
             qPrintable(*seen));
    QCOMPARE(*refused, kBusy);
    QVERIFY(window.TreeShown());
    QCOMPARE(Status(window)->text(),
             QStringLiteral("Interrotto: i risultati sono parziali"));
    QVERIFY(window.Report().endsWith(
        QStringLiteral("Interrotto: i risultati sono parziali\n")));
    // What was listed stays, as a list.
    QVERIFY(ListTexts(window).size() >= kModules);
  }

  // The progress while following counts the modules.
  void followProgressText() {
    const StatusShown shown = StatusWhileRunning(true, {}, 2, 5);
    QCOMPARE(shown.text, QStringLiteral("Esc per interrompere \u2014 Moduli "
                                        "indiretti: 2 di 5"));
    QCOMPARE(shown.value, shown.maximum * 2 / 5);
  }

  // "Cartelle di ricerca…" adds a folder for the session: the file shown is
  // inspected again with it, and the status line's tooltip lists it;
  // removed, the module is missing again.
  void searchFoldersForTheSession() {
    TempDir dir;
    const std::string app = dir.Write("app/programma.exe", " libx.dll ");
    const std::string lib = dir.MakeDir("lib");
    dir.Write("lib/libx.dll", "MZ");
    FCalvaro window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.SetFolderChooser([&](QWidget*) { return Shown(lib); });
    window.InspectFile(Shown(app));
    QCOMPARE(ListTexts(window), QStringList{QStringLiteral("libx.dll")});
    auto press = [&window](const char* button, bool remove) {
      QTimer::singleShot(0, &window, [&window, button, remove] {
        auto* dialog = window.findChild<SearchFoldersDialog*>(
            QStringLiteral("SearchFoldersDialog"));
        if (dialog == nullptr) return;
        if (remove) {
          dialog->findChild<QListWidget*>(QStringLiteral("SearchFolders"))
              ->selectAll();
        }
        dialog->findChild<QPushButton*>(QString::fromLatin1(button))->click();
        dialog->accept();
      });
      window.EditSearchFolders();
    };
    press("AddFolder", false);
    QCOMPARE(window.SearchFolders(), std::vector<std::string>{lib});
    QCOMPARE(ListTexts(window), QStringList{Shown(lib + "libx.dll")});
    QVERIFY2(Status(window)->toolTip().contains(
                 Shown(lib.substr(0, lib.size() - 1))),
             qPrintable(Status(window)->toolTip()));
    press("RemoveFolder", true);
    QVERIFY(window.SearchFolders().empty());
    QCOMPARE(ListTexts(window), QStringList{QStringLiteral("libx.dll")});
  }
};

CALVARO_WINDOW_TEST(FollowTest);

}  // namespace
}  // namespace calvaro::window

#include "FollowTest.moc"
