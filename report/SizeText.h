// SPDX-License-Identifier: MIT

// Byte counts as the window shows them.
#ifndef CALVARO_REPORT_SIZETEXT_H_
#define CALVARO_REPORT_SIZETEXT_H_

#include <QLocale>
#include <QString>
#include <cstdint>

namespace calvaro::report {

// Decimal digits in groups of three, joined by the locale's group separator:
// "0" for none, "1,234,567" where the separator is a comma.
QString SizeText(std::int64_t bytes, const QLocale& locale = QLocale());
// A byte count for reading at a glance: one decimal, in the binary unit
// that fits it ("1,2 GiB" where the decimal separator is a comma); under
// 1 KiB, "N Bytes".
QString DataSizeText(std::int64_t bytes, const QLocale& locale = QLocale());

}  // namespace calvaro::report

#endif  // CALVARO_REPORT_SIZETEXT_H_
