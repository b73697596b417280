// SPDX-License-Identifier: MIT

#include "report/Report.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "report/Captions.h"
#include "report/DisplayText.h"
#include "report/ModuleStates.h"
#include "report/Presentation.h"

namespace calvaro::report {
namespace {

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

// "Prefix: value": the prefix without the spaces that align values on the
// form, which pasted text has no use for; the value as it is.
QString LineText(const QString& prefix, const QString& value) {
  qsizetype end = prefix.size();
  while (end > 0 && prefix.at(end - 1) == u' ') --end;
  const QString caption = prefix.left(end);
  if (caption.isEmpty()) return value;
  return value.isEmpty() ? caption : caption + u' ' + value;
}

// A line as the form shows it, split into its prefix and its value.
ReportContent::Line Split(const QString& prefix, const QString& text) {
  return text.startsWith(prefix)
             ? ReportContent::Line{prefix, text.mid(prefix.size())}
             : ReportContent::Line{QString(), text};
}

ReportContent FileContent(const records::FileRecord& record) {
  ReportContent content;
  if (record.factsRead) {
    for (int i = 0; i < kFirstVersionText; ++i) {
      content.facts.push_back(Split(FileLinePrefix(i), FileLine(record, i)));
    }
    content.boxes = record.attributes;
  }
  // A file that could not be read has no version texts to tell, not empty
  // ones.
  if (record.scanned && !record.scan.error) {
    for (int i = kFirstVersionText; i < kLines; ++i) {
      content.versions.push_back(Split(FileLinePrefix(i), FileLine(record, i)));
    }
  }
  if (record.sha256) content.sha256 = QString::fromStdString(*record.sha256);
  return content;
}

}  // namespace

QString ReportText(const ReportContent& content) {
  QStringList out;
  for (const ReportContent::Line& line : content.facts) {
    out.append(LineText(line.prefix, line.value));
  }
  if (content.boxes) {
    for (std::size_t i = 0; i < content.boxes->size(); ++i) {
      out.append(((*content.boxes)[i] ? QStringLiteral("[x] ")
                                      : QStringLiteral("[ ] ")) +
                 Text(kAttributeCaptions[i]));
    }
  }
  const QString dependencies = Text(kDependenciesCaption);
  for (int row = 0; row < content.rows; ++row) {
    const auto [text, state] = content.row(row);
    out.append(LineText(
        dependencies,
        state.isEmpty() ? text : text + QStringLiteral(" (") + state + u')'));
  }
  const QString searched = Text(kSearchedCaption);
  for (const QString& folder : content.searched) {
    out.append(LineText(searched, folder));
  }
  for (const ReportContent::Line& line : content.versions) {
    out.append(LineText(line.prefix, line.value));
  }
  if (!content.sha256.isEmpty()) {
    out.append(QString::fromUtf8(kSha256Prefix) + content.sha256);
  } else if (!content.hashNote.isEmpty()) {
    out.append(content.hashNote);
  }
  // How the command ended, last.
  if (!content.outcome.isEmpty()) out.append(content.outcome);
  out.removeAll(QString());
  if (out.isEmpty()) return QString();
  // Every fact on its one line: a newline in a name shows as the window
  // shows it instead of splitting the line.
  for (QString& line : out) line = Visible(line);
  return out.join(u'\n') + u'\n';
}

ReportContent ReportContentOf(const records::FileRecord& record) {
  ReportContent content = FileContent(record);
  content.searched = FileSearchedFolders(record);
  content.outcome = FileOutcome(record);
  // A followed record's modules as their tree: each row indented by its
  // depth, two spaces a level.
  if (record.scanned && record.followed) {
    auto rows = std::make_shared<std::vector<records::TreeRow>>(
        records::ModuleTree(record));
    const auto names = static_cast<int>(rows->size());
    const QString message = FileListMessage(record);
    content.rows = names + (message.isEmpty() ? 0 : 1);
    content.row = [&record, rows, names, message](int row) {
      if (row == names) return std::pair(message, QString());
      const records::TreeRow& at = (*rows)[static_cast<std::size_t>(row)];
      return std::pair(QString(at.depth * 2, u' ') +
                           FromName(ListItem(record.modules, at.slot)),
                       TreeRowWords(record, at));
    };
    return content;
  }
  // A search stopped midway keeps the names found, not all yet searched.
  if (record.scanEnded) {
    const auto names =
        static_cast<int>(std::max<ListIndex>(UpperBound(record.modules), 0));
    const QString message = FileListMessage(record);
    content.rows = names + (message.isEmpty() ? 0 : 1);
    content.row = [&record, names, message](int row) {
      if (row == names) return std::pair(message, QString());
      const ListIndex slot = ListIndex{row} + 1;
      return std::pair(FromName(ListItem(record.modules, slot)),
                       ModuleWords(record, slot));
    };
  }
  return content;
}

ReportContent ReportContentOf(const records::FolderRecord& record) {
  ReportContent content;
  for (int i = 0; i < kLines; ++i) {
    const QString prefix = FolderLinePrefix(i);
    const QString text = FolderLine(record, i);
    // A line not reached shows its prefix alone; the others are empty.
    if (text.isEmpty() || text == prefix) continue;
    content.facts.push_back(Split(prefix, text));
  }
  // The unreadable entries the lines' tooltips name, the tree's walk's
  // where it ended (it meets all the folder's own level has), each on a
  // line of its own after the counts.
  QString detail = FolderLineDetail(record, 2);
  if (detail.isEmpty()) detail = FolderLineDetail(record, 1);
  QStringList named = detail.split(u'\n', Qt::SkipEmptyParts);
  if (!named.isEmpty()) {
    const QString heading = named.takeFirst();
    for (const QString& entry : named) {
      // The paths, each absolute, then how many more there are.
      content.facts.push_back(entry.startsWith(u'/')
                                  ? ReportContent::Line{heading + u' ', entry}
                                  : ReportContent::Line{QString(), entry});
    }
  }
  if (record.stagesDone >= 3) content.boxes = record.attributes;
  content.outcome = FolderOutcome(record);
  return content;
}

}  // namespace calvaro::report
