// SPDX-License-Identifier: MIT

// The folder command (ApriFilePerCartella).
#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdint>
#include <optional>
#include <string>

#include "records/Records.h"
#include "report/Presentation.h"
#include "tests/TestSupport.h"
#include "tests/window/WindowSupport.h"
#include "window/FCalvaro.h"
#include "window/InfoLine.h"
#include "window/OpenFileDialog.h"

namespace calvaro::window {
namespace {

using testing::Line;
using testing::LineText;
using testing::Shown;
using testing::StateOf;
using testing::TempDir;
using testing::WindowState;

// Cartella alone: a writable folder carries no other attribute here.
const QList<bool> kFolderBoxes = {false, false, false, true,
                                  false, false, false, false};

class FolderCommandTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // After a file command: lines 5 to 15 and the list blanked, the folder's
  // boxes ticked; own files on line 1, the whole tree on line 2, and what
  // each holds on lines 3 and 4.
  void afterFileCommand() {
    TempDir dir;
    const std::string top = dir.MakeDir("top");
    const std::string sample =
        dir.Write("top/sample.exe", testing::AuthoredExecutable());
    dir.Write("top/helper.dll", std::string(1000, 'h'));
    dir.MakeDir("top/sub/deeper");
    dir.Write("top/sub/deeper/inner.bin", std::string(500, 'i'));
    FCalvaro window;
    window.InspectFile(Shown(sample));
    QCOMPARE(testing::ListTexts(window).size(), 3);

    window.InspectFolder(Shown(sample));
    const WindowState state = StateOf(window);
    QCOMPARE(state.lines.at(0), "Percorso della cartella: " + Shown(top));
    QCOMPARE(state.lines.at(1),
             QStringLiteral("Dimensione della cartella: 5,100 Bytes"));
    QCOMPARE(state.lines.at(2),
             QStringLiteral("Dimensione (recureseFolder): 5,600 Bytes"));
    QCOMPARE(state.lines.at(3),
             QStringLiteral("File e cartelle: 2 file, 1 cartella"));
    QCOMPARE(state.lines.at(4),
             QStringLiteral("File e cartelle (recureseFolder): 3 file, 2 "
                            "cartelle"));
    QCOMPARE(state.lines.mid(5), QStringList(11, QString()));
    for (int line = 0; line < 5; ++line) {
      QCOMPARE(testing::Line(window, line)->toolTip(), QString());
    }
    QCOMPARE(state.boxes, kFolderBoxes);
    QCOMPARE(state.list, QStringList());
  }

  // Links add nothing, whatever they reach: the totals are those of the
  // regular files under their own names, as find -P -type f counts them.
  void linksAddNothing() {
    TempDir dir;
    const std::string top = dir.MakeDir("top");
    dir.Write("top/libx.so.1.2", std::string(100, 'x'));
    dir.Write("top/.nascosto", std::string(7, 'h'));
    dir.Write("top/sub/inner.bin", std::string(20, 'i'));
    QVERIFY(symlink("libx.so.1.2", (top + "libx.so.1").c_str()) == 0);
    QVERIFY(symlink("libx.so.1", (top + "libx.so").c_str()) == 0);
    QVERIFY(symlink("/proc/self/exe", (top + "outside").c_str()) == 0);
    QVERIFY(symlink("sub", (top + "sublink").c_str()) == 0);
    FCalvaro window;
    window.InspectFolder(Shown(top));
    QCOMPARE(LineText(window, 1),
             QStringLiteral("Dimensione della cartella: 107 Bytes"));
    QCOMPARE(LineText(window, 2),
             QStringLiteral("Dimensione (recureseFolder): 127 Bytes"));
    // Nor do they count as files or folders; hidden files do.
    QCOMPARE(LineText(window, 3),
             QStringLiteral("File e cartelle: 2 file, 1 cartella"));
    QCOMPARE(LineText(window, 4),
             QStringLiteral("File e cartelle (recureseFolder): 3 file, 1 "
                            "cartella"));
  }

