// SPDX-License-Identifier: MIT

// The window in the language its environment chooses, run once a locale
// (the CTest entries window.LanguageTest.*): under English every text the
// form, the status line, the menus, the dialogs and the copied report show
// is English, Qt's own included; under Italian the form's own texts and
// Qt's are Italian.
#include <sys/stat.h>

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QXmlStreamReader>
#include <string>

#include "platform/Platform.h"
#include "report/Language.h"
#include "tests/Samples.h"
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
using testing::LineText;
using testing::List;
using testing::Shown;
using testing::TempDir;

// The words of a text that are words alone: a token with a digit in it (a
// digest, a folder's random name) is none.
QSet<QString> Words(const QString& text) {
  static const QRegularExpression token(QStringLiteral("\\w+"));
  static const QRegularExpression letters(QStringLiteral("^\\p{L}{2,}$"));
  QSet<QString> words;
  for (const QRegularExpressionMatch& match : token.globalMatch(text)) {
    const QString word = match.captured().toLower();
    if (letters.match(word).hasMatch()) words.insert(word);
  }
  return words;
}

// The Italian words of the catalogue: those of its source texts that no
// English translation uses.
QSet<QString> ItalianWords() {
  QFile file(QStringLiteral(CALVARO_CATALOGUE_SOURCE));
  if (!file.open(QIODevice::ReadOnly)) return {};
  QXmlStreamReader reader(&file);
  QSet<QString> sources;
  QSet<QString> translations;
  while (!reader.atEnd()) {
    if (reader.readNext() != QXmlStreamReader::StartElement) continue;
    if (reader.name() == u"source") sources |= Words(reader.readElementText());
    if (reader.name() == u"translation") {
      translations |= Words(reader.readElementText());
    }
  }
  return sources - translations;
}

// Every text of the window's controls: captions, lines, boxes, buttons,
// tooltips and accessible names, the list's rows and their states, and the
// copied report.
QStringList TextsOf(FCalvaro& window) {
  QStringList texts{window.windowTitle(), window.Report()};
  for (QWidget* widget : window.findChildren<QWidget*>()) {
    texts << widget->toolTip() << widget->accessibleName()
          << widget->accessibleDescription();
    if (auto* label = qobject_cast<QLabel*>(widget)) texts << label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      texts << button->text();
    }
  }
  for (int i = 0; i < FCalvaro::kInfoLines; ++i) texts << LineText(window, i);
  const QAbstractItemModel* model = List(window)->model();
  for (int row = 0; row < model->rowCount(); ++row) {
    const QModelIndex index = model->index(row, 0);
    for (int role : {int{Qt::DisplayRole}, int{Qt::ToolTipRole},
                     int{Qt::AccessibleDescriptionRole}}) {
      texts << index.data(role).toString();
    }
  }
  return texts;
}

// The context menu's entries, opened over over.
QStringList MenuTexts(QWidget* over) {
  QStringList texts;
  QTimer::singleShot(0, over, [&texts] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    for (QAction* action : menu->actions()) texts << action->text();
    menu->close();
  });
  const QPoint at = over->rect().center();
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, over->mapToGlobal(at));
  QApplication::sendEvent(over, &event);
  return texts;
}

// The open-file dialog of a command as shown: its title, its filters and
// the texts of Qt's dialog; cancel receives its cancel button's text.
QStringList DialogTexts(FCalvaro& window, bool folder, QString& cancel) {
  QStringList texts;
  window.SetChooser([&](OpenFileDialog& dialog) {
    texts << dialog.title() << dialog.nameFilters();
    QTimer::singleShot(0, &window, [&] {
      QFileDialog* shown = dialog.shown();
      if (shown == nullptr) return;
      texts << shown->windowTitle();
      for (QWidget* widget : shown->findChildren<QWidget*>()) {
        texts << widget->toolTip();
        if (auto* label = qobject_cast<QLabel*>(widget)) texts << label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
          texts << button->text();
        }
        if (auto* box = qobject_cast<QComboBox*>(widget)) {
          for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
        }
      }
      if (auto* box = shown->findChild<QDialogButtonBox*>()) {
        if (QPushButton* button = box->button(QDialogButtonBox::Cancel)) {
          cancel = button->text().remove(u'&');
        }
      }
      shown->reject();
    });
    return dialog.Choose();
  });
  if (folder) {
    window.OpenFolder();
  } else {
    window.OpenFile();
  }
  return texts;
}

