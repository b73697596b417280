// SPDX-License-Identifier: MIT

// The plain-text report "Copia tutto" puts on the clipboard, and the one
// `calvaro --report` prints: every line as its whole, true text, the boxes
// as their captions with a mark for the ticked ones, the whole list, one
// module a line with its state, the folders searched, and the outcome last.
// One writer for both, fed either from the window's widgets or straight
// from an inspection's record through the same presentation.
#ifndef CALVARO_WINDOW_REPORT_H_
#define CALVARO_WINDOW_REPORT_H_

#include <QString>
#include <array>
#include <functional>

#include "records/Records.h"

namespace calvaro::window {

struct Form;
class NameListModel;

// What a report holds, as the window shows it.
struct ReportContent {
  std::array<QString, 16> lines;
  QString attributesCaption;
  std::array<QString, 8> boxCaptions;
  std::array<bool, 8> boxes{};
  QString dependenciesCaption;
  // The list's rows: its true text and its state in words (empty for none).
  int rows = 0;
  std::function<std::pair<QString, QString>(int)> row;
  QString searched;  // the folders searched, as the status tooltip lists them
  QString versionCaption;
  QString sha256;   // the file's digest, when it was asked for
  QString outcome;  // how the command ended
};

QString ReportText(const ReportContent& content);

// From what the window shows.
ReportContent ReportContentOf(const Form& form, const NameListModel& list);
// From a record, exactly as the window would show it.
ReportContent ReportContentOf(const records::FileRecord& record);
ReportContent ReportContentOf(const records::FolderRecord& record);

}  // namespace calvaro::window

#endif  // CALVARO_WINDOW_REPORT_H_