  // The count lines as the folder's record gives them, and the tooltip that
  // names the unreadable entries.
  void countLines_data() {
    QTest::addColumn<std::int64_t>("files");
    QTest::addColumn<std::int64_t>("folders");
    QTest::addColumn<std::int64_t>("skipped");
    QTest::addColumn<int>("named");
    QTest::addColumn<bool>("known");
    QTest::addColumn<QString>("counts");
    QTest::addColumn<QString>("tooltip");
    const QString paths =
        "Elementi illeggibili:\n/d/u0/\n/d/u1/\n/d/u2/\n/d/u3/\n/d/u4/";
    QTest::newRow("none at all")
        << std::int64_t{0} << std::int64_t{0} << std::int64_t{0} << 0 << true
        << "0 file, 0 cartelle" << QString();
    QTest::newRow("one folder, singular")
        << std::int64_t{1} << std::int64_t{1} << std::int64_t{0} << 0 << true
        << "1 file, 1 cartella" << QString();
    QTest::newRow("grouped as sizes")
        << std::int64_t{1234567} << std::int64_t{2000} << std::int64_t{0} << 0
        << true << "1,234,567 file, 2,000 cartelle" << QString();
    QTest::newRow("one unreadable, named")
        << std::int64_t{3} << std::int64_t{2} << std::int64_t{1} << 1 << true
        << "3 file, 2 cartelle"
        << "Elementi illeggibili:\n/d/u0/";
    QTest::newRow("one more than named")
        << std::int64_t{3} << std::int64_t{2} << std::int64_t{6} << 5 << true
        << "3 file, 2 cartelle" << paths + "\ne un altro";
    QTest::newRow("many more than named")
        << std::int64_t{3} << std::int64_t{2} << std::int64_t{1005} << 5 << true
        << "3 file, 2 cartelle" << paths + "\ne altri 1000";
    QTest::newRow("walk failed")
        << std::int64_t{0} << std::int64_t{0} << std::int64_t{0} << 0 << false
        << "(sconosciuto)" << QString();
  }
  void countLines() {
    QFETCH(std::int64_t, files);
    QFETCH(std::int64_t, folders);
    QFETCH(std::int64_t, skipped);
    QFETCH(int, named);
    QFETCH(bool, known);
    QFETCH(QString, counts);
    QFETCH(QString, tooltip);
    FolderCounts walked{files, folders, {}};
    for (int i = 0; i < named; ++i) {
      walked.unreadable.push_back("/d/u" + std::to_string(i) + "/");
    }
    // The same counts for both walks; the own walk met no unreadable entry.
    records::FolderRecord record;
    record.stagesDone = 3;
    if (known) record.ownSize = record.treeSize = 1;
    record.ownCounts = record.treeCounts = walked;
    record.ownCounts.unreadable.clear();
    record.treeSkipped = skipped;
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString own = report::FolderLine(record, 3);
    const QString tree = report::FolderLine(record, 4);
    QLocale::setDefault(saved);
    // The partial note stands beside the total alone; the lines of the
    // partial walk name what it could not read.
    QCOMPARE(tree, "File e cartelle (recureseFolder): " + counts);
    QCOMPARE(own, "File e cartelle: " + counts);
    QCOMPARE(report::FolderLineDetail(record, 1), QString());
    QCOMPARE(report::FolderLineDetail(record, 4), tooltip);
    QCOMPARE(report::FolderLineDetail(record, 2), tooltip);
    QCOMPARE(report::FolderLineDetail(record, 3), QString());
    // Not before the tree's walk has ended.
    record.stagesDone = 1;
    QCOMPARE(report::FolderLine(record, 4),
             QStringLiteral("File e cartelle (recureseFolder): "));
    QCOMPARE(report::FolderLineDetail(record, 4), QString());
  }

  void zeroByteFileOnly() {
    TempDir dir;
    const std::string path = dir.Write("vuoto.bin", "");
    FCalvaro window;
    window.InspectFolder(Shown(path));
    QCOMPARE(LineText(window, 1),
             QStringLiteral("Dimensione della cartella: 0 Bytes"));
    QCOMPARE(LineText(window, 2),
             QStringLiteral("Dimensione (recureseFolder): 0 Bytes"));
  }

  void cancelledChangesNothing() {
    TempDir dir;
    const std::string path = dir.Write("a.bin", "abc");
    FCalvaro window;
    window.InspectFolder(Shown(path));
    const WindowState before = StateOf(window);
    int asked = 0;
    window.SetChooser([&](OpenFileDialog& dialog) {
      ++asked;
      [&] {
        QCOMPARE(
            dialog.title(),
            QStringLiteral("Scegli un file nella cartella che preferisci..."));
        QCOMPARE(dialog.nameFilters(), QStringList{"Tutti i Files (*)"});
      }();
      return QString();
    });
    testing::Button(window, "Command2")->click();
    QCOMPARE(asked, 1);
    QCOMPARE(StateOf(window), before);
  }

