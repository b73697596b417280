#include "window/OpenFileDialog.h"

#include <QDir>

namespace calvaro::window {

QStringList NameFiltersFromFormFilter(const QString& formFilter) {
  const QStringList parts = formFilter.split(u'|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
    for (QString& pattern : patterns) {
      pattern = pattern.trimmed();
      if (pattern == u"*.*") pattern = QStringLiteral("*");
    }
    filters.append(
        QStringLiteral("%1 (%2)").arg(parts[i], patterns.join(u' ')));
  }
  return filters;
}

OpenFileDialog::OpenFileDialog(QWidget* parent) : QFileDialog(parent) {
  setObjectName(QStringLiteral("Cd"));
  setOption(QFileDialog::DontUseNativeDialog);
  // The list shows the form's descriptions alone, as the old dialog did.
  setOption(QFileDialog::HideNameFilterDetails);
  setFileMode(QFileDialog::ExistingFile);
  setAcceptMode(QFileDialog::AcceptOpen);
  setFilter(filter() & ~QDir::CaseSensitive);
}

void OpenFileDialog::SetFormFilter(const QString& formFilter) {
  const QStringList filters = NameFiltersFromFormFilter(formFilter);
  setNameFilters(filters);
  if (!filters.isEmpty()) selectNameFilter(filters.first());
}

QString OpenFileDialog::Choose() {
  if (exec() != QDialog::Accepted) return QString();
  const QStringList files = selectedFiles();
  return files.isEmpty() ? QString() : files.first();
}

}  // namespace calvaro::window
