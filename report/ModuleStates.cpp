// SPDX-License-Identifier: MIT

#include "report/ModuleStates.h"

#include <QCoreApplication>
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
      return QCoreApplication::translate("Calvaro", "nella cartella del file");
    case ModuleState::kSystemFolder:
      if (status.folder < tree.systemFolders.size()) {
        return QCoreApplication::translate("Calvaro", "di sistema: ") +
               FolderText(tree.systemFolders[status.folder]);
      }
      return QCoreApplication::translate("Calvaro", "di sistema");
    case ModuleState::kApiSet:
      return QCoreApplication::translate("Calvaro", "insieme di API virtuale");
    case ModuleState::kMissing:
      return QCoreApplication::translate("Calvaro", "mancante");
    case ModuleState::kSearchFolder:
      if (status.folder < resolution.searchFolders.size()) {
        return QCoreApplication::translate("Calvaro",
                                           "in una cartella di ricerca: ") +
               FolderText(resolution.searchFolders[status.folder]);
      }
      return QCoreApplication::translate("Calvaro",
                                         "in una cartella di ricerca");
    case ModuleState::kWrongMachine:
      return QCoreApplication::translate("Calvaro",
                                         "per un'altra architettura");
    case ModuleState::kMissingFunctions:
      return QCoreApplication::translate("Calvaro", "mancano funzioni");
    case ModuleState::kNotSearched:
      break;
  }
  return QCoreApplication::translate("Calvaro", "non cercato");
}

QString TreeText(const WindowsTree& tree) {
  switch (tree.kind) {
    case WindowsTreeKind::kWinePrefix:
    case WindowsTreeKind::kUserPrefix:
      return QCoreApplication::translate("Calvaro", "prefisso Wine ") +
             FolderText(tree.root);
    case WindowsTreeKind::kInstallation:
      return QCoreApplication::translate("Calvaro", "installazione Windows ") +
             FolderText(tree.root);
    case WindowsTreeKind::kNone:
      break;
  }
  return QCoreApplication::translate(
      "Calvaro", "nessuna cartella di sistema Windows trovata");
}

QString MissingText(std::int64_t missing) {
  if (missing == 0)
    return QCoreApplication::translate("Calvaro", "Nessun modulo mancante");
  if (missing == 1)
    return QCoreApplication::translate("Calvaro", "1 modulo mancante");
  return SizeText(missing) +
         QCoreApplication::translate("Calvaro", " moduli mancanti");
}

QString TextOnlyMissingText(std::int64_t missing) {
  if (missing == 1)
    return QCoreApplication::translate("Calvaro",
                                       "1 nome solo nel testo non trovato");
  return SizeText(missing) + QCoreApplication::translate(
                                 "Calvaro", " nomi solo nel testo non trovati");
}

QString NeedText(records::Need need) {
  switch (need) {
    case records::Need::kImport:
      return QCoreApplication::translate("Calvaro", "importato");
    case records::Need::kDelayImport:
      return QCoreApplication::translate("Calvaro", "importato in ritardo");
    case records::Need::kSelf:
      return QCoreApplication::translate("Calvaro", "nome del file stesso");
    case records::Need::kText:
      break;
  }
  return QCoreApplication::translate("Calvaro", "solo nel testo");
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
      machine = QCoreApplication::translate("Calvaro", "macchina ") +
                QString::fromStdString(PeMachineName(pe.machine));
      break;
  }
  return machine +
         (pe.dll ? QCoreApplication::translate("Calvaro", ", libreria")
                 : QCoreApplication::translate("Calvaro", ", programma"));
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
          ? QCoreApplication::translate("Calvaro", "manca 1 funzione: ")
          : QCoreApplication::translate("Calvaro", "mancano %1 funzioni: ")
                .arg(SizeText(static_cast<std::int64_t>(missing.count)));
  text += named.join(QStringLiteral(", "));
  if (missing.count > static_cast<std::size_t>(named.size())) {
    text += QStringLiteral(", \u2026");
  }
  return text;
}

QString ModuleWords(const records::FileRecord& record, ListIndex slot) {
  const auto missing = record.missingFunctions.find(slot);
  const QString state =
      missing != record.missingFunctions.end()
          ? MissingFunctionsText(missing->second)
          : StateText(records::StatusOf(record, slot), record.resolution);
  // A file without tables needs every name alike: the kind says nothing.
  if (!record.pe) return state;
  return state + QStringLiteral(", ") + NeedText(records::NeedOf(record, slot));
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
  QStringList lines{QCoreApplication::translate("Calvaro", kSearchedCaption)};
  lines.append(SearchedFolderList(fileFolder, resolution));
  return lines.join(u'\n');
}

}  // namespace calvaro::report
