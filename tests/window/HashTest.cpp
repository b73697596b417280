// SPDX-License-Identifier: MIT

// The SHA-256 of the file shown, on request: Ctrl+H or the window's menu
// reads it once more and puts the digest on the status line, selectable and
// copyable, and into the report, leaving everything else as it was. Esc and
// closing stop it with no digest; it is refused while a command runs and
// offered only while a file is shown.
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QList>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "tests/TestSupport.h"
#include "tests/window/WindowSupport.h"
#include "window/FCalvaro.h"
#include "window/InfoLine.h"
#include "window/NameListModel.h"
#include "window/OpenFileDialog.h"

namespace calvaro::window {
namespace {

using testing::Button;
using testing::Line;
using testing::List;
using testing::Shown;
using testing::StateOf;
using testing::TempDir;
using testing::Watchdog;

const QString kEntry = QStringLiteral("Calcola SHA-256");
const QString kCopyEntry = QStringLiteral("Copia lo SHA-256");
const QString kBusy = QStringLiteral(
    "Attendere la fine del comando in corso (Esc per interrompere)");
const QString kHashStopped =
    QStringLiteral("Interrotto: SHA-256 non calcolato");
const QString kHashChanged =
    QStringLiteral("File modificato durante la lettura: SHA-256 non calcolato");
// Published digests (FIPS 180-2 and of the empty message).
const char kEmptyDigest[] =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const char kADigest[] =
    "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb";
const char kAbcDigest[] =
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

InfoLine* Status(FCalvaro& window) {
  return window.findChild<InfoLine*>(QStringLiteral("Status"));
}

void PressCtrlH(FCalvaro& window) {
  QTest::keyClick(&window, Qt::Key_H, Qt::ControlModifier);
}

struct Entry {
  QString text;
  bool enabled = false;
  friend bool operator==(const Entry&, const Entry&) = default;
};

// Opens the window's menu as a right click over widget would, answers its
// entries, and chooses the one named choose as a click would (or closes the
// menu when there is none such).
QList<Entry> Menu(QWidget* over, const QString& choose = QString()) {
  QList<Entry> entries;
  QTimer::singleShot(0, over, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    QAction* chosen = nullptr;
    for (QAction* action : menu->actions()) {
      entries.append({action->text(), action->isEnabled()});
      if (action->text() == choose) chosen = action;
    }
    if (chosen != nullptr && chosen->isEnabled()) {
      menu->setActiveAction(chosen);
      QTest::keyClick(menu, Qt::Key_Return);
    } else {
      menu->close();
    }
  });
  const QPoint at = over->rect().center();
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, over->mapToGlobal(at));
  QApplication::sendEvent(over, &event);
  // Back to the window, as the platform gives it back once a menu closes.
  over->window()->activateWindow();
  if (!QTest::qWaitForWindowActive(over->window())) entries.clear();
  return entries;
}

bool Offers(const QList<Entry>& entries, const QString& text, bool enabled) {
  return entries.contains(Entry{text, enabled});
}

// Runs stop (Esc, a close, a refused press) at the first round of events
// of the next command at which ready holds.
void AtFirstRound(
    FCalvaro& window, std::function<void()> stop,
    std::function<bool()> ready = [] { return true; }) {
  auto* ticker = new QTimer(&window);
  QObject::connect(
      ticker, &QTimer::timeout, &window,
      [&window, ticker, stop = std::move(stop), ready = std::move(ready)] {
        if (!window.IsRunning() || !ready()) return;
        ticker->stop();
        ticker->deleteLater();
        stop();
      });
  ticker->start(0);
}

class HashTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The file's digest on the status line, from a file of none, of one byte
  // and from a name with a newline; the lines, boxes and list stay, and the
  // report gains the one line.
  void digestShown_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("digest");
    QTest::newRow("0 bytes") << QByteArray("vuoto") << QByteArray()
                             << QString::fromLatin1(kEmptyDigest);
    QTest::newRow("1 byte") << QByteArray("uno.bin") << QByteArray("a")
                            << QString::fromLatin1(kADigest);
    QTest::newRow("newline in the name")
        << QByteArray("due\nrighe.dll") << QByteArray("abc")
        << QString::fromLatin1(kAbcDigest);
  }
  void digestShown() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, digest);
    TempDir dir;
    const std::string path = dir.Write(name.toStdString(), bytes.toStdString());
    FCalvaro window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.InspectFile(Shown(path));
    // Nothing is hashed unless asked.
    QVERIFY(!Status(window)->text().contains(digest));
    QVERIFY(!window.Report().contains(QStringLiteral("SHA-256")));
    const auto before = StateOf(window);
    const QString reportBefore = window.Report();

    PressCtrlH(window);
    QVERIFY(!window.IsRunning());
    const QString line = QStringLiteral("SHA-256: ") + digest;
    QCOMPARE(Status(window)->text(), line);
    // Whole: the bar's room is the status line's once the bar has gone.
    QVERIFY(Status(window)->sizeHint().width() <= Status(window)->width());
    QCOMPARE(StateOf(window), before);
    // The report is the one before with the digest's line just before the
    // outcome, the file command's, last (the text ends in a newline).
    QStringList report = window.Report().split(u'\n');
    QCOMPARE(report.count(line), 1);
    QCOMPARE(report.at(report.size() - 3), line);
    report.removeAll(line);
    QCOMPARE(report.join(u'\n'), reportBefore);

    // Copied by the menu, or selected on the status line, by the mouse or
    // the keyboard, and copied.
    QApplication::clipboard()->clear();
    QVERIFY(Offers(Menu(Status(window), kCopyEntry), kCopyEntry, true));
    QCOMPARE(QApplication::clipboard()->text(), digest);
    QApplication::clipboard()->clear();
    const int rowY = Status(window)->height() / 2;
    QTest::mousePress(Status(window), Qt::LeftButton, {}, QPoint(0, rowY));
    const QPoint end(Status(window)->width() - 1, rowY);
    QMouseEvent drag(QEvent::MouseMove, end, Status(window)->mapToGlobal(end),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Status(window), &drag);
    QTest::mouseRelease(Status(window), Qt::LeftButton, {}, end);
    QCOMPARE(Status(window)->selectedText(), line);
    QTRY_COMPARE(QApplication::focusWidget(), Status(window));
    QTest::keyClick(Status(window), Qt::Key_End);
    QVERIFY(!Status(window)->hasSelectedText());
    for (int i = 0; i < 64; ++i) {
      QTest::keyClick(Status(window), Qt::Key_Left, Qt::ShiftModifier);
    }
    QCOMPARE(Status(window)->selectedText(), digest);
    QTest::keySequence(Status(window), QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), digest);
    QApplication::clipboard()->clear();
    Status(window)->setSelection(static_cast<int>(line.size() - 64), 64);
    QTest::keySequence(Status(window), QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), digest);
    // With nothing selected there, Ctrl+C copies the report, as on a line.
    Status(window)->setSelection(0, 0);
    QTest::keySequence(Status(window), QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), window.Report());

    // The next command shows its own file, with no digest.
    window.InspectFile(Shown(path));
    QVERIFY(!window.Report().contains(line));
    QVERIFY(!Status(window)->text().contains(digest));
  }

  // One menu wherever the window is right-clicked; the entry is there
  // while a file is shown and greyed out otherwise, and Ctrl+H does nothing
  // then.
  void entryOnlyForAFile_data() {
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("nothing") << "" << false;
    QTest::newRow("a folder") << "folder" << false;
    QTest::newRow("a file") << "file" << true;
    QTest::newRow("a file that is gone") << "gone" << false;
  }
  void entryOnlyForAFile() {
    QFETCH(QString, shown);
    QFETCH(bool, enabled);
    TempDir dir;
    const std::string path = dir.Write("dentro/a.txt", "a");
    FCalvaro window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    if (shown == u"folder") window.InspectFolder(Shown(path));
    if (shown == u"file") window.InspectFile(Shown(path));
    if (shown == u"gone") window.InspectFile(Shown(dir.path() + "nessuno"));
    for (QWidget* over : std::initializer_list<QWidget*>{
             &window, Status(window), Line(window, 1), List(window)}) {
      const QList<Entry> entries = Menu(over);
      QVERIFY2(Offers(entries, kEntry, enabled),
               qPrintable(over->objectName()));
      QVERIFY(!Offers(entries, kCopyEntry, true));
    }
    const QString status = Status(window)->text();
    PressCtrlH(window);
    QCOMPARE(Status(window)->text() == status, !enabled);
    if (!enabled) return;
    QCOMPARE(Status(window)->text(),
             QStringLiteral("SHA-256: ") + QString::fromLatin1(kADigest));
    // The menu's entry does the same once the menu has gone.
    Status(window)->clear();
    Menu(Line(window, 4), kEntry);
    QTRY_COMPARE(Status(window)->text(),
                 QStringLiteral("SHA-256: ") + QString::fromLatin1(kADigest));
  }

  // Esc or closing the window stops the digest of a 5 GiB file at its next
  // block, and a file cut short meanwhile ends it with no digest: none, not
  // even the one before, and the file's own outcome stays for the report.
  void stops_data() {
    QTest::addColumn<bool>("close");
    QTest::addColumn<bool>("shrink");
    QTest::newRow("Esc") << false << false;
    QTest::newRow("close") << true << false;
    QTest::newRow("file cut short") << false << true;
  }
  void stops() {
    QFETCH(bool, close);
    QFETCH(bool, shrink);
    TempDir dir;
    const std::string path = dir.Write("grande.bin", "a");
    FCalvaro window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.InspectFile(Shown(path));
    const QString reportBefore = window.Report();
    PressCtrlH(window);
    QVERIFY(window.Report().contains(QString::fromLatin1(kADigest)));
    // The same file, grown since it was shown.
    if (!testing::MakeSparse(path, std::int64_t{5} << 30)) {
      QSKIP("no sparse files here");
    }
    // Esc once the bar shows how far the read is, as the file command's.
    auto* bar = window.findChild<QProgressBar*>(QStringLiteral("Progress"));
    int shownValue = -1;
    AtFirstRound(
        window,
        [&] {
          shownValue = bar->isVisible() ? bar->value() : -1;
          if (close) {
            window.close();
          } else if (shrink) {
            QCOMPARE(::truncate(path.c_str(), 1), 0);
          } else {
            QTest::keyClick(&window, Qt::Key_Escape);
          }
        },
        [&, start = std::chrono::steady_clock::now()] {
          // Long past kProgressInterval, a bar never shown fails below.
          return close || bar->isVisible() ||
                 std::chrono::steady_clock::now() - start >
                     std::chrono::seconds(2);
        });
    {
      Watchdog watchdog(QTest::currentDataTag(), std::chrono::seconds(10));
      window.HashShown();
    }
    QVERIFY(!window.IsRunning());
    if (!close) {
      QVERIFY(shownValue >= 0 && shownValue < bar->maximum());
    }
    QCOMPARE(Status(window)->text(), shrink ? kHashChanged : kHashStopped);
    QVERIFY(bar->isHidden());
    // The report says why there is no digest where it would stand, before
    // the file command's outcome, which stays last.
    QStringList lines = reportBefore.split(u'\n');
    lines.insert(lines.size() - 2, shrink ? kHashChanged : kHashStopped);
    QCOMPARE(window.Report(), lines.join(u'\n'));
    QCOMPARE(window.isVisible(), !close);
    if (!close) QVERIFY(!Offers(Menu(&window), kCopyEntry, true));
  }

  // While the file command or a digest runs, Ctrl+H, the menu's entry and
  // the buttons are refused and say so; the command runs on.
  void refusedWhileRunning_data() {
    QTest::addColumn<bool>("duringHash");
    QTest::newRow("during the file command") << false;
    QTest::newRow("during a digest") << true;
  }
  void refusedWhileRunning() {
    QFETCH(bool, duringHash);
    TempDir dir;
    const std::string path = dir.Write("grande.bin", "");
    if (!testing::MakeSparse(path, std::int64_t{5} << 30)) {
      QSKIP("no sparse files here");
    }
    FCalvaro window;
    int asked = 0;
    window.SetChooser([&](OpenFileDialog&) {
      ++asked;
      return QString();
    });
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    if (duringHash) {
      // Shown first, stopped at once: the file stands on the window.
      AtFirstRound(window, [&] { QTest::keyClick(&window, Qt::Key_Escape); });
      window.InspectFile(Shown(path));
    }
    QStringList notices;
    AtFirstRound(window, [&] {
      PressCtrlH(window);
      notices.append(Status(window)->text());
      Status(window)->clear();
      Menu(&window, kEntry);
      notices.append(Status(window)->text());
      Status(window)->clear();
      Button(window, "Command1")->click();
      notices.append(Status(window)->text());
      QTest::keyClick(&window, Qt::Key_Escape);
    });
    {
      Watchdog watchdog(QTest::currentDataTag(), std::chrono::seconds(10));
      if (duringHash) {
        window.HashShown();
      } else {
        window.InspectFile(Shown(path));
      }
    }
    QCOMPARE(notices, (QStringList{kBusy, kBusy, kBusy}));
    QCOMPARE(asked, 0);
    QVERIFY(!window.IsRunning());
    QCOMPARE(Status(window)->text(),
             duringHash
                 ? kHashStopped
                 : QStringLiteral("Interrotto: i risultati sono parziali"));
    if (duringHash) {
      QVERIFY(window.Report().contains(kHashStopped + u'\n'));
    } else {
      QVERIFY(!window.Report().contains(QStringLiteral("SHA-256")));
    }
  }
};

CALVARO_WINDOW_TEST(HashTest);

}  // namespace
}  // namespace calvaro::window

#include "HashTest.moc"
