// SPDX-License-Identifier: MIT

#include "report/ModuleStates.h"

#include <QStringList>
#include <string>

#include "report/DisplayText.h"
#include "report/SizeText.h"

namespace calvaro::report {
namespace {

// A folder as a user names it: without its closing separator, unless it is
// the root.
QString FolderText(std::string_view folder) {
  if (folder.size() > 1 && folder.back() == kNativeSeparator) {
    folder.remove_suffix(1);
  }
  return Visible(FromName(folder));
}

}  // namespace

QString StateText(const ModuleStatus& status, const Resolution& resolution) {
  const WindowsTree& tree = resolution.tree;
  switch (status.state) {
    case ModuleState::kOwnFolder:
      return QStringLiteral("nella cartella del file");
    case ModuleState::kSystemFolder:
      if (status.folder < tree.systemFolders.size()) {
        return QStringLiteral("di sistema: ") +
               FolderText(tree.systemFolders[status.folder]);
      }
      return QStringLiteral("di sistema");
    case ModuleState::kApiSet:
      return QStringLiteral("insieme di API virtuale");
    case ModuleState::kMissing:
      return QStringLiteral("mancante");
    case ModuleState::kSearchFolder:
      if (status.folder < resolution.searchFolders.size()) {
        return QStringLiteral("in una cartella di ricerca: ") +
               FolderText(resolution.searchFolders[status.folder]);
      }
      return QStringLiteral("in una cartella di ricerca");
    case ModuleState::kWrongMachine:
      return QStringLiteral("per un'altra architettura");
    case ModuleState::kMissingFunctions:
      return QStringLiteral("mancano funzioni");
    case ModuleState::kPrefixOnly:
      return QStringLiteral(
          "nel prefisso Wine, non in Windows: da distribuire");
    case ModuleState::kWindowsOnly:
      return QStringLiteral("in Windows, non in questo prefisso");
    case ModuleState::kNotSearched:
      break;
  }
  return QStringLiteral("non cercato");
}

QString TreeText(const WindowsTree& tree) {
  switch (tree.kind) {
    case WindowsTreeKind::kWinePrefix:
    case WindowsTreeKind::kUserPrefix:
      return QStringLiteral("prefisso Wine ") + FolderText(tree.root);
    case WindowsTreeKind::kInstallation:
      return QStringLiteral("installazione Windows ") + FolderText(tree.root);
    case WindowsTreeKind::kNone:
      break;
  }
  return QStringLiteral("nessuna cartella di sistema Windows trovata");
}

QString MissingText(std::int64_t missing) {
  if (missing == 0) return QStringLiteral("Nessun modulo mancante");
  if (missing == 1) return QStringLiteral("1 modulo mancante");
  return SizeText(missing) + QStringLiteral(" moduli mancanti");
}

QString BadWinePrefixText(std::string_view value) {
  return QStringLiteral("WINEPREFIX=") + Visible(FromName(value)) +
         QStringLiteral(" non è un prefisso Wine");
}

QString PrefixOnlyText(std::int64_t count) {
  if (count == 1) return QStringLiteral("1 modulo solo nel prefisso Wine");
  return SizeText(count) + QStringLiteral(" moduli solo nel prefisso Wine");
}

QString WindowsOnlyText(std::int64_t count) {
  if (count == 1) {
    return QStringLiteral("1 modulo di Windows non in questo prefisso");
  }
  return SizeText(count) +
         QStringLiteral(" moduli di Windows non in questo prefisso");
}

QString NotAFileText(const ModuleStatus& status) {
  if (status.notAFile.empty()) return QString();
  using Type = platform::EntryStatus::Type;
  QString what;
  switch (status.notAFileType) {
    case Type::kFifo:
      what = QStringLiteral("una FIFO");
      break;
    case Type::kDevice:
      what = QStringLiteral("un dispositivo");
      break;
    case Type::kSocket:
      what = QStringLiteral("un socket");
      break;
    case Type::kDirectory:
      what = QStringLiteral("una cartella");
      break;
    case Type::kRegularFile:
    case Type::kOther:
      what = QStringLiteral("un file speciale");
      break;
  }
  return Visible(FromName(status.notAFile)) + QStringLiteral(" è ") + what +
         QStringLiteral(", non un modulo");
}

QString TextOnlyMissingText(std::int64_t missing) {
  if (missing == 1) return QStringLiteral("1 nome solo nel testo non trovato");
  return SizeText(missing) + QStringLiteral(" nomi solo nel testo non trovati");
}

QString NeedText(records::Need need) {
  switch (need) {
    case records::Need::kImport:
      return QStringLiteral("importato");
    case records::Need::kDelayImport:
      return QStringLiteral("importato in ritardo");
    case records::Need::kSelf:
      return QStringLiteral("nome del file stesso");
    case records::Need::kText:
      break;
  }
  return QStringLiteral("solo nel testo");
}

QString ProgramText(const PeTables& pe) {
  QString machine;
  switch (pe.machine) {
    case kMachineX64:
      machine = QStringLiteral("x86-64");
      break;
    case kMachineX86:
      machine = QStringLiteral("x86");
      break;
    case kMachineArm64:
      machine = QStringLiteral("ARM64");
      break;
    case kMachineArm:
      machine = QStringLiteral("ARM");
      break;
    default:
      machine = QStringLiteral("macchina ") +
                QString::fromStdString(PeMachineName(pe.machine));
      break;
  }
  return machine + (pe.dll ? QStringLiteral(", libreria")
                           : QStringLiteral(", programma"));
}

QString MissingFunctionsText(
    const records::FileRecord::MissingFunctions& missing) {
  QStringList named;
  for (const std::string& function : missing.names) {
    if (named.size() == kFunctionsInWords) break;
    named.append(Visible(QString::fromUtf8(function)));
  }
  QString text =
      missing.count == 1
          ? QStringLiteral("manca 1 funzione: ")
          : QStringLiteral("mancano %1 funzioni: ")
                .arg(SizeText(static_cast<std::int64_t>(missing.count)));
  text += named.join(QStringLiteral(", "));
  if (missing.count > static_cast<std::size_t>(named.size())) {
    text += QStringLiteral(", \u2026");
  }
  return text;
}

QString ModuleWords(const records::FileRecord& record, ListIndex slot) {
  const auto missing = record.missingFunctions.find(slot);
  const ModuleStatus status = records::StatusOf(record, slot);
  QString state = missing != record.missingFunctions.end()
                      ? MissingFunctionsText(missing->second)
                      : StateText(status, record.resolution);
  if (status.knownDll && status.state == ModuleState::kSystemFolder) {
    state += QStringLiteral(", caricato sempre dalla cartella di sistema");
  }
  // A file without tables needs every name alike: the kind says nothing.
  if (record.pe) {
    state += QStringLiteral(", ") + NeedText(records::NeedOf(record, slot));
  }
  if (!status.notAFile.empty() && !records::HasFile(status.state)) {
    state += QStringLiteral("; ") + NotAFileText(status);
  }
  return state;
}

QString TreeRowWords(const records::FileRecord& record,
                     const records::TreeRow& row) {
  if (row.repeated) return QString::fromUtf8(kRepeatedWords);
  QString words = ModuleWords(record, row.slot);
  if (row.lacksBelow) {
    words += QStringLiteral("; ") + QString::fromUtf8(kLacksBelowWords);
  }
  return words;
}

QString ChainText(const records::FileRecord& record,
                  const std::vector<records::TreeRow>& rows, std::size_t i) {
  QStringList names;
  for (std::ptrdiff_t up = i < rows.size() ? rows[i].parent : -1; up >= 0;
       up = rows[static_cast<std::size_t>(up)].parent) {
    const ListIndex slot = rows[static_cast<std::size_t>(up)].slot;
    names.append(
        Visible(FromName(GetFileName(ListItem(record.modules, slot), false))));
  }
  names.append(Visible(FromName(record.name)));
  return QStringLiteral("richiesto da ") +
         names.join(QStringLiteral(" \u2190 "));
}

QString NoFileText(const records::FileRecord& record, ListIndex slot) {
  return QStringLiteral("Nessun file da aprire per ") +
         Visible(FromName(ListItem(record.modules, slot))) +
         QStringLiteral(": ") + ModuleWords(record, slot);
}

QString SessionSearchFolders(const std::vector<std::string>& folders) {
  if (folders.empty()) return QString();
  QStringList lines{QStringLiteral("Cartelle di ricerca:")};
  for (const std::string& folder : folders) lines.append(FolderText(folder));
  return lines.join(u'\n');
}

QStringList SearchedFolderList(std::string_view fileFolder,
                               const Resolution& resolution) {
  QStringList lines;
  lines.append(
      FolderText(fileFolder.empty() ? std::string_view(".") : fileFolder));
  for (const std::string& folder : resolution.tree.systemFolders) {
    lines.append(FolderText(folder));
  }
  for (const std::string& folder : resolution.searchFolders) {
    lines.append(FolderText(folder));
  }
  return lines;
}

QString SearchedFolders(std::string_view fileFolder,
                        const Resolution& resolution) {
  QStringList lines{QString::fromUtf8(kSearchedCaption)};
  lines.append(SearchedFolderList(fileFolder, resolution));
  return lines.join(u'\n');
}

}  // namespace calvaro::report
