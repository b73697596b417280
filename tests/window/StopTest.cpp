// SPDX-License-Identifier: MIT

// Esc and closing the window stop every phase of both commands: the command
// returns at the next pump call, the status line says the results are
// partial, and what the command had not reached shows its prefix alone. Each
// case is watched: a stop that is not seen fails the run instead of stalling
// it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/Syscalls.h"
#include "report/SizeText.h"
#include "tests/TestSupport.h"
#include "tests/window/WindowSupport.h"
#include "window/FCalvaro.h"

namespace calvaro::window {
namespace {

using testing::LineText;
using testing::ListTexts;
using testing::Shown;
using testing::StateOf;
using testing::TempDir;
using testing::Watchdog;

const QString kStopped =
    QStringLiteral("Interrotto: i risultati sono parziali");

// Presses Esc (or closes the window) at the pump's n-th round of events
// during the next command.
void StopAt(FCalvaro& window, int round, bool close) {
  auto* ticker = new QTimer(&window);
  auto rounds = std::make_shared<int>(0);
  QObject::connect(ticker, &QTimer::timeout, &window,
                   [&window, ticker, rounds, round, close] {
                     if (!window.IsRunning() || ++*rounds < round) return;
                     ticker->stop();
                     ticker->deleteLater();
                     if (close) {
                       window.close();
                     } else {
                       QTest::keyClick(&window, Qt::Key_Escape);
                     }
                   });
  ticker->start(0);
}

// Many distinct module names, some in every read window.
std::string NamesFile(int names) {
  std::string bytes;
  for (int i = 0; i < names; ++i) {
    bytes += '\0';
    bytes += "modulo" + std::to_string(i) + ".dll";
  }
  return bytes;
}

class StopTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void everyPhaseStops_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("round");
    QTest::addColumn<bool>("close");
    QTest::newRow("file scan, Esc") << "sparse" << 1 << false;
    QTest::newRow("file scan later on, Esc") << "sparse" << 20 << false;
    QTest::newRow("file scan, close") << "sparse" << 1 << true;
    QTest::newRow("many names, Esc") << "names" << 1 << false;
    QTest::newRow("huge folder, Esc") << "wide" << 1 << false;
    QTest::newRow("huge folder, close") << "wide" << 1 << true;
    QTest::newRow("deep tree, Esc") << "deep" << 1 << false;
  }
  void everyPhaseStops() {
    QFETCH(QString, fixture);
    QFETCH(int, round);
    QFETCH(bool, close);
    TempDir dir;
    std::string chosen;
    bool folderCommand = false;
    if (fixture == u"sparse") {
      chosen = dir.Write("huge.bin", "");
      if (!testing::MakeSparse(chosen, std::int64_t{64} << 30)) {
        QSKIP("no sparse files here");
      }
    } else if (fixture == u"names") {
      chosen = dir.Write("names.exe", NamesFile(20000));
    } else if (fixture == u"wide") {
      const std::string folder = dir.MakeDir("wide");
      const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
      for (int i = 0; i < 50000; ++i) {
        ::close(openat(fd, ("f" + std::to_string(i)).c_str(),
                       O_CREAT | O_WRONLY, 0644));
      }
      ::close(fd);
      chosen = folder;
      folderCommand = true;
    } else {
      std::string path = "deep";
      for (int i = 0; i < 200; ++i) path += "/d";
      dir.MakeDir(path);
      chosen = dir.path() + "deep/";
      folderCommand = true;
    }

    FCalvaro window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    StopAt(window, round, close);
    {
      Watchdog watchdog(QTest::currentDataTag(), std::chrono::seconds(10));
      if (folderCommand) {
        window.InspectFolder(Shown(chosen));
      } else {
        window.InspectFile(Shown(chosen));
      }
    }
    QVERIFY(!window.IsRunning());
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("Status"))->text(),
             kStopped);
    // What the command had not reached shows its prefix alone: for the file
    // command the version lines and an empty list, for the folder command
    // the tree total at least.
    if (folderCommand) {
      QCOMPARE(LineText(window, 2),
               QStringLiteral("Dimensione (recureseFolder): "));
    } else {
      QStringList prefixes;
      for (const char* prefix :
           {"Nome Prodotto:   ", "Descrizione:     ", "Copyright:       ",
            "Commenti:       ", "Nome File Interno:   ",
            "Nome File Originale: ", "Versione del File:   ",
            "Versione del Prodotto: ", "Nome Società:        "}) {
        prefixes.append(QString::fromUtf8(prefix));
      }
      QCOMPARE(StateOf(window).lines.mid(7), prefixes);
      QCOMPARE(ListTexts(window), QStringList());
    }
    QCOMPARE(window.isVisible(), !close);
  }

  // While the file command runs, the status line says its phase: the bytes
  // read of the size while scanning, then the names settled of those found
  // while resolving, the bar short of its end in each; Esc stops either.
  void progressShowsEachPhase_data() {
    QTest::addColumn<QString>("fixture");
    QTest::newRow("scan") << "sparse";
    QTest::newRow("resolution") << "names";
  }
  void progressShowsEachPhase() {
    QFETCH(QString, fixture);
    TempDir dir;
    std::string chosen;
    QString phase;
    constexpr std::int64_t kHuge = std::int64_t{64} << 30;
    // Names that lie beside the file, each found by its own existence test,
    // made slow, so that resolving them outlasts many of the status line's
    // changes on any machine.
    constexpr int kNames = 2000;
    std::optional<testing::SlowStatx> slow;
    if (fixture == u"sparse") {
      chosen = dir.Write("huge.bin", "");
      if (!testing::MakeSparse(chosen, kHuge)) QSKIP("no sparse files here");
      phase = " di " + report::DataSizeText(kHuge);
    } else {
      chosen = dir.Write("names.exe", NamesFile(kNames));
      for (int i = 0; i < kNames; ++i) {
        dir.Write("modulo" + std::to_string(i) + ".dll", "");
      }
      slow.emplace();
      phase = " di " + report::SizeText(kNames);
    }
    const QString hint = QStringLiteral("Esc per interrompere \u2014 ");
    const QString resolving = hint + QStringLiteral("Ricerca dei moduli: ");

    FCalvaro window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto* status = window.findChild<QLabel*>(QStringLiteral("Status"));
    auto* bar = window.findChild<QProgressBar*>(QStringLiteral("Progress"));
    QString seen;
    bool barShort = false;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, &window, [&] {
      if (!window.IsRunning() || !seen.isEmpty()) return;
      const QString text = status->text();
      const bool named = fixture == u"sparse" ? text.startsWith(hint) &&
                                                    !text.startsWith(resolving)
                                              : text.startsWith(resolving);
      if (!named || !text.endsWith(phase)) return;
      seen = text;
      barShort = bar->isVisible() && bar->value() < bar->maximum();
      QTest::keyClick(&window, Qt::Key_Escape);
    });
    ticker.start(0);
    {
      Watchdog watchdog(QTest::currentDataTag(), std::chrono::seconds(60));
      window.InspectFile(Shown(chosen));
    }
    QVERIFY2(!seen.isEmpty(), qPrintable(status->text()));
    QVERIFY2(barShort, qPrintable(seen));
    QCOMPARE(status->text(), kStopped);
    if (fixture == u"names") {
      // Stopped while searching, the names found stay listed: the last not
      // searched, and so in the copied report.
      auto* list =
          window.findChild<QAbstractItemView*>(QStringLiteral("List1"));
      QCOMPARE(list->model()->rowCount(), kNames);
      const QModelIndex last = list->model()->index(kNames - 1, 0);
      QCOMPARE(last.data(Qt::DisplayRole).toString(),
               QStringLiteral("modulo%1.dll").arg(kNames - 1));
      QCOMPARE(last.data(Qt::AccessibleDescriptionRole).toString(),
               QStringLiteral("non cercato"));
      QVERIFY(window.Report().contains(
          QStringLiteral(
              "Dipendenze da altri files: modulo%1.dll (non cercato)\n")
              .arg(kNames - 1)));
    }
  }
};

CALVARO_WINDOW_TEST(StopTest);

}  // namespace
}  // namespace calvaro::window

#include "StopTest.moc"