  // The folder went after the file in it was chosen.
  void missingFolder() {
    TempDir dir;
    FCalvaro window;
    window.InspectFolder(Shown(dir.path() + "gone/a.bin"));
    QCOMPARE(LineText(window, 1),
             QStringLiteral("Dimensione della cartella: (sconosciuto)"));
    QCOMPARE(LineText(window, 2),
             QStringLiteral("Dimensione (recureseFolder): (sconosciuto)"));
    QCOMPARE(StateOf(window).boxes, QList<bool>(8, false));
  }

  // During the walk a press is refused and Esc stops the command: the
  // folder's path stays, the totals not reached show their prefix alone, and
  // nothing shows answers of the previous command.
  void pressRefusedAndEscapeStops() {
    TempDir dir;
    const std::string sample =
        dir.Write("sample.exe", testing::AuthoredExecutable());
    dir.MakeDir("sub");
    dir.Write("sub/inner.bin", "abc");
    FCalvaro window;
    window.InspectFile(Shown(sample));
    QCOMPARE(testing::ListTexts(window).size(), 3);
    int asked = 0;
    window.SetChooser([&](OpenFileDialog&) {
      ++asked;
      return QString();
    });
    QTimer::singleShot(0, &window, [&] {
      testing::Button(window, "Command2")->click();
      QTest::keyClick(&window, Qt::Key_Escape);
    });
    window.InspectFolder(Shown(sample));
    QCOMPARE(asked, 0);
    QVERIFY(!window.IsRunning());
    const WindowState state = StateOf(window);
    QCOMPARE(state.lines.at(0),
             "Percorso della cartella: " + Shown(dir.path()));
    QCOMPARE(state.lines.mid(1, 4),
             (QStringList{
                 "Dimensione della cartella: ", "Dimensione (recureseFolder): ",
                 "File e cartelle: ", "File e cartelle (recureseFolder): "}));
    QCOMPARE(state.lines.mid(5), QStringList(11, QString()));
    QCOMPARE(state.boxes, QList<bool>(8, false));
    QCOMPARE(state.list, QStringList());
  }

  // A sub-folder the user may not list: the tree's total and counts say
  // they are partial instead of passing for complete, and their tooltips
  // name it; it still counts as a folder. Run as an unprivileged user,
  // since permissions do not stop root.
  void unreadableSubfolderShowsPartial() {
    TempDir dir;
    const std::string path = dir.Write("a.bin", std::string(100, 'a'));
    const std::string locked = dir.MakeDir("chiusa");
    dir.Write("chiusa/b.bin", std::string(50, 'b'));
    chmod(locked.c_str(), 0);
    std::optional<bool> shown = testing::RunUnprivileged([&] {
      FCalvaro window;
      window.InspectFolder(Shown(path));
      const QStringList lines = StateOf(window).lines.mid(1, 4);
      const QStringList expected = {
          "Dimensione della cartella: 100 Bytes",
          "Dimensione (recureseFolder): 100 Bytes (parziale: 1 elemento "
          "illeggibile)",
          "File e cartelle: 1 file, 1 cartella",
          "File e cartelle (recureseFolder): 1 file, 1 cartella"};
      const QString named = "Elementi illeggibili:\n" + Shown(locked);
      // The partial lines' tooltips name the entry; a line too long for the
      // form (a long temporary folder's path) holds its whole text first.
      QStringList tips;
      QStringList expectedTips;
      const QString details[] = {QString(), named, QString(), named};
      for (int line = 1; line <= 4; ++line) {
        InfoLine* shownLine = testing::Line(window, line);
        tips.append(shownLine->toolTip());
        QStringList parts;
        if (shownLine->IsElided()) parts.append(shownLine->FullText());
        if (!details[line - 1].isEmpty()) parts.append(details[line - 1]);
        expectedTips.append(parts.join(QStringLiteral("\n\n")));
      }
      const bool ok =
          lines == expected && tips == expectedTips &&
          testing::Line(window, 4)->accessibleDescription() == named &&
          window.Report().contains(expected.at(3));
      if (!ok) qWarning() << "shown:" << lines << tips;
      // The next command takes the tooltips away with the lines.
      window.InspectFile(Shown(path));
      return ok && testing::Line(window, 2)->toolTip().isEmpty() &&
             testing::Line(window, 4)->accessibleDescription().isEmpty();
    });
    chmod(locked.c_str(), 0755);
    if (!shown) QSKIP("cannot drop privileges here");
    QVERIFY(*shown);
  }
};

CALVARO_WINDOW_TEST(FolderCommandTest);

}  // namespace
}  // namespace calvaro::window

#include "FolderCommandTest.moc"
