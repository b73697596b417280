// Calvaro: shows the inspection window; no arguments, no output.
#include <QApplication>

#include "window/FCalvaro.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  calvaro::window::FCalvaro window;
  window.show();
  return app.exec();
}
