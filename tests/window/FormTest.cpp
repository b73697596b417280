// SPDX-License-Identifier: MIT

// How the form behaves as a desktop window: read-only boxes, resizing, the
// keyboard, elided lines, control characters, copying and the status line.
#include <sys/stat.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QMap>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "platform/Platform.h"
#include "records/Records.h"
#include "report/DisplayText.h"
#include "report/Presentation.h"
#include "report/Report.h"
#include "routines/Calvaro.h"
#include "tests/ReportCases.h"
#include "tests/TestSupport.h"
#include "tests/window/WindowSupport.h"
#include "window/FCalvaro.h"
#include "window/InfoLine.h"
#include "window/NameListModel.h"
#include "window/OpenFileDialog.h"

Q_DECLARE_METATYPE(calvaro::platform::Progress)

namespace calvaro::window {
namespace {

using testing::Box;
using testing::Button;
using testing::Line;
using testing::LineText;
using testing::List;
using testing::ListShown;
using testing::ListTexts;
using testing::Shown;
using testing::TempDir;

QLabel* Status(FCalvaro& window) {
  return window.findChild<QLabel*>(QStringLiteral("Status"));
}
QProgressBar* Progress(FCalvaro& window) {
  return window.findChild<QProgressBar*>(QStringLiteral("Progress"));
}

class FormTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Facts, not choices: neither a click nor a key changes a box, yet it is
  // not greyed out, Tab reaches it and a screen reader reads its state.
  void boxesAreReadOnly() {
    TempDir dir;
    const std::string path = dir.Write("a.bin", "a");
    FCalvaro window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.InspectFile(Shown(path));
    for (int i = 0; i < FCalvaro::kAttributeBoxes; ++i) {
      QCheckBox* box = Box(window, i);
      const bool before = box->isChecked();
      // Where the user clicks: the window under the box's centre.
      const QPoint centre = box->geometry().center();
      QTest::mouseClick(
          window.childAt(centre) ? window.childAt(centre) : &window,
          Qt::LeftButton);
      QTest::keyClick(box, Qt::Key_Space);
      QCOMPARE(box->isChecked(), before);
      QVERIFY(box->isEnabled());
      QCOMPARE(box->focusPolicy(), Qt::TabFocus);
      QAccessibleInterface* access = QAccessible::queryAccessibleInterface(box);
      QVERIFY(access != nullptr);
      QCOMPARE(bool(access->state().checked), before);
    }
    QVERIFY(Box(window, 4)->isChecked() || Box(window, 5)->isChecked());
  }

  // No two boxes share a pixel, whatever the default font.
  void boxesNeverOverlap() {
    FCalvaro window;
    for (int i = 0; i < FCalvaro::kAttributeBoxes; ++i) {
      for (int j = i + 1; j < FCalvaro::kAttributeBoxes; ++j) {
        QVERIFY2(
            !Box(window, i)->geometry().intersects(Box(window, j)->geometry()),
            qPrintable(QStringLiteral("%1 and %2").arg(i).arg(j)));
      }
    }
  }

  // At the form's size everything stands where the form puts it; widened
  // and heightened, the lines and the list grow, the buttons keep to the
  // right edge, what lies below the list moves down, and the window cannot
  // shrink below the form.
  void resizing() {
    FCalvaro window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QSize form = window.size();
    QCOMPARE(window.minimumSize(), form);
    // The screen has room for the form: nothing scrolls.
    auto* scroll = window.findChild<QScrollArea*>(QStringLiteral("FormScroll"));
    QVERIFY(!scroll->horizontalScrollBar()->isVisible());
    QVERIFY(!scroll->verticalScrollBar()->isVisible());
    auto rect = [&](const char* name) {
      return window.findChild<QWidget*>(QString::fromLatin1(name))->geometry();
    };
    const QRect line0 = rect("Label2_0"), line15 = rect("Label2_15"),
                list = rect("List1"), button = rect("Command1"),
                box = rect("attributes_0"), label1 = rect("Label1");
    window.resize(form + QSize(200, 100));
    QTRY_COMPARE(window.size(), form + QSize(200, 100));
    QCOMPARE(rect("Label2_0"), line0.adjusted(0, 0, 200, 0));
    QCOMPARE(rect("Label2_15"), line15.adjusted(0, 100, 200, 100));
    QCOMPARE(rect("List1"), list.adjusted(0, 0, 200, 100));
    QCOMPARE(rect("Command1"), button.translated(200, 0));
    QCOMPARE(rect("attributes_0"), box);
    QCOMPARE(rect("Label1"), label1);
    window.resize(form - QSize(100, 100));
    QCOMPARE(window.size(), form);
    QCOMPARE(rect("Label2_0"), line0);
    QCOMPARE(rect("List1"), list);
  }

  // Tab as the form is read: ApriFile, ApriFilePerCartella, the first seven
  // lines, the eight boxes (Space on one changes nothing), the list, the
  // version lines.
  void tabOrder() {
    FCalvaro window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_COMPARE(QApplication::focusWidget(), Button(window, "Command1"));
    QStringList expected{"Command1", "Command2"};
    for (int i = 0; i < 7; ++i) {
      expected.append(QStringLiteral("Label2_%1").arg(i));
    }
    for (int i = 0; i < FCalvaro::kAttributeBoxes; ++i) {
      expected.append(QStringLiteral("attributes_%1").arg(i));
    }
    expected.append("List1");
    for (int i = 7; i < FCalvaro::kInfoLines; ++i) {
      expected.append(QStringLiteral("Label2_%1").arg(i));
    }
    expected.append("Command1");
    QStringList order{QApplication::focusWidget()->objectName()};
    for (qsizetype i = 1; i < expected.size(); ++i) {
      QWidget* focus = QApplication::focusWidget();
      if (auto* box = qobject_cast<QCheckBox*>(focus)) {
        QTest::keyClick(box, Qt::Key_Space);
        QVERIFY(!box->isChecked());
      }
      QTest::keyClick(focus, Qt::Key_Tab);
      order.append(QApplication::focusWidget()->objectName());
    }
    QCOMPARE(order, expected);
  }

