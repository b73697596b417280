// SPDX-License-Identifier: MIT

#include "window/Report.h"

#include <QCheckBox>
#include <QLabel>
#include <QStringList>
#include <memory>

#include "window/Captions.h"
#include "window/DisplayText.h"
#include "window/Form.h"
#include "window/InfoLine.h"
#include "window/ModuleStates.h"
#include "window/NameListModel.h"
#include "window/Presentation.h"

namespace calvaro::window {
namespace {

// The captions the form shows beside the facts.
ReportContent WithCaptions() {
  ReportContent content;
  content.attributesCaption = QString::fromUtf8(kAttributesCaption);
  // Box i takes entry i of kAttributeCaptions, and its tick sits at the same index in boxes, so
  // the two must keep one order.
  for (std::size_t i = 0; i < content.boxCaptions.size(); ++i) {
    content.boxCaptions[i] = QString::fromUtf8(kAttributeCaptions[i]);
  }
  content.dependenciesCaption = QString::fromUtf8(kDependenciesCaption);
  content.versionCaption = QString::fromUtf8(kVersionCaption);
  return content;
}

}  // namespace

// Collects the lines in order and joins them at the end. The fixed lines come in two parts: those
// below kFirstVersionText open the report, the rest follow the version caption. Captions are
// written even with nothing under them; searched, sha256 and outcome get a line only when not
// empty.
QString ReportText(const ReportContent& content) {
  QStringList out;
  for (int i = 0; i < kFirstVersionText; ++i) {
    out.append(content.lines[static_cast<std::size_t>(i)]);
  }
  out.append(content.attributesCaption);
  for (std::size_t i = 0; i < content.boxes.size(); ++i) {
    out.append(
        (content.boxes[i] ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) +
        content.boxCaptions[i]);
  }
  out.append(content.dependenciesCaption);
  // row is called only for 0 to rows - 1, so a content without rows may leave it unset. "A.dll"
  // with state "non cercato" gives "A.dll (non cercato)"; an empty state adds no parentheses.
  for (int row = 0; row < content.rows; ++row) {
    const auto [text, state] = content.row(row);
    out.append(text + (state.isEmpty() ? QString()
                                       : QStringLiteral(" (") + state +
                                             QStringLiteral(")")));
  }
  if (!content.searched.isEmpty()) out.append(content.searched);
  out.append(content.versionCaption);
  for (int i = kFirstVersionText; i < kLines; ++i) {
    out.append(content.lines[static_cast<std::size_t>(i)]);
  }
  if (!content.sha256.isEmpty()) {
    out.append(QString::fromUtf8(kSha256Prefix) + content.sha256);
  }
  // How the command ended, last.
  if (!content.outcome.isEmpty()) out.append(content.outcome);
  return out.join(u'\n') + u'\n';
}

ReportContent ReportContentOf(const Form& form, const NameListModel& list) {
  ReportContent content;
  for (std::size_t i = 0; i < content.lines.size(); ++i) {
    content.lines[i] = form.lines[i]->FullText();
  }
  content.attributesCaption = form.attributesCaption->text();
  for (std::size_t i = 0; i < content.boxes.size(); ++i) {
    content.boxes[i] = form.attributes[i]->isChecked();
    content.boxCaptions[i] = form.attributes[i]->text();
  }
  content.dependenciesCaption = form.dependenciesCaption->text();
  content.rows = list.rowCount();
  // Rows are read only when ReportText asks for them, so list must outlive the content. rowCount
  // without a parent counts the top level alone: a tree's deeper rows are not included.
  content.row = [&list](int row) {
    return std::pair(list.TrueText(row), list.StateText(row));
  };
  content.searched = form.status->toolTip();
  content.versionCaption = form.versionCaption->text();
  content.outcome = form.status->text();
  return content;
}

ReportContent ReportContentOf(const records::FileRecord& record) {
  ReportContent content = WithCaptions();
  for (int i = 0; i < kLines; ++i) {
    content.lines[static_cast<std::size_t>(i)] = FileLine(record, i);
  }
  content.boxes = record.attributes;
  if (record.scanned) {
    const auto names =
        static_cast<int>(std::max<ListIndex>(UpperBound(record.modules), 0));
    const QString message = FileListMessage(record);
    content.rows = names + (message.isEmpty() ? 0 : 1);
    // record is held by reference and must outlive the content; names and message are locals, so
    // they are copied. With 3 names and a message, rows is 4: rows 0 to 2 read slots 1 to 3, and
    // row 3 is the message.
    content.row = [&record, names, message](int row) {
      if (row == names) return std::pair(message, QString());
      // The resolution counts from 0 where the slots count from 1. A name past its end gets an
      // empty state.
      const auto i = static_cast<std::size_t>(row);
      return std::pair(
          FromName(ListItem(record.modules, ListIndex{row} + 1)),
          i < record.resolution.modules.size()
              ? StateText(record.resolution.modules[i], record.resolution)
              : QString());
    };
  }
  if (record.sha256) content.sha256 = QString::fromStdString(*record.sha256);
  content.searched = FileSearched(record);
  content.outcome = FileOutcome(record);
  return content;
}

// A folder's content keeps rows at 0 and row unset, so no module lines follow the dependencies
// caption.
ReportContent ReportContentOf(const records::FolderRecord& record) {
  ReportContent content = WithCaptions();
  for (int i = 0; i < kLines; ++i) {
    content.lines[static_cast<std::size_t>(i)] = FolderLine(record, i);
  }
  content.boxes = record.attributes;
  content.outcome = FolderOutcome(record);
  return content;
}

}  // namespace calvaro::window
