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
  // The length is tested first, so back() is never asked of an empty view and the one-character
  // root stays whole. One separator goes at most: "/opt/lib/" becomes "/opt/lib".
  if (folder.size() > 1 && folder.back() == kNativeSeparator) {
    folder.remove_suffix(1);
  }
  return Visible(FromName(folder));
}

}  // namespace

// The switch has no default: kNotSearched breaks out to the last return, which also serves a value
// outside the enumerators. status.folder() is an index whose list depends on the state: the tree's
// system folders for kSystemFolder, the resolution's search folders for kSearchFolder.
QString StateText(const ModuleStatus& status, const Resolution& resolution) {
  const WindowsTree& tree = resolution.tree;
  switch (status.state) {
    case ModuleState::kOwnFolder:
      return QCoreApplication::translate("Calvaro", "nella cartella del file");
    case ModuleState::kSystemFolder:
      // An index past the end of the list still gives a true phrase, just without the folder's
      // name.
      if (status.folder() < tree.systemFolders.size()) {
        return QCoreApplication::translate("Calvaro", "di sistema: ") +
               FolderText(tree.systemFolders[status.folder()]);
      }
      return QCoreApplication::translate("Calvaro", "di sistema");
    case ModuleState::kApiSet:
      return QCoreApplication::translate("Calvaro", "insieme di API virtuale");
    case ModuleState::kMissing:
      return QCoreApplication::translate("Calvaro", "mancante");
    case ModuleState::kSearchFolder:
      // The same index as for kSystemFolder, but into another list, so the bound must be that of
      // searchFolders.
      if (status.folder() < resolution.searchFolders.size()) {
        return QCoreApplication::translate("Calvaro",
                                           "in una cartella di ricerca: ") +
               FolderText(resolution.searchFolders[status.folder()]);
      }
      return QCoreApplication::translate("Calvaro",
                                         "in una cartella di ricerca");
    case ModuleState::kWrongMachine:
      return QCoreApplication::translate("Calvaro",
                                         "per un'altra architettura");
    case ModuleState::kMissingFunctions:
      return QCoreApplication::translate("Calvaro", "mancano funzioni");
    case ModuleState::kPrefixOnly:
      return QCoreApplication::translate(
          "Calvaro", "nel prefisso Wine, non in Windows: da distribuire");
    case ModuleState::kWindowsOnly:
      return QCoreApplication::translate("Calvaro",
                                         "in Windows, non in questo prefisso");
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
  // Zero and one have sentences of their own, so the number formatted below is normally two or
  // more.
  if (missing == 0)
    return QCoreApplication::translate("Calvaro", "Nessun modulo mancante");
  if (missing == 1)
    return QCoreApplication::translate("Calvaro", "1 modulo mancante");
  return SizeText(missing) +
         QCoreApplication::translate("Calvaro", " moduli mancanti");
}

// The value is put in after translation, so the catalogue's key stays constant. With a single
// arg() call, a "%1" inside the value itself is left as it stands.
QString BadWinePrefixText(std::string_view value) {
  return QCoreApplication::translate("Calvaro",
                                     "WINEPREFIX=%1 non è un prefisso Wine")
      .arg(Visible(FromName(value)));
}

// Unlike MissingText this has no wording for zero, which would take the plural; FileOutcome calls
// it for counts above zero. WindowsOnlyText and TextOnlyMissingText work the same way.
QString PrefixOnlyText(std::int64_t count) {
  if (count == 1) {
    return QCoreApplication::translate("Calvaro",
                                       "1 modulo solo nel prefisso Wine");
  }
  return SizeText(count) + QCoreApplication::translate(
                               "Calvaro", " moduli solo nel prefisso Wine");
}

QString WindowsOnlyText(std::int64_t count) {
  if (count == 1) {
    return QCoreApplication::translate(
        "Calvaro", "1 modulo di Windows non in questo prefisso");
  }
  return SizeText(count) +
         QCoreApplication::translate(
             "Calvaro", " moduli di Windows non in questo prefisso");
}

// The switch picks only the untranslated key, and one translate call at the end looks it up. Since
// that call sees a variable, each literal needs its QT_TRANSLATE_NOOP mark, or the extraction of
// texts for the catalogue would miss it.
QString NotAFileText(const NotAFile& entry) {
  using Type = platform::EntryStatus::Type;
  const char* text = nullptr;
  switch (entry.type) {
    case Type::kFifo:
      text = QT_TRANSLATE_NOOP("Calvaro", "%1 è una FIFO, non un modulo");
      break;
    case Type::kDevice:
      text = QT_TRANSLATE_NOOP("Calvaro", "%1 è un dispositivo, non un modulo");
      break;
    case Type::kSocket:
      text = QT_TRANSLATE_NOOP("Calvaro", "%1 è un socket, non un modulo");
      break;
    case Type::kDirectory:
      text = QT_TRANSLATE_NOOP("Calvaro", "%1 è una cartella, non un modulo");
      break;
    case Type::kRegularFile:
    case Type::kOther:
      text =
          QT_TRANSLATE_NOOP("Calvaro", "%1 è un file speciale, non un modulo");
      break;
  }
  return QCoreApplication::translate("Calvaro", text)
      .arg(Visible(FromName(entry.path)));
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
    // Leaves the switch for the last return, so a need outside the enumerators would read as text
    // only too.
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
    // A machine without a name here still shows what PeMachineName makes of it, after a translated
    // word; the four names above are the same in both languages.
    default:
      machine = QCoreApplication::translate("Calvaro", "macchina ") +
                QString::fromStdString(PeMachineName(pe.machine));
      break;
  }
  return machine +
         (pe.dll ? QCoreApplication::translate("Calvaro", ", libreria")
                 : QCoreApplication::translate("Calvaro", ", programma"));
}