// The fixtures and every command the window runs on them, each command's
// texts gathered once it has ended.
QStringList EverythingShown(const TempDir& dir, QString& cancel) {
  std::string program = "MZ lib.dll gone.dll ";
  testing::AppendVersionEntry(program, u"ProductName", u"Sample");
  testing::AppendVersionEntry(program, u"FileVersion", u"1.0");
  const std::string exe = dir.Write("app/prog.exe", program);
  dir.Write("app/lib.dll", "");
  dir.Write("app/empty.txt", "");
  const std::string fifo = dir.path() + "app/pipe";
  ::mkfifo(fifo.c_str(), 0600);

  FCalvaro window;
  window.show();
  QStringList texts = TextsOf(window);
  texts << MenuTexts(Line(window, 0));
  texts << DialogTexts(window, false, cancel);
  texts << DialogTexts(window, true, cancel);
  for (const std::string& path :
       {exe, dir.path() + "app/empty.txt", fifo, dir.path() + "none.exe"}) {
    window.InspectFile(path);
    texts << TextsOf(window);
  }
  window.InspectFile(exe);
  List(window)->selectAll();
  texts << MenuTexts(List(window)->viewport()) << MenuTexts(Line(window, 0));
  window.HashShown();
  texts << TextsOf(window) << MenuTexts(Line(window, 0));
  window.InspectFolder(dir.path() + "app/");
  texts << TextsOf(window) << MenuTexts(Line(window, 0));
  // Stopped at its first round of events.
  QTimer::singleShot(0, &window,
                     [&window] { QTest::keyClick(&window, Qt::Key_Escape); });
  window.InspectFile(exe);
  texts << TextsOf(window);
  // Refused: what is dropped is no file, and a command runs.
  QMimeData text;
  text.setText(QStringLiteral("words"));
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton,
                        Qt::NoModifier);
  QApplication::sendEvent(&window, &enter);
  texts << TextsOf(window);
  platform::Progress progress;
  progress.bytesRead = 1 << 20;
  progress.bytesTotal = 1 << 21;
  texts << StatusWhileRunning(true, progress).text;
  progress.modulesDone = 1;
  progress.modulesTotal = 2;
  texts << StatusWhileRunning(true, progress).text;
  progress.entries = 3;
  progress.bytesCounted = 1234;
  texts << StatusWhileRunning(false, progress).text;
  texts.removeAll(QString());
  return texts;
}

class LanguageTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void everyTextInTheChosenLanguage() {
    const QSet<QString> italian = ItalianWords();
    QVERIFY(italian.contains(QStringLiteral("cartella")));
    TempDir dir;
    QString cancel;
    const QStringList texts = EverythingShown(dir, cancel);
    QVERIFY(texts.size() > 100);
    if (report::ChosenLanguage() == report::Language::kItalian) {
      FCalvaro window;
      QCOMPARE(Button(window, "Command1")->text(), u"ApriFile");
      QCOMPARE(LineText(window, 0), u"Percorso del file:");
      QVERIFY(texts.contains(QStringLiteral("Copia tutto")));
      // Qt's Italian catalogue is a test dependency.
      QCOMPARE(cancel, u"Annulla");
      return;
    }
    QStringList italianLeft;
    for (const QString& text : texts) {
      const QSet<QString> left = Words(text) & italian;
      if (!left.isEmpty()) {
        italianLeft << text + QStringLiteral("  <- ") +
                           QStringList(left.begin(), left.end()).join(u' ');
      }
    }
    QVERIFY2(italianLeft.isEmpty(), qPrintable(italianLeft.join(u'\n')));
    QVERIFY(texts.contains(QStringLiteral("Copy All")));
    QCOMPARE(cancel, u"Cancel");
  }
};

CALVARO_WINDOW_TEST(LanguageTest);

}  // namespace
}  // namespace calvaro::window

#include "LanguageTest.moc"