  // Return and Space press a focused button; Ctrl+O and Ctrl+Shift+O run
  // the two commands from anywhere in the window.
  void keysRunCommands_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("title");
    const QString file = QStringLiteral("Scegli un file...");
    const QString folder =
        QStringLiteral("Scegli un file nella cartella che preferisci...");
    QTest::newRow("Return on ApriFile")
        << "Command1" << QKeySequence(Qt::Key_Return) << file;
    QTest::newRow("Space on ApriFile")
        << "Command1" << QKeySequence(Qt::Key_Space) << file;
    QTest::newRow("Return on ApriFilePerCartella")
        << "Command2" << QKeySequence(Qt::Key_Return) << folder;
    QTest::newRow("Space on ApriFilePerCartella")
        << "Command2" << QKeySequence(Qt::Key_Space) << folder;
    QTest::newRow("Ctrl+O")
        << "List1" << QKeySequence(Qt::CTRL | Qt::Key_O) << file;
    QTest::newRow("Ctrl+Shift+O")
        << "Label2_3" << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)
        << folder;
  }
  void keysRunCommands() {
    QFETCH(QString, focus);
    QFETCH(QKeySequence, keys);
    QFETCH(QString, title);
    FCalvaro window;
    QStringList asked;
    window.SetChooser([&](OpenFileDialog& dialog) {
      asked.append(dialog.title());
      return QString();
    });
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto* target = window.findChild<QWidget*>(focus);
    target->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), target);
    QTest::keySequence(QApplication::focusWidget(), keys);
    QCOMPARE(asked, QStringList{title});
  }

  // Too long for its line: elided in the middle, whole in the tooltip and
  // the copy; a window wide enough shows it whole again.
  void longLinesElided() {
    TempDir dir;
    const std::string name = std::string(150, 'n') + ".exe";
    const std::string path = dir.Write(name, "x");
    FCalvaro window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.InspectFile(Shown(path));
    InfoLine* line = Line(window, 1);
    const QString whole =
        QStringLiteral("Nome del file:        ") + QString::fromStdString(name);
    QCOMPARE(line->FullText(), whole);
    QVERIFY(line->IsElided());
    QVERIFY(line->text().contains(QChar(0x2026)));
    QVERIFY(line->text().startsWith(QStringLiteral("Nome del file:")));
    QVERIFY(line->text().endsWith(QStringLiteral("nnn.exe")));
    QCOMPARE(line->toolTip(), whole);
    QVERIFY(window.Report().contains(QStringLiteral("Nome del file: ") +
                                     QString::fromStdString(name) + u'\n'));
    window.resize(window.size() +
                  QSize(line->fontMetrics().horizontalAdvance(whole), 0));
    QTRY_VERIFY(!line->IsElided());
    QCOMPARE(line->text(), whole);
    QCOMPARE(line->toolTip(), QString());
  }

  // A line's width is measured in the font it has now: a text that fits
  // stops fitting in a far larger font, and fits again in the first.
  void lineMeasuredInItsFont() {
    InfoLine line;
    line.resize(400, 25);
    line.SetFullText(QStringLiteral("Nome del file:        a.exe"));
    QVERIFY(line.Fits());
    const QFont first = line.font();
    QFont large = first;
    large.setPixelSize(200);
    line.setFont(large);
    QVERIFY(!line.Fits());
    line.setFont(first);
    QVERIFY(line.Fits());
  }

  // A wrapping line lays its rows out again when its width changes: after
  // a resize it paints as a line made at the new width does.
  void wrappedLinePaintsAtItsNewWidth() {
    const QString text = QStringLiteral(
        "Percorso della cartella: /una/cartella/dal/nome/molto/lungo/che/"
        "non/entra/in/una/riga/sola/");
    auto painted = [&](InfoLine& line) {
      QImage image(line.size(), QImage::Format_ARGB32);
      image.fill(Qt::white);
      line.render(&image);
      return image;
    };
    InfoLine resized;
    resized.SetWrapping(true);
    resized.resize(600, 80);
    resized.SetFullText(text);
    resized.show();
    QVERIFY(QTest::qWaitForWindowExposed(&resized));
    painted(resized);  // laid out at 600
    resized.resize(200, 80);
    InfoLine fresh;
    fresh.SetWrapping(true);
    fresh.resize(200, 80);
    fresh.SetFullText(text);
    fresh.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fresh));
    QCOMPARE(painted(resized), painted(fresh));
  }

  // The folder command leaves lines 5 and 6 empty: a line too long for its
  // row wraps onto theirs and the lines below it move down, so every line
  // reads whole at the form's size, none over another, all above Label3.
  void folderLinesWrapWhole() {
    TempDir dir;
    FCalvaro window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A folder whose path line takes a row and a half, wherever the
    // temporary folder lies: the free rows hold it.
    const QFontMetrics metrics = Line(window, 0)->fontMetrics();
    std::string name = "c";
    while (
        metrics.horizontalAdvance(QStringLiteral("Percorso della cartella: ") +
                                  Shown(dir.path() + name + "/")) <
        Line(window, 0)->width() * 3 / 2) {
      name += 'c';
    }
    dir.MakeDir(name);
    const std::string path = dir.Write(name + "/a.bin", "x");
    window.InspectFolder(Shown(path));
    const int limit =
        window.findChild<QLabel*>(QStringLiteral("Label3"))->geometry().top();
    // The form's rows are 240 twips (16 px) apart and overlap by what a row
    // of text is taller; wrapped rows may overlap the next line no more.
    const int spacing = Line(window, 0)->fontMetrics().lineSpacing();
    const int overlap = spacing - 16;
    int textBottom = 0;
    for (int i = 0; i < report::kFolderLines; ++i) {
      InfoLine* line = Line(window, i);
      QVERIFY2(!line->IsElided(), qPrintable(line->FullText()));
      QCOMPARE(line->text(), line->FullText());
      QVERIFY(textBottom - line->y() <= overlap);
      const int rows = qRound(double(line->WrappedHeight()) / spacing);
      textBottom = line->y() + rows * spacing;
      QVERIFY(textBottom - overlap <= limit);
    }
    QVERIFY(Line(window, 0)->wordWrap());
    QVERIFY(Line(window, 0)->height() > Line(window, 1)->height());
  }

  // Control characters show as their control pictures on one line, in the
  // lines and the list; the lines keep the true text.
  void controlCharactersShownVisibly() {
    TempDir dir;
    const std::string folder = dir.MakeDir("a\tb\x01");
    const std::string name = "new\nline\x1f\x7f.exe";
    const std::string path = dir.Write("a\tb\x01/" + name, " helper.dll ");
    dir.Write("a\tb\x01/helper.dll", "MZ");
    FCalvaro window;
    window.InspectFile(Shown(path));
    const QString shownName = QStringLiteral("new\u240Aline\u241F\u2421.exe");
    QCOMPARE(Line(window, 1)->text(),
             QStringLiteral("Nome del file:        ") + shownName);
    QCOMPARE(LineText(window, 1),
             QStringLiteral("Nome del file:        ") + Shown(name));
    QVERIFY(
        Line(window, 0)->text().endsWith(QStringLiteral("a\u2409b\u2401/")));
    QCOMPARE(ListShown(window).size(), 1);
    QVERIFY(ListShown(window).front().endsWith(
        QStringLiteral("a\u2409b\u2401/helper.dll")));
    QCOMPARE(ListTexts(window), QStringList{Shown(folder + "helper.dll")});
    // The copy shows them as the window does, each line whole.
    QVERIFY(window.Report().contains(
        report::Visible(Shown(folder + "helper.dll"))));
    QVERIFY(window.Report().contains(QStringLiteral("Nome del file: ") +
                                     shownName + u'\n'));
  }

  // The report printed without a window, from the inspection's record, is
  // the window's copy of the same path, byte for byte.
  void reportFromTheRecordIsTheWindowsCopy() {
    TempDir dir;
    dir.Write("app/helper.dll", "MZ");
    for (const char* folder :
         {"pfx/drive_c/windows/system32", "pfx/dosdevices", "locked/inside"}) {
      dir.MakeDir(folder);
    }
    dir.Write("pfx/drive_c/windows/system32/kernel32.dll", "MZ");
    const std::string locked = dir.path() + "locked/";
    struct Case {
      const char* what;
      std::string path;
      bool folder;
    };
    const Case cases[] = {
        {"an executable",
         dir.Write("app/sample.exe", testing::AuthoredExecutable()), false},
        {"a program in a prefix",
         dir.Write("pfx/drive_c/app.exe",
                   " KERNEL32.dll api-ms-win-core-synch-l1-2-0.dll gone.dll "),
         false},
        {"an empty file", dir.Write("app/empty", ""), false},
        {"a missing file", dir.path() + "app/missing.exe", false},
        {"a file that cannot be read", dir.Write("locked/inside/f.exe", "x"),
         false},
        {"a folder", dir.path() + "app/", true},
        {"a folder that cannot be walked", locked, true},
        {"a missing folder", dir.path() + "gone/", true},
    };
    ::chmod((locked + "inside").c_str(), 0);
    FCalvaro window;
    for (const Case& c : cases) {
      QString expected;
      if (c.folder) {
        window.InspectFolder(c.path);
        expected = report::ReportText(
            report::ReportContentOf(records::InspectFolder(c.path)));
      } else {
        window.InspectFile(c.path);
        expected = report::ReportText(
            report::ReportContentOf(records::InspectFile(c.path)));
      }
      QCOMPARE(window.Report(), expected);
    }
    ::chmod((locked + "inside").c_str(), 0755);
  }

  // Each C0 control and DEL as its control picture; every other character,
  // the C1 controls included, as it is.
  void visibleSymbols_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("U+0001") << QStringLiteral("\u0001") << "\u2401";
    QTest::newRow("tab") << QStringLiteral("\t") << "\u2409";
    QTest::newRow("U+001F") << QStringLiteral("\u001F") << "\u241F";
    QTest::newRow("space") << QStringLiteral(" ") << " ";
    QTest::newRow("tilde") << QStringLiteral("~") << "~";
    QTest::newRow("DEL") << QStringLiteral("\u007F") << "\u2421";
    QTest::newRow("U+0080") << QStringLiteral("\u0080") << "\u0080";
    QTest::newRow("U+00A0") << QStringLiteral("\u00A0") << "\u00A0";
    QTest::newRow("among letters")
        << QStringLiteral("a\u001Fb\u007Fc") << "a\u241Fb\u2421c";
  }
  void visibleSymbols() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(report::Visible(text), shown);
  }

  // Every control picture the window shows has a glyph in the fonts the
  // lines and the list draw with (their own or one Qt falls back to), so
  // none shows as an empty box.
  void controlPicturesHaveGlyphs() {
    FCalvaro window;
    const QFont fonts[] = {Line(window, 1)->font(), List(window)->font(),
                           window.findChild<QLabel*>("Status")->font()};
    for (const QFont& font : fonts) {
      const QFontMetrics metrics(font);
      for (char32_t c = 0; c <= 0x7f; ++c) {
        const QString shown = report::Visible(QString(QChar(c)));
        if (shown == QString(QChar(c))) continue;
        QVERIFY2(metrics.inFontUcs4(shown.at(0).unicode()),
                 qPrintable(QStringLiteral("U+%1 in %2")
                                .arg(shown.at(0).unicode(), 4, 16)
                                .arg(font.family())));
      }
    }
  }

  // The copy is a report a user pastes: one fact a line, each way a command
  // ends said last, and the text --report prints for the same path (the
  // headless tests hold it to the same cases). Ctrl+C copies it from
  // anywhere a selection does not claim it.
  void copyEverything() {
    TempDir dir;
    for (const testing::ReportCase& c : testing::ReportCases(dir)) {
      for (const std::string& folder : c.locked) ::chmod(folder.c_str(), 0);
      const auto check = [&c] {
        FCalvaro window;
        if (c.stopped) {
          // Esc at the command's first round of events.
          QTimer::singleShot(0, &window, [&window] {
            QTest::keyClick(&window, Qt::Key_Escape);
          });
        }
        if (c.folder) {
          window.InspectFolder(Shown(c.path));
        } else {
          window.InspectFile(Shown(c.path));
        }
        const QString expected = testing::ReportOf(c.expected);
        QString fromRecord = expected;
        if (!c.stopped) {
          fromRecord = c.folder ? report::ReportText(report::ReportContentOf(
                                      records::InspectFolder(c.path)))
                                : report::ReportText(report::ReportContentOf(
                                      records::InspectFile(c.path)));
        }
        const bool same = window.Report() == expected && fromRecord == expected;
        if (!same) {
          qWarning().noquote() << c.name << "copied:\n"
                               << window.Report() << "from the record:\n"
                               << fromRecord;
        }
        return same;
      };
      const std::optional<bool> same =
          c.locked.empty() ? check() : testing::RunUnprivileged(check);
      for (const std::string& folder : c.locked) {
        ::chmod(folder.c_str(), 0755);
      }
      if (!same) {
        qWarning() << c.name << "skipped: cannot drop privileges here";
        continue;
      }
      QVERIFY2(*same, c.name);
    }

    const std::string path =
        dir.Write("app/sample.exe", testing::AuthoredExecutable());
    FCalvaro window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.InspectFile(Shown(path));
    for (const char* focus : {"Command1", "Label2_4", "List1"}) {
      QApplication::clipboard()->clear();
      auto* target = window.findChild<QWidget*>(QString::fromLatin1(focus));
      target->setFocus();
      QTRY_COMPARE(QApplication::focusWidget(), target);
      QTest::keySequence(target, QKeySequence::Copy);
      QCOMPARE(QApplication::clipboard()->text(), window.Report());
    }
    QVERIFY(window.Report().startsWith(u"Percorso del file: "));
  }

  // The list selects all and copies the selected modules' true names, each
  // with its state as the copied report gives it; its menu then offers
  // Ctrl+C for that, and "Copia tutto" without it.
  void listSelectAllAndCopy() {
    TempDir dir;
    const std::string path =
        dir.Write("app/sample.exe", testing::AuthoredExecutable());
    FCalvaro window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.InspectFile(Shown(path));
    List(window)->setFocus();
    QTest::keySequence(List(window), QKeySequence::SelectAll);
    QTest::keySequence(List(window), QKeySequence::Copy);
    QStringList rows;
    const QAbstractItemModel* model = List(window)->model();
    for (int row = 0; row < model->rowCount(); ++row) {
      const QModelIndex index = model->index(row, 0);
      const QString state =
          index.data(Qt::AccessibleDescriptionRole).toString();
      rows.append(ListTexts(window).at(row) +
                  (state.isEmpty() ? QString() : " (" + state + ")"));
    }
    QVERIFY(rows.first().endsWith(u')'));
    QCOMPARE(QApplication::clipboard()->text(), rows.join(u'\n'));
    QVERIFY(
        window.Report().contains(QStringLiteral(": ") + rows.first() + u'\n'));

    // Which entry Ctrl+C stands beside, over the list and elsewhere.
    for (QWidget* over : {static_cast<QWidget*>(List(window)->viewport()),
                          static_cast<QWidget*>(Line(window, 0))}) {
      QMap<QString, QKeySequence> shortcuts;
      QTimer::singleShot(0, over, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) return;
        for (QAction* action : menu->actions()) {
          shortcuts.insert(action->text(), action->shortcut());
        }
        menu->close();
      });
      const QPoint at = over->rect().center();
      QContextMenuEvent event(QContextMenuEvent::Mouse, at,
                              over->mapToGlobal(at));
      QApplication::sendEvent(over, &event);
      const bool list = over == List(window)->viewport();
      QCOMPARE(shortcuts.value(QStringLiteral("Copia i moduli selezionati")),
               list ? QKeySequence(QKeySequence::Copy) : QKeySequence());
      QCOMPARE(shortcuts.value(QStringLiteral("Copia tutto")),
               list ? QKeySequence() : QKeySequence(QKeySequence::Copy));
      window.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&window));
    }
  }

  // A module beside a program deep in a prefix keeps its name in view: the
  // row elides its folder part, and the list never scrolls sideways.
  void rowsKeepTheirNames() {
    TempDir dir;
    const std::string folder =
        "pfx/drive_c/Program Files/Una Software House dal nome lungo/"
        "Un gioco dal titolo lunghissimo/bin/";
    const std::string path =
        dir.Write(folder + "gioco.exe", " libstdc++-6.dll libgcc_s_seh-1.dll ");
    dir.Write(folder + "libstdc++-6.dll", "MZ");
    dir.Write(folder + "libgcc_s_seh-1.dll", "MZ");
    FCalvaro window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.InspectFile(Shown(path));
    QAbstractItemView* list = List(window);
    QCOMPARE(list->model()->rowCount(), 2);
    QVERIFY(!list->horizontalScrollBar()->isVisible());
    const QModelIndex first = list->model()->index(0, 0);
    QVERIFY(list->visualRect(first).width() <= list->viewport()->width());
    // What the row draws: its folder shortened, its name whole.
    const QString drawn =
        RowText(first.data(Qt::DisplayRole).toString(), list->fontMetrics(),
                list->viewport()->width() / 2);
    QVERIFY2(drawn.endsWith(QStringLiteral("/libstdc++-6.dll")),
             qPrintable(drawn));
    QVERIFY2(drawn.contains(QChar(0x2026)), qPrintable(drawn));
  }

  // A line's own selection is copied as it is.
  void selectedTextCopiedAsIs() {
    TempDir dir;
    const std::string path = dir.Write("a.bin", "abc");
    FCalvaro window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.InspectFile(Shown(path));
    InfoLine* line = Line(window, 1);
    line->setSelection(0, 4);
    line->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), line);
    QTest::keySequence(line, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Nome"));
  }

  // A line is selected as a selectable label's text is: by dragging the
  // mouse, a double click on a word, Shift with the arrows, Home and End,
  // Ctrl+A; Ctrl+C copies the selection, a new text clears it, and the
  // accessible text interface reads and sets the same selection.
  void lineSelectedByMouseAndKeyboard() {
    TempDir dir;
    const std::string path = dir.Write("abc.bin", "abc");
    FCalvaro window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.InspectFile(Shown(path));
    InfoLine* line = Line(window, 1);
    const QString shown = line->text();
    QVERIFY(shown.startsWith(QStringLiteral("Nome del file:")));
    QVERIFY(!line->hasSelectedText());
    QCOMPARE(line->selectionStart(), -1);
    const QFontMetrics metrics = line->fontMetrics();
    const int rowY = metrics.height() / 2;
    const auto at = [&](const QString& prefix) {
      return QPoint(metrics.horizontalAdvance(prefix), rowY);
    };

    // Dragged from the start to the middle of "del".
    QTest::mousePress(line, Qt::LeftButton, {}, QPoint(0, rowY));
    QMouseEvent drag(QEvent::MouseMove, at(QStringLiteral("Nome de")),
                     line->mapToGlobal(at(QStringLiteral("Nome de"))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(line, &drag);
    QTest::mouseRelease(line, Qt::LeftButton, {},
                        at(QStringLiteral("Nome de")));
    QCOMPARE(line->selectedText(), QStringLiteral("Nome de"));
    QCOMPARE(line->selectionStart(), 0);
    QTRY_COMPARE(QApplication::focusWidget(), line);
    QTest::keySequence(line, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Nome de"));

    // A word.
    QTest::mouseDClick(line, Qt::LeftButton, {}, at(QStringLiteral("Nome d")));
    QCOMPARE(line->selectedText(), QStringLiteral("del"));

    // The keyboard: from the end back over ".bin", then everything.
    QTest::keyClick(line, Qt::Key_End);
    QVERIFY(!line->hasSelectedText());
    for (int i = 0; i < 4; ++i) {
      QTest::keyClick(line, Qt::Key_Left, Qt::ShiftModifier);
    }
    QCOMPARE(line->selectedText(), QStringLiteral(".bin"));
    QTest::keyClick(line, Qt::Key_Home, Qt::ShiftModifier);
    QCOMPARE(line->selectedText(), shown);
    QTest::keyClick(line, Qt::Key_Right);
    QVERIFY(!line->hasSelectedText());
    QTest::keySequence(line, QKeySequence::SelectAll);
    QCOMPARE(line->selectedText(), shown);
    QTest::keySequence(line, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), shown);

    // Through the accessible text interface, in the same offsets.
    QAccessibleTextInterface* text =
        QAccessible::queryAccessibleInterface(line)->textInterface();
    QVERIFY(text != nullptr);
    text->setSelection(0, 5, 8);
    QCOMPARE(line->selectedText(), QStringLiteral("del"));
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    QCOMPARE(start, 5);
    QCOMPARE(end, 8);
    text->removeSelection(0);
    QVERIFY(!line->hasSelectedText());
    QCOMPARE(text->selectionCount(), 0);
    // With nothing selected, Ctrl+C on a line copies the report.
    QTest::keySequence(line, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), window.Report());

    // Another file's name clears the selection.
    line->setSelection(0, 4);
    window.InspectFile(Shown(dir.Write("other.bin", "abc")));
    QVERIFY(line->text() != shown);
    QVERIFY(!line->hasSelectedText());
  }

  // The status line shows a text longer than itself as a label does: whole
  // in its text, cut where the line ends rather than elided, with the
  // window's tooltip; it stays shown when empty, is selected as a line is,
  // and lets its selection go when another control takes the focus.
  void statusLineClips() {
    TempDir dir;
    const std::string path = dir.Write("abc.bin", "abc");
    const QByteArray prefix = "/nessun/prefisso/" + QByteArray(200, 'x');
    qputenv("WINEPREFIX", prefix);
    FCalvaro window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto* status = window.findChild<InfoLine*>(QStringLiteral("Status"));
    QVERIFY(status != nullptr);
    // Empty before any command, and there.
    QCOMPARE(status->text(), QString());
    QVERIFY(status->isVisible());
    window.InspectFile(Shown(path));
    qunsetenv("WINEPREFIX");
    const QString outcome = status->text();
    QVERIFY2(outcome.contains(QString::fromLatin1(prefix) +
                              QStringLiteral(" non è un prefisso Wine")),
             qPrintable(outcome));
    QVERIFY(status->fontMetrics().horizontalAdvance(outcome) >
            status->contentsRect().width());
    QCOMPARE(status->FullText(), outcome);
    QVERIFY(!status->IsElided());
    QVERIFY(!status->toolTip().contains(QString::fromLatin1(prefix)));
    QVERIFY(status->accessibleName().isEmpty());
    QCOMPARE(
        QAccessible::queryAccessibleInterface(status)->text(QAccessible::Name),
        outcome);
    // Painted as a label of its text, its place and its alignment is.
    QLabel label(status->text());
    label.setTextFormat(Qt::PlainText);
    label.setFont(status->font());
    label.setAlignment(status->alignment());
    label.resize(status->size());
    QCOMPARE(status->grab().toImage().convertToFormat(QImage::Format_RGB32),
             label.grab().toImage().convertToFormat(QImage::Format_RGB32));
    // Selected as a line is, the whole text.
    status->setFocus(Qt::MouseFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), status);
    QTest::keySequence(status, QKeySequence::SelectAll);
    QCOMPARE(status->selectedText(), outcome);
    QTest::keySequence(status, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), outcome);
    // Another control takes the focus: the status line's selection goes,
    // a line's stays.
    InfoLine* line = Line(window, 1);
    line->setSelection(0, 4);
    line->setFocus(Qt::MouseFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), line);
    QVERIFY(!status->hasSelectedText());
    status->setFocus(Qt::MouseFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), status);
    QCOMPARE(line->selectedText(), QStringLiteral("Nome"));
  }

  // A line fits, and shows its whole text, exactly when the line is as wide
  // as the font measures the text shown (control pictures for control
  // characters): one pixel less and it elides.
  void lineFitsExactlyItsTextsWidth() {
    const QString texts[] = {
        QStringLiteral("Nome del file:        a.exe"),
        QStringLiteral("Versione:    "),
        QStringLiteral("\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8.dll"),
        QStringLiteral("\u0645\u0631\u062d\u0628\u0627 "
                       "\u0628\u0627\u0644\u0639\u0627\u0644\u0645.exe"),
        QStringLiteral("e\u0301\u0301x fi ffl \u00e8"),
        QStringLiteral("due\nrighe\tcon\x7f controlli"),
        QStringLiteral("prima\u009cseconda variante"),
    };
    QStringList all(std::begin(texts), std::end(texts));
    // And many more, whose widths fall on every fraction of a pixel.
    const QString pieces[] = {QStringLiteral("il.1"), QStringLiteral("WMw"),
                              QStringLiteral("fi "), QStringLiteral("\u00c4 "),
                              QStringLiteral("\u2026/")};
    for (int i = 0; i < 200; ++i) {
      QString text = QStringLiteral("Nome del file:");
      for (int j = 0; j <= i % 7; ++j) text += pieces[(i + j * 3) % 5];
      all.append(text + QString(i % 4, u' '));
    }
    for (const QString& text : all) {
      InfoLine line;
      line.SetFullText(text);
      const int width =
          line.fontMetrics().horizontalAdvance(report::Visible(text));
      line.resize(width + line.width() - line.contentsRect().width(), 25);
      QVERIFY2(line.Fits(), qPrintable(text));
      QVERIFY2(!line.IsElided(), qPrintable(text));
      QCOMPARE(line.text(), report::Visible(text));
      line.resize(line.width() - 1, 25);
      QVERIFY2(!line.Fits(), qPrintable(text));
      QVERIFY2(line.IsElided(), qPrintable(text));
    }
  }

  // A line paints once for a new text and not at all for the text it shows
  // already.
  void linePaintsOnlyWhatChanged() {
    struct PaintCounter : QObject {
      int paints = 0;
      bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
      }
    } counter;
    InfoLine line;
    line.resize(400, 25);
    line.SetFullText(QStringLiteral("Nome del file:        a.exe"));
    line.show();
    QVERIFY(QTest::qWaitForWindowExposed(&line));
    QTest::qWait(50);
    line.installEventFilter(&counter);
    const auto settle = [] {
      for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(20);
      }
    };
    line.SetFullText(QStringLiteral("Nome del file:        b.exe"));
    settle();
    QCOMPARE(counter.paints, 1);
    line.SetFullText(QStringLiteral("Nome del file:        b.exe"));
    line.SetDetail(QString());
    settle();
    QCOMPARE(counter.paints, 1);
  }

  // Between two commands, a line or box that shows what it showed paints
  // nothing; one that changes paints once, after the command.
  void formPaintsOnlyWhatChanged() {
    TempDir dir;
    const std::string first = dir.Write("uno.bin", "abc");
    const std::string second = dir.Write("due.bin", "abc");
    FCalvaro window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.InspectFile(Shown(first));
    QTest::qWait(50);
    struct PaintCounter : QObject {
      QMap<QObject*, int> paints;
      bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints[watched];
        return false;
      }
    } counter;
    QList<QCheckBox*> checked;
    for (int i = 0; i < FCalvaro::kAttributeBoxes; ++i) {
      QCheckBox* box = Box(window, i);
      if (box->isChecked()) checked.append(box);
      box->installEventFilter(&counter);
    }
    QVERIFY(!checked.isEmpty());
    for (int i = 0; i < FCalvaro::kInfoLines; ++i) {
      Line(window, i)->installEventFilter(&counter);
    }
    window.InspectFile(Shown(second));
    QCoreApplication::processEvents();
    for (QCheckBox* box : checked) QVERIFY(box->isChecked());
    for (int i = 0; i < FCalvaro::kAttributeBoxes; ++i) {
      QVERIFY2(!counter.paints.contains(Box(window, i)),
               qPrintable(Box(window, i)->text()));
    }
    // The name's line changed, the size's did not.
    QCOMPARE(counter.paints.value(Line(window, 1)), 1);
    QVERIFY(LineText(window, 1).endsWith(u"due.bin"));
    QVERIFY(!counter.paints.contains(Line(window, 4)));
  }

  // The list presents a record's list through a model, a million names at
  // once, first and last as they are; a record without names shows its
  // message alone.
  void millionNames() {
    auto record = std::make_shared<records::FileRecord>();
    record->name = "vuoto.exe";
    record->scanned = true;
    constexpr int kNames = 1000000;
    for (int i = 0; i < kNames; ++i) {
      AddToList(record->modules, "m" + std::to_string(i) + ".dll", false);
    }
    NameListModel model;
    model.Show(record);
    QCOMPARE(model.rowCount(), kNames);
    QCOMPARE(model.TrueText(0), QStringLiteral("m0.dll"));
    QCOMPARE(model.TrueText(kNames - 1), QStringLiteral("m999999.dll"));
    record = std::make_shared<records::FileRecord>(*record);
    record->modules = NameList();
    model.Show(record);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.TrueText(0),
             QStringLiteral("Nessuna dipendenza Trovata in vuoto.exe"));
  }

  // While a command runs the status line says how to stop it, and a file
  // scan that lasts shows its bar; afterwards the line says nothing when
  // all went well, and what happened otherwise.
  void statusWhileRunningAndAfter_data() {
    QTest::addColumn<bool>("folderCommand");
    QTest::addColumn<bool>("pressEscape");
    QTest::addColumn<QString>("after");
    QTest::newRow("file command")
        << false << false
        << "Nessun modulo mancante; nessuna cartella di sistema Windows "
           "trovata";
    QTest::newRow("file command stopped")
        << false << true << "Interrotto: i risultati sono parziali";
    QTest::newRow("folder command") << true << false << "Lettura completata";
    QTest::newRow("folder command stopped")
        << true << true << "Interrotto: i risultati sono parziali";
  }
  void statusWhileRunningAndAfter() {
    QFETCH(bool, folderCommand);
    QFETCH(bool, pressEscape);
    QFETCH(QString, after);
    TempDir dir;
    std::string path = dir.Write("a.bin", std::string(100000, 'x'));
    // A file stopped once its bar shows: long enough for the bar to come.
    const bool waitForBar = pressEscape && !folderCommand;
    if (waitForBar) {
      path = dir.path() + "big.bin";
      if (!testing::MakeSparse(path, std::int64_t{64} << 30)) {
        QSKIP("no sparse files here");
      }
    }
    FCalvaro window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QString during;
    // The last status seen while it ran, and the report copied then, which
    // ends with it.
    QString lastStatus;
    QString lastReport;
    bool barShown = false;
    bool pressed = false;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, &window, [&] {
      if (!window.IsRunning()) return;
      if (during.isEmpty()) during = Status(window)->text();
      lastStatus = Status(window)->text();
      lastReport = window.Report();
      barShown |= Progress(window)->isVisible();
      if (pressEscape && !pressed && (barShown || !waitForBar)) {
        pressed = true;
        QTest::keyClick(&window, Qt::Key_Escape);
      }
    });
    ticker.start(0);
    testing::Watchdog watchdog("status line", std::chrono::seconds(60));
    if (folderCommand) {
      window.InspectFolder(Shown(path));
    } else {
      window.InspectFile(Shown(path));
    }
    QVERIFY(during.startsWith(QStringLiteral("Esc per interrompere")));
    QVERIFY2(lastReport.endsWith(lastStatus + u'\n'), qPrintable(lastReport));
    if (waitForBar) QVERIFY(barShown);
    if (folderCommand) QVERIFY(!barShown);
    QCOMPARE(Status(window)->text(), after);
    QVERIFY(!Progress(window)->isVisible());
  }

  // A command's first paint waits kFirstPaintDelay while its events are
  // processed: a shorter command paints once, its results, as soon as it
  // has ended; a longer one paints its stop hint while it runs.
  void firstPaintWaits_data() {
    QTest::addColumn<bool>("lasting");
    QTest::newRow("short command") << false;
    QTest::newRow("long command") << true;
  }
  void firstPaintWaits() {
    QFETCH(bool, lasting);
    TempDir dir;
    std::string path = dir.Write("a.bin", "abc");
    if (lasting) {
      path = dir.path() + "big.bin";
      if (!testing::MakeSparse(path, std::int64_t{64} << 30)) {
        QSKIP("no sparse files here");
      }
    }
    FCalvaro window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.InspectFile(Shown(dir.Write("before.bin", "")));
    QTest::qWait(50);
    using Clock = std::chrono::steady_clock;
    struct Paint {
      QString status;
      QString line;
      bool running;
      Clock::duration at;
    };
    Clock::time_point start = Clock::now();
    struct PaintLog : QObject {
      FCalvaro* window;
      const Clock::time_point* start;
      QList<Paint> paints;
      bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
          paints.append({Status(*window)->text(), LineText(*window, 1),
                         window->IsRunning(), Clock::now() - *start});
        }
        return false;
      }
    } log;
    log.window = &window;
    log.start = &start;
    Status(window)->installEventFilter(&log);
    bool ticked = false;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, &window, [&] {
      if (!window.IsRunning()) return;
      ticked = true;
      const bool hintPainted =
          std::any_of(log.paints.begin(), log.paints.end(), [](const Paint& p) {
            return p.running && p.status.startsWith(u"Esc per interrompere");
          });
      if (hintPainted) QTest::keyClick(&window, Qt::Key_Escape);
    });
    ticker.start(0);
    testing::Watchdog watchdog("first paint", std::chrono::seconds(60));
    start = Clock::now();
    window.InspectFile(Shown(path));
    const Clock::duration took = Clock::now() - start;
    ticker.stop();
    // Its events were processed from the start, its paints held.
    QVERIFY(ticked);
    for (const Paint& paint : log.paints) {
      QVERIFY(!paint.running || paint.at >= FCalvaro::kFirstPaintDelay);
    }
    if (lasting) {
      QVERIFY(!log.paints.isEmpty() && log.paints.first().running);
      QVERIFY2(log.paints.first().status.startsWith(u"Esc per interrompere"),
               qPrintable(log.paints.first().status));
    } else if (took < FCalvaro::kFirstPaintDelay) {
      QVERIFY(log.paints.isEmpty());
    }
    // The results are painted at the next round of events.
    const qsizetype during = log.paints.size();
    QCoreApplication::processEvents();
    QVERIFY(log.paints.size() > during);
    QCOMPARE(log.paints.last().status, Status(window)->text());
    QCOMPARE(log.paints.last().line, LineText(window, 1));
    QVERIFY(!log.paints.last().running);
    QVERIFY(log.paints.last().line.endsWith(lasting ? u"big.bin" : u"a.bin"));
  }

  // The file command's bar follows the bytes read of the file's size, then
  // the names settled of those to resolve, each said in words; the folder
  // command counts entries and bytes.
  void statusFromProgress_data() {
    QTest::addColumn<bool>("fileCommand");
    QTest::addColumn<platform::Progress>("progress");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    const QString hint = QStringLiteral("Esc per interrompere");
    const QString dash = QStringLiteral(" \u2014 ");
    constexpr qint64 kGiB = qint64{1} << 30;
    auto bytes = [](qint64 read, qint64 total) {
      platform::Progress progress;
      progress.bytesRead = read;
      progress.bytesTotal = total;
      return progress;
    };
    auto modules = [&](qint64 done, qint64 total) {
      platform::Progress progress = bytes(64 * kGiB, 64 * kGiB);
      progress.modulesDone = done;
      progress.modulesTotal = total;
      return progress;
    };
    platform::Progress walk;
    walk.entries = 12345;
    walk.bytesCounted = 1234567;
    QTest::newRow("file, nothing known yet")
        << true << platform::Progress{} << hint << 1000 << 0;
    QTest::newRow("file, a quarter")
        << true << bytes(1, 4) << hint + dash + "1 Bytes di 4 Bytes" << 1000
        << 250;
    QTest::newRow("file, 64 GiB half read")
        << true << bytes(32 * kGiB, 64 * kGiB)
        << hint + dash + "32.0 GiB di 64.0 GiB" << 1000 << 500;
    QTest::newRow("file, read past a shrunk size")
        << true << bytes(10, 5) << hint + dash + "10 Bytes di 5 Bytes" << 1000
        << 1000;
    // All bytes read: the bar starts again for the names.
    QTest::newRow("file, resolving")
        << true << modules(12345, 200000)
        << hint + dash + "Ricerca dei moduli: 12,345 di 200,000" << 1000 << 61;
    QTest::newRow("file, first name")
        << true << modules(0, 1) << hint + dash + "Ricerca dei moduli: 0 di 1"
        << 1000 << 0;
    QTest::newRow("file, every name settled")
        << true << modules(200000, 200000)
        << hint + dash + "Ricerca dei moduli: 200,000 di 200,000" << 1000
        << 1000;
    QTest::newRow("folder, counting")
        << false << walk << hint + dash + "12,345 elementi, 1,234,567 Bytes"
        << 0 << 0;
    QTest::newRow("folder, nothing yet")
        << false << platform::Progress{} << hint + dash + "0 elementi, 0 Bytes"
        << 0 << 0;
  }
  void statusFromProgress() {
    QFETCH(bool, fileCommand);
    QFETCH(platform::Progress, progress);
    QFETCH(QString, text);
    QFETCH(int, maximum);
    QFETCH(int, value);
    // Sizes and counts as the C locale writes them.
    const QLocale saved;
    QLocale::setDefault(QLocale::c());
    const StatusShown shown = StatusWhileRunning(fileCommand, progress);
    QLocale::setDefault(saved);
    QCOMPARE(shown.text, text);
    QCOMPARE(shown.maximum, maximum);
    QCOMPARE(shown.value, value);
  }
};

CALVARO_WINDOW_TEST(FormTest);

}  // namespace
}  // namespace calvaro::window

#include "FormTest.moc"
