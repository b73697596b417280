// SPDX-License-Identifier: MIT

// Drops onto the window: a file runs the file command, a folder the folder
// command, several items the first; drops that hold no local item, and any
// drop while a command runs, are refused.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QSysInfo>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <string>
#include <utility>

#include "tests/TestSupport.h"
#include "tests/window/WindowSupport.h"
#include "window/Drop.h"
#include "window/FCalvaro.h"

namespace calvaro::window {
namespace {

using testing::LineText;
using testing::Shown;
using testing::TempDir;

QUrl UrlOf(const std::string& path) { return QUrl::fromLocalFile(Shown(path)); }

// Offers data to the window as a drag entering it, then drops it; true when
// the window accepted both.
bool Drop(FCalvaro& window, const QMimeData& data) {
  const QPoint at(10, 10);
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton,
                        Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton,
                  Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &drop);
  return drop.isAccepted();
}

// Drop data as the platform hands it over: the source's bytes, unparsed (a
// QMimeData filled in process stores addresses as QUrl, which does not keep
// bytes that are not UTF-8).
class PlatformDropData : public QMimeData {
 public:
  explicit PlatformDropData(QByteArray uriList)
      : uriList_(std::move(uriList)) {}
  QStringList formats() const override {
    return {QStringLiteral("text/uri-list")};
  }
  bool hasFormat(const QString& type) const override {
    return type == u"text/uri-list";
  }

 protected:
  QVariant retrieveData(const QString& type, QMetaType) const override {
    return type == u"text/uri-list" ? QVariant(uriList_) : QVariant();
  }

 private:
  QByteArray uriList_;
};

class DropTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void dropRunsTheCommand_data() {
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("line0");
    QTest::newRow("a file")
        << QStringList{"uno.txt"} << "Percorso del file:    ";
    QTest::newRow("a folder")
        << QStringList{"cartella"} << "Percorso della cartella: ";
    QTest::newRow("a file, then a folder")
        << QStringList{"uno.txt", "cartella"} << "Percorso del file:    ";
    QTest::newRow("a folder, then a file")
        << QStringList{"cartella", "uno.txt"} << "Percorso della cartella: ";
  }
  void dropRunsTheCommand() {
    QFETCH(QStringList, items);
    QFETCH(QString, line0);
    TempDir dir;
    dir.Write("uno.txt", "uno");
    dir.Write("cartella/due.bin", "due");
    QList<QUrl> urls;
    for (const QString& item : items) {
      urls.append(UrlOf(dir.path() + item.toStdString()));
    }
    QMimeData data;
    data.setUrls(urls);
    FCalvaro window;
    QVERIFY(Drop(window, data));
    const bool folder = items.first() == u"cartella";
    const QString where =
        line0 + Shown(dir.path() + (folder ? "cartella/" : ""));
    QTRY_COMPARE(LineText(window, 0), where);
    QCOMPARE(LineText(window, 1),
             folder ? QStringLiteral("Dimensione della cartella: 3 Bytes")
                    : QStringLiteral("Nome del file:        uno.txt"));
  }

  // The dropped name's bytes reach the unit as they are, even when they are
  // not UTF-8.
  void nameBytesKept() {
    TempDir dir;
    const std::string path = dir.Write("caf\xe8.txt", "abc");
    // As file managers send it: percent-encoded bytes, CR LF, a comment.
    PlatformDropData data(
        "# dropped\r\nfile://" +
        QByteArray::fromStdString(path).toPercentEncoding("/") + "\r\n");
    const std::optional<DroppedItem> item = FirstDroppedItem(data);
    QVERIFY(item.has_value());
    QCOMPARE(item->path, path);
    QVERIFY(!item->isFolder);
    FCalvaro window;
    QVERIFY(Drop(window, data));
    QTRY_COMPARE(LineText(window, 3),
                 QStringLiteral("Dimensione del file:    3 Bytes"));
  }

