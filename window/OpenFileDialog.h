// The window's one open-file dialog, "Cd", shared by both commands so that it
// remembers the folder of the last choice.
#ifndef CALVARO_WINDOW_OPENFILEDIALOG_H_
#define CALVARO_WINDOW_OPENFILEDIALOG_H_

#include <QFileDialog>
#include <QString>
#include <QStringList>

namespace calvaro::window {

// Turns a filter text in the old platform's syntax, "|"-separated description
// and pattern pairs with patterns separated by ";", into Qt name filters such
// as "Tutti i Files (*)". "*.*" means every file, so it becomes "*".
QStringList NameFiltersFromFormFilter(const QString& formFilter);

// Qt's own (non-native) file dialog, so it behaves alike on every desktop and
// offscreen. Patterns match regardless of letter case.
class OpenFileDialog : public QFileDialog {
 public:
  explicit OpenFileDialog(QWidget* parent = nullptr);

  // Shows the pairs of formFilter and preselects the first.
  void SetFormFilter(const QString& formFilter);
  // Shows the dialog modally: the chosen file's full path, or an empty text
  // when the user chose nothing.
  QString Choose();
};

}  // namespace calvaro::window

#endif  // CALVARO_WINDOW_OPENFILEDIALOG_H_
