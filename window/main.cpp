// SPDX-License-Identifier: MIT

// Calvaro: shows the inspection window, and inspects the file or folder
// named on the command line at once.
#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QList>
#include <QMessageLogContext>
#include <QMetaObject>
#include <QPainter>
#include <QPixmap>
#include <QString>
#include <QSvgRenderer>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "cli/CommandLine.h"
#include "cli/Headless.h"
#include "platform/Platform.h"
#include "report/Language.h"
#include "window/FCalvaro.h"
#include "window/StartCommand.h"

namespace {

// Drawn from the installed icon's own SVG, so the window needs no image
// plugin to show it.
QIcon ProgramIcon() {
  QSvgRenderer renderer(QStringLiteral(":/calvaro/calvaro.svg"));
  QIcon icon;
  if (!renderer.isValid()) return icon;
  for (int size : {16, 22, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

// Until the toolkit's platform is up, its messages are held back: one that
// cannot start ends the program with one line, not with advice about
// reinstalling it. What was held is said once the window can open.
struct HeldMessage {
  QtMsgType type;
  QString text;
};
QList<HeldMessage> heldMessages;
// The line said when the toolkit cannot start, put in the chosen language
// beforehand: while the toolkit starts, no catalogue is installed yet. "%1"
// stands for what the toolkit said.
QString unreachableLine;
QString unreachableBareLine;

void HoldStartMessages(QtMsgType type, const QMessageLogContext&,
                       const QString& text) {
  if (type == QtFatalMsg) {
    QString why = heldMessages.isEmpty() ? text : heldMessages.first().text;
    why = why.section(u'\n', 0, 0).trimmed();
    const QString line =
        why.isEmpty() ? unreachableBareLine : unreachableLine.arg(why);
    std::fputs(line.toUtf8().constData(), stderr);
    std::_Exit(calvaro::cli::kNoSessionExitCode);
  }
  heldMessages.append({type, text});
}

void SayHeldMessages() {
  for (const HeldMessage& message : heldMessages) {
    const QMessageLogger logger;
    if (message.type == QtDebugMsg) {
      logger.debug("%s", qUtf8Printable(message.text));
    } else if (message.type == QtInfoMsg) {
      logger.info("%s", qUtf8Printable(message.text));
    } else {
      logger.warning("%s", qUtf8Printable(message.text));
    }
  }
  heldMessages.clear();
}

}  // namespace

int main(int argc, char** argv) {
  // The toolkit is given the program's name alone. Its own options are
  // refused before "--", and after it every argument is a path, however much
  // it looks like one of them ("-style=x", "-reverse").
  char fallbackName[] = "calvaro";
  int toolkitArgc = 1;
  char* toolkitArgv[] = {argc > 0 ? argv[0] : fallbackName, nullptr};
  const calvaro::report::Language language = calvaro::report::ChosenLanguage();

  calvaro::cli::CommandLine line;
  {
    // The command line and the modes without a window speak the chosen
    // language too, and need no display: a core application holds their
    // catalogue until the window's takes over.
    std::optional<QCoreApplication> texts;
    {
      // A closed standard stream stays closed for the modes to find.
      const calvaro::platform::ClosedStreamsHeld held;
      texts.emplace(toolkitArgc, toolkitArgv);
    }
    const calvaro::report::Catalogues catalogues(language);
    line = calvaro::cli::ParseCommandLine(argc, argv);
    if (const std::optional<int> status =
            calvaro::cli::RunWithoutWindow(line)) {
      return *status;
    }
    unreachableLine =
        QString::fromStdString(calvaro::cli::UnreachableSessionMessage("%1"));
    unreachableBareLine =
        QString::fromStdString(calvaro::cli::UnreachableSessionMessage(""));
  }

  qInstallMessageHandler(&HoldStartMessages);
  QApplication app(toolkitArgc, toolkitArgv);
  qInstallMessageHandler(nullptr);
  SayHeldMessages();
  const calvaro::report::Catalogues catalogues(language);
  QApplication::setApplicationName(QStringLiteral("calvaro"));
  QApplication::setApplicationVersion(QStringLiteral(CALVARO_VERSION));
  // Lets desktops match the window to its menu entry and icon.
  QGuiApplication::setDesktopFileName(QStringLiteral(CALVARO_APP_ID));
  QApplication::setWindowIcon(ProgramIcon());
  calvaro::window::FCalvaro window;
  window.show();
  // Queued, so the window is up before a long scan starts.
  QMetaObject::invokeMethod(
      &window, [&] { calvaro::window::RunCommand(line, window); },
      Qt::QueuedConnection);
  return app.exec();
}
