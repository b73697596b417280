// SPDX-License-Identifier: MIT

// An inspection's record as one line of JSON for scripts: English keys, the
// same under every locale, each key of a kind always present (null where
// unknown), sizes in bytes, dates in RFC 3339 UTC to the nanosecond.
#ifndef CALVARO_REPORT_JSONRECORD_H_
#define CALVARO_REPORT_JSONRECORD_H_

#include <QByteArray>

#include "records/Records.h"

namespace calvaro::report {

// Raised when a key changes its meaning or type; additions keep it.
inline constexpr int kJsonFormat = 1;

// The record as one compact JSON object and a newline.
QByteArray JsonLine(const records::FileRecord& record);
QByteArray JsonLine(const records::FolderRecord& record);

}  // namespace calvaro::report

#endif  // CALVARO_REPORT_JSONRECORD_H_
