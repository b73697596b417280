// SPDX-License-Identifier: MIT

// The file command (ApriFile): what it asks the unit and where it writes it.
#include <QString>
#include <array>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/Platform.h"
#include "routines/Calvaro.h"
#include "window/Commands.h"
#include "window/DisplayText.h"
#include "window/FCalvaro.h"
#include "window/ModuleStates.h"
#include "window/NameListModel.h"
#include "window/SizeText.h"

namespace calvaro::window {
namespace {

constexpr const char* kFilePrefixes[kInfoLines] = {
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
static_assert(std::size(kVersionLineSelectors) ==
              kInfoLines - kFirstVersionLine);
const char kNoDependencies[] = "Nessuna dipendenza Trovata in ";
const char kUnreadable[] = "File illeggibile: ";
const char kSearchFailed[] = "ricerca dei moduli interrotta: ";

QString Prefix(int line) { return QString::fromUtf8(kFilePrefixes[line]); }

// " -> target" when the chosen path is itself a symbolic link.
QString LinkNote(const std::string& path) {
  try {
    if (std::optional<std::string> target = platform::LinkTarget(path)) {
      return QStringLiteral(" -> ") + FromName(*target);
    }
  } catch (const std::system_error&) {
    // A link that cannot be read is shown as a plain name.
  }
  return QString();
}

}  // namespace

void FCalvaro::InspectFile(const std::string& file) {
  Run(Command::kFile, [&] {
    std::array<QString, kInfoLines> prefixes;
    for (int line = 0; line < kInfoLines; ++line) {
      prefixes[static_cast<std::size_t>(line)] = Prefix(line);
    }
    BlankAll(prefixes);
    SetLine(0, Prefix(0) + FromName(GetFolder(file)));
    SetLine(1, Prefix(1) + FromName(GetFileName(file, false)) + LinkNote(file));
    SetLine(2, Prefix(2) + FromName(GetExtension(file)));

    QString size;
    try {
      size = SizeText(GetFileSize(file, false)) + QString::fromUtf8(kBytes);
    } catch (const std::system_error&) {
      // Vanished since it was chosen, or a name the platform cannot take.
      size = QString::fromUtf8(kUnknownText);
    }
    SetLine(3, Prefix(3) + size);

    // The path as written: a vanished "*.dll" is unknown, not another file.
    const FileDates dates = GetEntryDates(file);
    SetLine(4, Prefix(4) + QString::fromStdString(dates.Created));
    SetLine(5, Prefix(5) + QString::fromStdString(dates.LastWrite));
    SetLine(6, Prefix(6) + QString::fromStdString(dates.LastAccess));
    SetAttributes(file);

    // One pass over the file gives the modules and all nine version texts.
    NameList deps;
    const FileScan scan = ScanFile(file, deps, kVersionLineSelectors);
    // Between the phases too, a stop asked for is seen at once.
    platform::RunEventPump();
    // Windows' own system folder, which here stands for those of the
    // file's Windows tree.
    Resolution resolution;
    QString searchFailed;
    try {
      ResolveFileModules(file, kSystemFolderText, deps, 1, resolution);
    } catch (const std::system_error& error) {
      // A folder could not be listed; the entries not reached stay bare
      // and not searched.
      searchFailed =
          QString::fromUtf8(kSearchFailed) + ErrorReason(error.code().value());
    }
    platform::RunEventPump();
    QString message;
    if (scan.error) {
      message =
          QString::fromUtf8(kUnreadable) + ErrorReason(scan.error.value());
      outcome_ = message;
    } else {
      if (UpperBound(deps) < 1) {
        message = QString::fromUtf8(kNoDependencies) +
                  FromName(GetFileName(file, false));
      }
      outcome_ = MissingText(CountMissing(resolution.modules)) +
                 QStringLiteral("; ") + TreeText(resolution.tree);
      if (!searchFailed.isEmpty()) {
        outcome_ += QStringLiteral("; ") + searchFailed;
      }
      outcomeDetail_ = SearchedFolders(GetFolder(file), resolution.tree);
    }
    model_->SetNames(std::move(deps), message, std::move(resolution));
    form_.list->scrollToTop();

    for (int line = kFirstVersionLine; line < kInfoLines; ++line) {
      const auto i = static_cast<std::size_t>(line - kFirstVersionLine);
      // A file that could not be read shows no version texts at all.
      const bool known = !scan.error && i < scan.versions.size();
      SetLine(line, Prefix(line) + (known ? QString::fromUtf8(scan.versions[i])
                                          : QString()));
    }
  });
}

}  // namespace calvaro::window
