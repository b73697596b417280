// SPDX-License-Identifier: MIT

#include "report/SizeText.h"

#include <QCoreApplication>

namespace calvaro::report {

// Grouped by hand rather than by QLocale::toString: the C locale omits the
// separator and some locales group by two, while the line always shows
// groups of three with the user's separator.
QString SizeText(std::int64_t bytes, const QLocale& locale) {
  QString digits = QString::number(bytes);
  const qsizetype firstDigit = bytes < 0 ? 1 : 0;
  const QString separator = locale.groupSeparator();
  for (qsizetype at = digits.size() - 3; at > firstDigit; at -= 3) {
    digits.insert(at, separator);
  }
  return digits;
}

QString DataSizeText(std::int64_t bytes, const QLocale& locale) {
  // Under a kibibyte, the word the size line uses.
  if (bytes > -1024 && bytes < 1024) {
    return QString::number(bytes) +
           QCoreApplication::translate("Calvaro", " Bytes");
  }
  return locale.formattedDataSize(bytes, 1, QLocale::DataSizeIecFormat);
}

}  // namespace calvaro::report
