// SPDX-License-Identifier: MIT

// Texts of the unit (file-system bytes, UTF-8 version texts) as the window
// shows them.
#ifndef CALVARO_REPORT_DISPLAYTEXT_H_
#define CALVARO_REPORT_DISPLAYTEXT_H_

#include <QString>
#include <string>
#include <string_view>

namespace calvaro::report {

// A file-system name, decoded as Qt decodes local file names.
QString FromName(std::string_view bytes);
// The bytes Qt would hand the file system for a path it shows.
std::string ToName(const QString& path);

// The text with every C0 control character shown as its control picture
// (U+2400 + n: a newline becomes U+240A, a tab U+2409) and DEL as U+2421, so
// that a name keeps to its one line and shows all it holds.
QString Visible(const QString& text);

// The Italian reason for an errno value, as a user reads it.
QString ErrorReason(int errnoValue);

}  // namespace calvaro::report

#endif  // CALVARO_REPORT_DISPLAYTEXT_H_
