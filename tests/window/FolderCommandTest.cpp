// SPDX-License-Identifier: MIT

// The folder command (ApriFilePerCartella).
#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <optional>
#include <string>

#include "tests/TestSupport.h"
#include "tests/window/WindowSupport.h"
#include "window/FCalvaro.h"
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
  // After a file command: lines 3 to 15 and the list blanked, the folder's
  // boxes ticked; own files on line 1, the whole tree on line 2.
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
    QCOMPARE(state.lines.mid(3), QStringList(13, QString()));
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
  }

  void zeroByteFileOnly() {
    TempDir dir;
    const std::string path = dir.Write("vuoto.bin", "");
    FCalvaro window;
    window.InspectFolder(Shown(path));
    QCOMPARE(LineText(window, 1),
             QStringLiteral("Dimensione della cartella:  Bytes"));
    QCOMPARE(LineText(window, 2),
             QStringLiteral("Dimensione (recureseFolder):  Bytes"));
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
    QCOMPARE(state.lines.mid(1, 2),
             (QStringList{"Dimensione della cartella: ",
                          "Dimensione (recureseFolder): "}));
    QCOMPARE(state.lines.mid(3), QStringList(13, QString()));
    QCOMPARE(state.boxes, QList<bool>(8, false));
    QCOMPARE(state.list, QStringList());
  }

  // A sub-folder the user may not list: the tree total says it is partial
  // instead of passing for complete. Run as an unprivileged user, since
  // permissions do not stop root.
  void unreadableSubfolderShowsPartial() {
    TempDir dir;
    const std::string path = dir.Write("a.bin", std::string(100, 'a'));
    const std::string locked = dir.MakeDir("chiusa");
    dir.Write("chiusa/b.bin", std::string(50, 'b'));
    chmod(locked.c_str(), 0);
    std::optional<bool> shown = testing::RunUnprivileged([&] {
      FCalvaro window;
      window.InspectFolder(Shown(path));
      const QString own = LineText(window, 1);
      const QString tree = LineText(window, 2);
      const bool ok =
          own == u"Dimensione della cartella: 100 Bytes" &&
          tree ==
              u"Dimensione (recureseFolder): 100 Bytes (parziale: 1 "
              u"elemento illeggibile)";
      if (!ok) qWarning() << "shown:" << own << tree;
      return ok;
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