  // Every form of a local file's address names that file.
  void localAddressForms_data() {
    QTest::addColumn<QByteArray>("start");
    QTest::newRow("no host") << QByteArray("file://");
    QTest::newRow("localhost") << QByteArray("file://localhost");
    QTest::newRow("localhost in capitals") << QByteArray("FILE://LOCALHOST");
    QTest::newRow("this machine's name")
        << "file://" + QSysInfo::machineHostName().toUtf8();
    QTest::newRow("no authority") << QByteArray("file:");
  }
  void localAddressForms() {
    QFETCH(QByteArray, start);
    TempDir dir;
    const std::string path = dir.Write("uno.txt", "uno");
    PlatformDropData data(start + QByteArray::fromStdString(path) + "\r\n");
    const std::optional<DroppedItem> item = FirstDroppedItem(data);
    QVERIFY(item.has_value());
    QCOMPARE(item->path, path);
  }

  void refused_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("text") << "text";
    QTest::newRow("remote address") << "remote";
    QTest::newRow("file on another host") << "host";
    QTest::newRow("no items") << "empty";
    QTest::newRow("a NUL in the path") << "nul";
  }
  void refused() {
    QFETCH(QString, kind);
    QMimeData data;
    if (kind == u"text") data.setText(QStringLiteral("/etc/hostname"));
    if (kind == u"remote") {
      data.setUrls({QUrl(QStringLiteral("https://example.org/a.dll"))});
    }
    if (kind == u"host") {
      data.setUrls(
          {QUrl(QStringLiteral("file://elsewhere.example/etc/hostname"))});
    }
    if (kind == u"empty") data.setUrls({});
    if (kind == u"nul") {
      data.setData(QStringLiteral("text/uri-list"),
                   "file:///etc/hostname%00.dll\r\n");
    }
    FCalvaro window;
    const testing::WindowState before = testing::StateOf(window);
    // Refused while it is dragged over, so the source learns it, and the
    // status line says why for a moment.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    QVERIFY(!enter.isAccepted());
    auto* status = window.findChild<QLabel*>(QStringLiteral("Status"));
    QCOMPARE(
        status->text(),
        QStringLiteral("Si possono lasciare qui solo file e cartelle di questo "
                       "computer"));
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QString(), 5000);
    // Empty again, and still there.
    QVERIFY(!status->isHidden());
    QVERIFY(!Drop(window, data));
    QTest::qWait(0);
    QCOMPARE(testing::StateOf(window), before);
  }

  // A drop is a copy, whatever the source proposes: a source told of a move
  // would delete what it dragged.
  void aDropIsACopy() {
    TempDir dir;
    QMimeData data;
    data.setUrls({UrlOf(dir.Write("uno.txt", "uno"))});
    FCalvaro window;
    const QPoint at(10, 10);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data,
                          Qt::LeftButton, Qt::ShiftModifier);
    enter.setDropAction(Qt::MoveAction);
    QCoreApplication::sendEvent(&window, &enter);
    QVERIFY(enter.isAccepted());
    QCOMPARE(enter.dropAction(), Qt::CopyAction);
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data,
                        Qt::LeftButton, Qt::ShiftModifier);
    move.setDropAction(Qt::MoveAction);
    QCoreApplication::sendEvent(&window, &move);
    QVERIFY(move.isAccepted());
    QCOMPARE(move.dropAction(), Qt::CopyAction);
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data,
                    Qt::LeftButton, Qt::ShiftModifier);
    drop.setDropAction(Qt::MoveAction);
    QCoreApplication::sendEvent(&window, &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(drop.dropAction(), Qt::CopyAction);
    QTRY_COMPARE(LineText(window, 1),
                 QStringLiteral("Nome del file:        uno.txt"));
  }

  // As a button press is, a drop that arrives while a command runs is
  // refused; the running command's answers stand.
  void refusedWhileRunning() {
    TempDir dir;
    const std::string big = dir.Write("grande.bin", "");
    QVERIFY(testing::MakeSparse(big, std::int64_t{256} << 20));
    const std::string other = dir.Write("altro.txt", "x");
    QMimeData data;
    data.setUrls({UrlOf(other)});
    FCalvaro window;
    bool accepted = true;
    QTimer::singleShot(0, &window, [&] { accepted = Drop(window, data); });
    window.InspectFile(Shown(big));
    QVERIFY(!accepted);
    QTest::qWait(0);
    QCOMPARE(LineText(window, 1),
             QStringLiteral("Nome del file:        grande.bin"));
  }
};

CALVARO_WINDOW_TEST(DropTest);

}  // namespace
}  // namespace calvaro::window

#include "DropTest.moc"