// missing.count is the full number, while missing.names may hold fewer, and at most
// kFunctionsInWords of those are shown. The sentence therefore takes its number from count and
// never from the length of the list.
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
  // Appended after arg() has run, so a "%1" in a function's name cannot be taken for the place of
  // the count.
  text += named.join(QStringLiteral(", "));
  // Compared with the names shown, so the ellipsis covers both ways of falling short: with a count
  // of 7 and seven names, five are shown and it follows; with a count of 3 and two names, it
  // follows as well.
  if (missing.count > static_cast<std::size_t>(named.size())) {
    text += QStringLiteral(", \u2026");
  }
  return text;
}

// Builds the text in a fixed order: state, known-DLL note, need, then the entry passed over.
// TreeRowWords and NoFileText both build on it, so a change here shows in the tree's rows and in
// that message too.
QString ModuleWords(const records::FileRecord& record, ListIndex slot) {
  const auto missing = record.missingFunctions.find(slot);
  const ModuleStatus status = records::StatusOf(record, slot);
  // An entry in missingFunctions wins over the state's own words, because it can name the
  // functions; StateText's general phrase for kMissingFunctions is left for a slot without an
  // entry.
  QString state = missing != record.missingFunctions.end()
                      ? MissingFunctionsText(missing->second)
                      : StateText(status, record.resolution);
  // Both tests matter: a known DLL that is missing, or was found in another place, must not be
  // said to load from the system folder.
  if (status.knownDll && status.state == ModuleState::kSystemFolder) {
    state += QCoreApplication::translate(
        "Calvaro", ", caricato sempre dalla cartella di sistema");
  }
  // A file without tables needs every name alike: the kind says nothing.
  if (record.pe) {
    state += QStringLiteral(", ") + NeedText(records::NeedOf(record, slot));
  }
  // A null pointer means there is nothing to add. The semicolon sets this whole sentence apart
  // from the comma-joined words before it, as in "mancante, importato; PATH è una FIFO, non un
  // modulo".
  if (const NotAFile* passed = records::NotAFileOf(record, slot)) {
    state += QStringLiteral("; ") + NotAFileText(*passed);
  }
  return state;
}

QString TreeRowWords(const records::FileRecord& record,
                     const records::TreeRow& row) {
  // Returns before lacksBelow is looked at, so a repeated row never carries that warning.
  if (row.repeated)
    return QCoreApplication::translate("Calvaro", kRepeatedWords);
  QString words = ModuleWords(record, row.slot);
  if (row.lacksBelow) {
    words += QStringLiteral("; ") +
             QCoreApplication::translate("Calvaro", kLacksBelowWords);
  }
  return words;
}

// Climbs from row i through the parent indices, leaving out the row's own name. If row 2 has
// parent 1, row 1 has parent 0 and row 0 has parent -1, the names are those of row 1, row 0 and
// then the file.
QString ChainText(const records::FileRecord& record,
                  const std::vector<records::TreeRow>& rows, std::size_t i) {
  QStringList names;
  // An i past the end starts at -1 and skips the loop, leaving the file alone. Parents are not
  // checked against the size: each must be negative or a valid index, and the chain must reach a
  // negative one for the loop to end.
  for (std::ptrdiff_t up = i < rows.size() ? rows[i].parent : -1; up >= 0;
       up = rows[static_cast<std::size_t>(up)].parent) {
    const ListIndex slot = rows[static_cast<std::size_t>(up)].slot;
    names.append(
        Visible(FromName(GetFileName(ListItem(record.modules, slot), false))));
  }
  // Added whatever the loop found, so the list is never empty: a row with no parent is required by
  // the file itself.
  names.append(Visible(FromName(record.name)));
  return QCoreApplication::translate("Calvaro", "richiesto da ") +
         names.join(QStringLiteral(" \u2190 "));
}

QString NoFileText(const records::FileRecord& record, ListIndex slot) {
  return QCoreApplication::translate("Calvaro", "Nessun file da aprire per ") +
         Visible(FromName(ListItem(record.modules, slot))) +
         QStringLiteral(": ") + ModuleWords(record, slot);
}

QString SessionSearchFolders(const std::vector<std::string>& folders) {
  // Without this, an empty session would show the heading with nothing under it.
  if (folders.empty()) return QString();
  QStringList lines{
      QCoreApplication::translate("Calvaro", "Cartelle di ricerca:")};
  for (const std::string& folder : folders) lines.append(FolderText(folder));
  return lines.join(u'\n');
}

QStringList SearchedFolderList(std::string_view fileFolder,
                               const Resolution& resolution) {
  QStringList lines;
  // An empty folder is shown as ".", so the first line is never blank. Folders are listed as they
  // come, so one present in two lists appears twice.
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
  // Takes its rows from SearchedFolderList, so the text and the plain list cannot differ in
  // folders or order.
  lines.append(SearchedFolderList(fileFolder, resolution));
  return lines.join(u'\n');
}

}  // namespace calvaro::report
