// SPDX-License-Identifier: MIT

// The plain-text report "Copia tutto" puts on the clipboard, and the one
// `calvaro --report` prints: text a user pastes into a bug report. One fact
// a line, "Prefix: value" with the form's captions as prefixes and no
// padding after them; each box on a line of its own, its mark first; each
// module of the list with its state; the folders searched; the command's
// outcome last. Only what the command reached is written: no empty line,
// no caption alone. Control characters show as the window shows them, so a
// name keeps to its line. One writer for both, fed from an inspection's
// record.
#ifndef CALVARO_REPORT_REPORT_H_
#define CALVARO_REPORT_REPORT_H_

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "records/Records.h"

namespace calvaro::report {

// What a report holds, as the window shows it.
struct ReportContent {
  // An information line the command reached: its prefix as the form shows
  // it (padding and all, or empty) and its value.
  struct Line {
    QString prefix;
    QString value;
  };
  std::vector<Line> facts;  // the lines above the boxes
  // The boxes, once the command has read them.
  std::optional<std::array<bool, records::kAttributeCount>> boxes;
  // The list's rows: its true text and its state in words (empty for none).
  int rows = 0;
  std::function<std::pair<QString, QString>(int)> row;
  QStringList searched;        // the folders searched
  std::vector<Line> versions;  // the version lines
  QString sha256;              // the file's digest, when it was asked for
  // Where a digest was asked for and none was had: why, in its place.
  QString hashNote;
  QString outcome;  // the status line once the command ended
};

// The report, each line ended by a newline; empty for empty content.
QString ReportText(const ReportContent& content);

// From a record, exactly as the window would show it.
ReportContent ReportContentOf(const records::FileRecord& record);
ReportContent ReportContentOf(const records::FolderRecord& record);

}  // namespace calvaro::report

#endif  // CALVARO_REPORT_REPORT_H_
