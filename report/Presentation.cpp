// SPDX-License-Identifier: MIT

#include "report/Presentation.h"

#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "report/DisplayText.h"
#include "report/ModuleStates.h"
#include "report/SizeText.h"

namespace calvaro::report {
namespace {

constexpr const char* kFilePrefixes[kLines] = {
    "Percorso del file:    ",
    "Nome del file:        ",
    "Estensione del file:    ",
    "Dimensione del file:    ",
    "Data di creazione:           ",
    "Data di ultima modifica:   ",
    "Data di ultimo accesso:  ",
    "Nome Prodotto:   ",
    "Descrizione:     ",
    "Copyright:       ",
    "Commenti:       ",
    "Nome File Interno:   ",
    "Nome File Originale: ",
    "Versione del File:   ",
    "Versione del Prodotto: ",
    "Nome Società:        ",
};
const char kNoDependencies[] = "Nessuna dipendenza Trovata in ";
const char kUnreadable[] = "File illeggibile: ";
const char kSearchFailed[] = "ricerca dei moduli interrotta: ";
const char kNo32BitPart[] = "il prefisso non ha la parte a 32 bit";
const char kChangedWhileRead[] =
    "File modificato durante la lettura: i risultati possono essere "
    "incoerenti";

// The counts pair with the totals above them: the folder's own level, then
// its whole tree, under the tree total's own caption.
constexpr const char* kFolderPrefixes[kFolderLines] = {
    "Percorso della cartella: ",          "Dimensione della cartella: ",
    "Dimensione (recureseFolder): ",      "File e cartelle: ",
    "File e cartelle (recureseFolder): ",
};
const char kUnreadableEntries[] = "Elementi illeggibili:";
const char kUnreadableFolder[] = "Cartella illeggibile: ";
const char kReadWhole[] = "Lettura completata";

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

QString FileValue(const records::FileRecord& record, int line) {
  switch (line) {
    case 0:
      return FromName(record.folder);
    case 1:
      // " -> target" when the chosen path is itself a symbolic link.
      return FromName(record.name) +
             (record.linkTarget
                  ? QStringLiteral(" -> ") + FromName(*record.linkTarget)
                  : QString());
    case 2:
      return FromName(record.extension);
    case 3:
      return record.size ? SizeText(*record.size) + Text(kBytes)
                         : QString::fromUtf8(kUnknownText);
    case 4:
      return QString::fromStdString(record.dates.Created);
    case 5:
      return QString::fromStdString(record.dates.LastWrite);
    case 6:
      return QString::fromStdString(record.dates.LastAccess);
    default:
      break;
  }
  const auto i = static_cast<std::size_t>(line - kFirstVersionText);
  // A file that could not be read shows no version texts at all.
  if (record.scan.error || i >= record.scan.versions.size()) return QString();
  return QString::fromUtf8(record.scan.versions[i]);
}

// The modules found that following could not scan: what they need is not
// listed.
QString Unexamined(std::int64_t modules) {
  return modules == 1
             ? QStringLiteral("1 modulo non esaminato")
             : SizeText(modules) + QStringLiteral(" moduli non esaminati");
}

QString Total(const std::optional<std::int64_t>& size, std::int64_t skipped) {
  if (!size) return QString::fromUtf8(kUnknownText);
  QString text = SizeText(*size) + Text(kBytes);
  if (skipped > 0) text += PartialNote(skipped);
  return text;
}

// "N file, M cartelle", digits grouped as the sizes are; "0" for none. A
// partial walk's note stands beside its total, on the line above: beside
// the counts too it would make the line wrap at the form's width, and the
// lines below could no longer make room for both.
QString Counts(const std::optional<std::int64_t>& size,
               const FolderCounts& counts) {
  if (!size) return QString::fromUtf8(kUnknownText);
  QString text = SizeText(counts.files) + QStringLiteral(" file, ") +
                 SizeText(counts.folders) +
                 (counts.folders == 1 ? QStringLiteral(" cartella")
                                      : QStringLiteral(" cartelle"));
  return text;
}

// Whether line shows the tree's walk (else the folder's own), and whether
// that walk has ended.
bool TreeLine(int line) { return line == 2 || line == 4; }
bool Reached(const records::FolderRecord& record, int line) {
  return record.stagesDone >= (TreeLine(line) ? 2 : 1);
}

}  // namespace

QString FileLinePrefix(int line) {
  return line >= 0 && line < kLines
             ? Text(kFilePrefixes[static_cast<std::size_t>(line)])
             : QString();
}

QString FileLine(const records::FileRecord& record, int line) {
  const bool reached =
      line < kFirstVersionText ? record.factsRead : record.scanned;
  return reached ? FileLinePrefix(line) + FileValue(record, line)
                 : FileLinePrefix(line);
}

QString FileListMessage(const records::FileRecord& record) {
  if (record.scan.error) {
    return Text(kUnreadable) + ErrorReason(record.scan.error.value());
  }
  if (UpperBound(record.modules) < 1) {
    return Text(kNoDependencies) + FromName(record.name);
  }
  return QString();
}

QString FileOutcome(const records::FileRecord& record) {
  if (record.stopped) return Text(kStopped);
  if (record.scan.error) {
    return Text(kUnreadable) + ErrorReason(record.scan.error.value());
  }
  if (!record.scanned) return QString();
  if (record.scan.changed) return Text(kChangedWhileRead);
  const records::Missing missing = records::CountMissing(record);
  QStringList parts;
  if (record.pe) parts.append(ProgramText(*record.pe));
  // A search that stopped never reached some modules: none missing among
  // the others says nothing of them.
  if (!record.searchError || missing.needed > 0) {
    parts.append(MissingText(missing.needed));
  }
  if (missing.textOnly > 0) parts.append(TextOnlyMissingText(missing.textOnly));
  if (missing.prefixOnly > 0) parts.append(PrefixOnlyText(missing.prefixOnly));
  if (missing.windowsOnly > 0) {
    parts.append(WindowsOnlyText(missing.windowsOnly));
  }
  parts.append(TreeText(record.resolution.tree));
  if (const auto& bad = record.resolution.tree.badWinePrefix) {
    parts.append(BadWinePrefixText(*bad));
  }
  // Windows runs a 32-bit program in a 64-bit tree on SysWOW64's modules
  // alone; a prefix without them cannot start it at all.
  if (record.pe && record.pe->machine == kMachineX86 &&
      record.resolution.tree.wow64 == false) {
    parts.append(Text(kNo32BitPart));
  }
  if (record.searchError) {
    // The folder that failed, where one did: the program is not at fault.
    const auto& failure = record.resolution.failure;
    std::string_view folder = failure ? failure->folder : std::string_view();
    if (folder.size() > 1 && folder.back() == kNativeSeparator) {
      folder.remove_suffix(1);
    }
    parts.append(Text(kSearchFailed) +
                 (failure ? Visible(FromName(folder)) + QStringLiteral(": ")
                          : QString()) +
                 ErrorReason(record.searchError.value()));
  }
  if (!record.unfollowed.empty()) {
    parts.append(Unexamined(std::ssize(record.unfollowed)));
  }
  return parts.join(QStringLiteral("; "));
}

bool FileResolved(const records::FileRecord& record) {
  return record.scanned && !record.stopped && !record.scan.error;
}

QString FileSearched(const records::FileRecord& record) {
  if (!FileResolved(record)) return QString();
  return SearchedFolders(record.folder, record.resolution);
}

QStringList FileSearchedFolders(const records::FileRecord& record) {
  if (!FileResolved(record)) return {};
  return SearchedFolderList(record.folder, record.resolution);
}

QString FolderLinePrefix(int line) {
  return line >= 0 && line < kFolderLines
             ? Text(kFolderPrefixes[static_cast<std::size_t>(line)])
             : QString();
}

QString FolderLine(const records::FolderRecord& record, int line) {
  switch (line) {
    case 0:
      return FolderLinePrefix(0) + FromName(record.folder);
    case 1:
      return record.stagesDone >= 1
                 ? FolderLinePrefix(1) +
                       Total(record.ownSize, record.ownSkipped)
                 : FolderLinePrefix(1);
    case 2:
      return record.stagesDone >= 2
                 ? FolderLinePrefix(2) +
                       Total(record.treeSize, record.treeSkipped)
                 : FolderLinePrefix(2);
    case 3:
      return record.stagesDone >= 1
                 ? FolderLinePrefix(3) +
                       Counts(record.ownSize, record.ownCounts)
                 : FolderLinePrefix(3);
    case 4:
      return record.stagesDone >= 2
                 ? FolderLinePrefix(4) +
                       Counts(record.treeSize, record.treeCounts)
                 : FolderLinePrefix(4);
    default:
      return QString();
  }
}

QString FolderLineDetail(const records::FolderRecord& record, int line) {
  if (line < 1 || line >= kFolderLines || !Reached(record, line)) {
    return QString();
  }
  const bool tree = TreeLine(line);
  const std::int64_t skipped = tree ? record.treeSkipped : record.ownSkipped;
  const std::optional<std::int64_t>& size =
      tree ? record.treeSize : record.ownSize;
  if (!size || skipped <= 0) return QString();
  const std::vector<std::string>& paths =
      tree ? record.treeCounts.unreadable : record.ownCounts.unreadable;
  QStringList rows{Text(kUnreadableEntries)};
  for (const std::string& path : paths) rows.append(Visible(FromName(path)));
  const auto more = skipped - static_cast<std::int64_t>(paths.size());
  if (more == 1) rows.append(QStringLiteral("e un altro"));
  if (more > 1) rows.append(QStringLiteral("e altri %1").arg(more));
  return rows.join(u'\n');
}

QString FolderOutcome(const records::FolderRecord& record) {
  if (record.stopped) return Text(kStopped);
  if (record.error) {
    return Text(kUnreadableFolder) + ErrorReason(record.error.value());
  }
  // The tree's walk meets every entry the folder's own level has.
  const std::int64_t skipped = std::max(record.ownSkipped, record.treeSkipped);
  if (skipped > 0) return PartialOutcome(skipped);
  return record.stagesDone >= 3 ? Text(kReadWhole) : QString();
}

QString PartialNote(std::int64_t skipped) {
  return skipped == 1 ? QStringLiteral(" (parziale: 1 elemento illeggibile)")
                      : QStringLiteral(" (parziale: %1 elementi illeggibili)")
                            .arg(skipped);
}

QString PartialOutcome(std::int64_t skipped) {
  return skipped == 1
             ? QStringLiteral("Parziale: 1 elemento illeggibile")
             : QStringLiteral("Parziale: %1 elementi illeggibili").arg(skipped);
}

}  // namespace calvaro::report
