// SPDX-License-Identifier: MIT

// Runs one window test class (named as the first argument) or all of them,
// in one QApplication.
#include <QApplication>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "report/Language.h"
#include "tests/window/WindowSupport.h"

namespace calvaro::testing {
std::map<std::string, TestFactory>& WindowTests() {
  static std::map<std::string, TestFactory> tests;
  return tests;
}
}  // namespace calvaro::testing

int main(int argc, char** argv) {
  // A config folder of the run's own, so tests can see that nothing is
  // written there.
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  QApplication app(argc, argv);
  // The language the environment chooses, as the program's; the suite
  // chooses Italian, whose texts the tests compare.
  const calvaro::report::Catalogues catalogues;
  // Tests close windows without ending the run; the one test that runs the
  // event loop turns this back on.
  QApplication::setQuitOnLastWindowClosed(false);
  // Sizes are grouped by the user's locale; tests pick theirs explicitly.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

  auto& tests = calvaro::testing::WindowTests();
  std::vector<char*> args(argv, argv + argc);
  std::vector<std::string> chosen;
  if (args.size() > 1 && tests.count(args[1]) != 0) {
    chosen.emplace_back(args[1]);
    args.erase(args.begin() + 1);
  } else {
    for (const auto& entry : tests) chosen.push_back(entry.first);
  }
  int failures = 0;
  for (const std::string& name : chosen) {
    auto test = tests.at(name)();
    failures +=
        QTest::qExec(test.get(), static_cast<int>(args.size()), args.data());
  }
  return failures == 0 ? 0 : 1;
}
