// SPDX-License-Identifier: MIT

// The window on a screen too small for the form (CTest runs this class on
// a 1280x1024 screen at scale 2 and a 1366x768 screen at scale 1.5): it
// keeps to the screen, the form keeps its own size and layout, and the
// form scrolls so that every control can be reached.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "tests/window/WindowSupport.h"
#include "window/FCalvaro.h"
#include "window/Form.h"
#include "window/InfoLine.h"

namespace calvaro::window {
namespace {

class SmallScreenTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void windowKeepsToTheScreen() {
    FCalvaro window;
    auto* panel = window.findChild<FormPanel*>(QStringLiteral("Form"));
    auto* scroll = window.findChild<QScrollArea*>(QStringLiteral("FormScroll"));
    QVERIFY(panel != nullptr && scroll != nullptr);
    const QSize form = panel->form()->size;
    const QRect room = window.screen()->availableGeometry();
    if (form.width() <= room.width() && form.height() <= room.height()) {
      QSKIP("the screen has room for the form");
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Frame and all on the screen, and no larger minimum than fits it.
    QVERIFY2(room.contains(window.frameGeometry()),
             qPrintable(QStringLiteral("%1x%2 in %3x%4")
                            .arg(window.frameGeometry().width())
                            .arg(window.frameGeometry().height())
                            .arg(room.width())
                            .arg(room.height())));
    QVERIFY(window.minimumWidth() <= room.width());
    QVERIFY(window.minimumHeight() <= room.height());

    // The form at its own size, every control where the form puts it.
    QCOMPARE(panel->size(), form);
    for (const Form::Place& place : panel->form()->places) {
      // The status line also takes the room of the bar, hidden between
      // commands.
      if (place.control == panel->form()->status) {
        QCOMPARE(place.control->geometry().topLeft(), place.rect.topLeft());
        continue;
      }
      QCOMPARE(place.control->geometry(), place.rect);
    }

    // What lies past the window's edge scrolls into view, by the scroll bar
    // and by Tab.
    QLabel* status = panel->form()->status;
    auto whole = [](QWidget* control) {
      return control->visibleRegion() == QRegion(control->rect());
    };
    QVERIFY(scroll->verticalScrollBar()->isVisible());
    QVERIFY(!whole(status));
    scroll->ensureWidgetVisible(status);
    QVERIFY(whole(status));
    scroll->verticalScrollBar()->setValue(0);
    scroll->horizontalScrollBar()->setValue(0);
    InfoLine* last = panel->form()->lines.back();
    QWidget* focus = panel->form()->openFile;
    focus->setFocus();
    for (int i = 0; i < 40 && focus != last; ++i) {
      QTest::keyClick(focus, Qt::Key_Tab);
      focus = QApplication::focusWidget();
    }
    QCOMPARE(focus, static_cast<QWidget*>(last));
    QVERIFY(whole(last));
  }
};

CALVARO_WINDOW_TEST(SmallScreenTest);

}  // namespace
}  // namespace calvaro::window

#include "SmallScreenTest.moc"
