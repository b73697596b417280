// SPDX-License-Identifier: MIT

// The reports a user pastes, one case for each way a command ends, shared
// by the window's copy and the headless --report so that both are held to
// the same text.
#ifndef CALVARO_TESTS_REPORTCASES_H_
#define CALVARO_TESTS_REPORTCASES_H_

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "tests/TestSupport.h"

namespace calvaro::testing {

struct ReportCase {
  const char* name = "";
  std::string path;  // what is inspected
  bool folder = false;
  // Entries made unreadable (mode 0) for the inspection, which therefore
  // runs as an unprivileged user.
  std::vector<std::string> locked;
  // Stopped by Esc at the first round of events: the window only.
  bool stopped = false;
  QStringList expected;  // the report's lines
};

// The cases, their fixtures made in dir.
std::vector<ReportCase> ReportCases(const TempDir& dir);

// The report's text: its lines, each ended by a newline.
QString ReportOf(const QStringList& lines);

}  // namespace calvaro::testing

#endif  // CALVARO_TESTS_REPORTCASES_H_
