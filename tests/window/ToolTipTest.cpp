// SPDX-License-Identifier: MIT

// Tooltips keep to the screen: a line too long for it is broken after a
// "/", else after a space, else anywhere; whatever a tooltip shows is shown
// as it is, never read as markup.
#include <QAbstractItemView>
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <string>

#include "report/DisplayText.h"
#include "tests/TestSupport.h"
#include "tests/window/WindowSupport.h"
#include "window/FCalvaro.h"
#include "window/InfoLine.h"
#include "window/NameListModel.h"
#include "window/ToolTips.h"

namespace calvaro::window {
namespace {

using testing::Shown;
using testing::TempDir;

QLabel* ShownTip() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == QStringLiteral("qtooltip_label") &&
        widget->isVisible()) {
      return qobject_cast<QLabel*>(widget);
    }
  }
  return nullptr;
}

class ToolTipTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Widths in a fixed-pitch font, ten characters to a line.
  void breakLines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("broken");
    QTest::newRow("fits") << "aaaaaaaaaa" << 10 << "aaaaaaaaaa";
    QTest::newRow("one word, anywhere")
        << QString(25, u'a') << 10
        << QString(10, u'a') + u'\n' + QString(10, u'a') + u'\n' +
               QString(5, u'a');
    QTest::newRow("after the last slash that fits")
        << "/aaaa/bbbbbbb/cc" << 10 << "/aaaa/\nbbbbbbb/cc";
    QTest::newRow("a slash before a later space")
        << "aaaaaa/b cccccc" << 10 << "aaaaaa/\nb cccccc";
    QTest::newRow("after a space, with no slash")
        << "aaaa bbbbbbbbb" << 10 << "aaaa \nbbbbbbbbb";
    QTest::newRow("a slash too early to keep half a line")
        << "/aaaaaaaaaaaaaa" << 10 << "/aaaaaaaaa\naaaaa";
    QTest::newRow("lines of its own kept")
        << "aaa\nbbbbbbbbbbbb" << 10 << "aaa\nbbbbbbbbbb\nbb";
    QTest::newRow("empty") << "" << 10 << "";
    QTest::newRow("narrower than a character") << "abc" << 0 << "a\nb\nc";
    QTest::newRow("a mark stays with its letter")
        << QString(6, u'a') + QStringLiteral("e\u0301\u0301aaaaa") << 7
        << QStringLiteral("aaaaaae\u0301\u0301\naaaaa");
  }
  void breakLines() {
    QFETCH(QString, text);
    QFETCH(int, columns);
    QFETCH(QString, broken);
    const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFontMetrics metrics(font);
    QVERIFY(metrics.horizontalAdvance(QString(10, u'a')) ==
            metrics.horizontalAdvance(QString(10, u'/')));
    const int width = metrics.horizontalAdvance(QString(columns, u'a'));
    QCOMPARE(BreakLines(text, metrics, width), broken);
  }

  // A line's, a list row's and the status line's tooltip on screen: no
  // wider than the screen, all of its text there, markup shown as text.
  void tooltipsKeepToTheScreen_data() {
    QTest::addColumn<QString>("where");
    QTest::addColumn<std::string>("name");
    QTest::newRow("a name of 240 letters")
        << "Label2_1" << std::string(240, 'n') + ".dll";
    QTest::newRow("a name that looks like markup")
        << "Label2_1"
        << "<b>grassetto</b>&lt;" + std::string(150, 'n');
    QTest::newRow("a list row in a long folder")
        << "List1" << std::string(200, 'f') + "/sample.exe";
    QTest::newRow("the folders searched")
        << "Status" << std::string(200, 'f') + "/sample.exe";
  }
  void tooltipsKeepToTheScreen() {
    QFETCH(QString, where);
    QFETCH(std::string, name);
    TempDir dir;
    const std::string path = dir.Write(name, " helper.dll ");
    dir.Write(name.substr(0, name.rfind('/') + 1) + "helper.dll", "MZ");
    FCalvaro window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.InspectFile(Shown(path));

    auto* control = window.findChild<QWidget*>(where);
    QVERIFY(control != nullptr);
    QWidget* target = control;
    QPoint at = control->rect().center();
    QString expected = control->toolTip();
    if (auto* view = qobject_cast<QAbstractItemView*>(control)) {
      const QModelIndex first = view->model()->index(0, 0);
      target = view->viewport();
      // A point of the row the user can reach: a long row's middle may lie
      // past the viewport's edge, and then past the screen's.
      at = QPoint(target->rect().center().x(),
                  view->visualRect(first).center().y());
      expected = first.data(Qt::ToolTipRole).toString();
    }
    QVERIFY(!expected.isEmpty());
    QHelpEvent help(QEvent::ToolTip, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &help);
    QLabel* tip = nullptr;
    QTRY_VERIFY((tip = ShownTip()) != nullptr);

    const QRect screen = target->screen()->availableGeometry();
    QVERIFY2(tip->width() <= screen.width(),
             qPrintable(QStringLiteral("%1 px").arg(tip->width())));
    QVERIFY(screen.contains(tip->geometry()));
    QTextDocument shown;
    shown.setHtml(tip->text());
    const QString text = shown.toPlainText();
    QVERIFY(text.count(u'\n') > expected.count(u'\n'));
    QCOMPARE(QString(text).remove(u'\n'), QString(expected).remove(u'\n'));
    QToolTip::hideText();
  }
};

CALVARO_WINDOW_TEST(ToolTipTest);

}  // namespace
}  // namespace calvaro::window

#include "ToolTipTest.moc"
