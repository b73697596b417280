// SPDX-License-Identifier: MIT

#include "window/Report.h"

#include <QCheckBox>
#include <QLabel>
#include <QStringList>

#include "window/Form.h"
#include "window/InfoLine.h"
#include "window/NameListModel.h"

namespace calvaro::window {

QString ReportText(const Form& form, const NameListModel& list) {
  QStringList out;
  for (int i = 0; i < kFirstVersionLine; ++i) {
    out.append(form.lines[static_cast<std::size_t>(i)]->FullText());
  }
  out.append(form.attributesCaption->text());
  for (const QCheckBox* box : form.attributes) {
    out.append(
        (box->isChecked() ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) +
        box->text());
  }
  out.append(form.dependenciesCaption->text());
  for (int row = 0; row < list.rowCount(); ++row) {
    const QString state = list.StateText(row);
    out.append(list.TrueText(row) +
               (state.isEmpty()
                    ? QString()
                    : QStringLiteral(" (") + state + QStringLiteral(")")));
  }
  // The folders the modules were looked for in, as the status line's
  // tooltip lists them.
  if (!form.status->toolTip().isEmpty()) out.append(form.status->toolTip());
  out.append(form.versionCaption->text());
  for (int i = kFirstVersionLine; i < kInfoLines; ++i) {
    out.append(form.lines[static_cast<std::size_t>(i)]->FullText());
  }
  // How the command ended, last.
  if (!form.status->text().isEmpty()) out.append(form.status->text());
  return out.join(u'\n') + u'\n';
}

}  // namespace calvaro::window
