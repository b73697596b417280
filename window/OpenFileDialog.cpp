// SPDX-License-Identifier: MIT

#include "window/OpenFileDialog.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QWidget>
#include <memory>

namespace calvaro::window {
namespace {

// Qt's own (non-native) dialog, so it behaves alike on every desktop and
// offscreen. In the folder command a confirmed folder is the choice.
class ChoiceDialog : public QFileDialog {
 public:
  ChoiceDialog(QWidget* parent, bool acceptFolders)
      : QFileDialog(parent), acceptFolders_(acceptFolders) {}

 protected:
  void accept() override {
    const QStringList files = selectedFiles();
    if (acceptFolders_ && files.size() == 1 && QFileInfo(files[0]).isDir()) {
      QDialog::accept();
      return;
    }
    QFileDialog::accept();
  }

 private:
  bool acceptFolders_;
};

// The toolkit's dialog reads and writes its history, last folder and view
// state in the user's QtProject.conf. The program keeps no settings, so that
// file's folder is pointed at a device that holds no folder: nothing is read
// from it or written to it.
void TurnOffDialogSettings() {
  static const bool done = [] {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QStringLiteral("/dev/null"));
    return true;
  }();
  static_cast<void>(done);
}

}  // namespace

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

OpenFileDialog::OpenFileDialog(QWidget* parent)
    : QObject(parent), parent_(parent) {
  setObjectName(QStringLiteral("Cd"));
  TurnOffDialogSettings();
}

void OpenFileDialog::SetFormFilter(const QString& formFilter) {
  nameFilters_ = NameFiltersFromFormFilter(formFilter);
}

QString OpenFileDialog::Choose() {
  auto dialog = std::make_unique<ChoiceDialog>(parent_, acceptFolders_);
  dialog->setObjectName(QStringLiteral("CdDialog"));
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  // The list shows each filter's description alone, as Windows' own open
  // dialog does.
  dialog->setOption(QFileDialog::HideNameFilterDetails);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFilter(dialog->filter() & ~QDir::CaseSensitive);
  dialog->setWindowTitle(title_);
  dialog->setNameFilters(nameFilters_);
  if (!nameFilters_.isEmpty()) dialog->selectNameFilter(nameFilters_.first());
  if (!folder_.isEmpty()) dialog->setDirectory(folder_);
  if (!history_.isEmpty()) dialog->setHistory(history_);

  shown_ = dialog.get();
  const bool accepted = dialog->exec() == QDialog::Accepted;
  shown_ = nullptr;
  // Kept whether or not something was chosen, as one dialog object would;
  // a choice typed as a whole path leaves the dialog showing another folder,
  // so the next dialog opens where the choice lies.
  folder_ = dialog->directory().absolutePath();
  history_ = dialog->history();
  if (!accepted) return QString();
  const QStringList files = dialog->selectedFiles();
  if (files.isEmpty()) return QString();
  QString path = files.first();
  folder_ = QFileInfo(path).absolutePath();
  if (QFileInfo(path).isDir() && !path.endsWith(u'/')) path += u'/';
  return path;
}

}  // namespace calvaro::window
