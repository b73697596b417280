// Calvaro: shows the inspection window; no arguments, no output.
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "window/FCalvaro.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The open-file dialog is the toolkit's and speaks the user's language,
  // as the old platform's did, where Qt's translations are installed.
  QTranslator toolkit;
  if (toolkit.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(&toolkit);
  }
  calvaro::window::FCalvaro window;
  window.show();
  return app.exec();
}
