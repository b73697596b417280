// SPDX-License-Identifier: MIT

// The plain-text report "Copia tutto" puts on the clipboard: every line as
// its whole, true text, the boxes as their captions with a mark for the
// ticked ones, the whole list, one module a line with its state, the
// folders searched, and the status line's outcome last.
#ifndef CALVARO_WINDOW_REPORT_H_
#define CALVARO_WINDOW_REPORT_H_

#include <QString>

namespace calvaro::window {

struct Form;
class NameListModel;

QString ReportText(const Form& form, const NameListModel& list);

}  // namespace calvaro::window

#endif  // CALVARO_WINDOW_REPORT_H_
