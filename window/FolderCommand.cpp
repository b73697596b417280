// SPDX-License-Identifier: MIT

// The folder command (ApriFilePerCartella): what it asks the unit and where
// it writes it.
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

#include "platform/Platform.h"
#include "routines/Calvaro.h"
#include "window/Commands.h"
#include "window/DisplayText.h"
#include "window/FCalvaro.h"
#include "window/NameListModel.h"
#include "window/SizeText.h"

namespace calvaro::window {
namespace {

const char kFolderPathPrefix[] = "Percorso della cartella: ";
const char kFolderOwnPrefix[] = "Dimensione della cartella: ";
const char kFolderTreePrefix[] = "Dimensione (recureseFolder): ";
const char kUnreadableFolder[] = "Cartella illeggibile: ";

}  // namespace

QString PartialNote(std::int64_t skipped) {
  return skipped == 1 ? QStringLiteral(" (parziale: 1 elemento illeggibile)")
                      : QStringLiteral(" (parziale: %1 elementi illeggibili)")
                            .arg(skipped);
}

void FCalvaro::InspectFolder(const std::string& path) {
  Run(Command::kFolder, [&] {
    // Lines 3 to 15 stay empty.
    BlankAll({QString::fromUtf8(kFolderPathPrefix),
              QString::fromUtf8(kFolderOwnPrefix),
              QString::fromUtf8(kFolderTreePrefix)});
    const std::string folder = GetFolder(path);
    SetLine(0, QString::fromUtf8(kFolderPathPrefix) + FromName(folder));

    // Opened once: both totals describe this folder, even if its path is
    // swapped for another between the two walks.
    std::optional<platform::Folder> open;
    try {
      // A bare name has no folder part: it lies in the working folder.
      open.emplace(platform::Folder::Open(folder.empty() ? "./" : folder));
    } catch (const std::system_error& error) {
      outcome_ = QString::fromUtf8(kUnreadableFolder) +
                 ErrorReason(error.code().value());
    }
    auto total = [&](bool includeSubfolders) {
      if (!open) return QString::fromUtf8(kUnknownText);
      std::int64_t skipped = 0;
      std::int64_t bytes = 0;
      try {
        bytes =
            GetFolderSize(*open, folder, includeSubfolders, false, &skipped);
      } catch (const std::system_error& error) {
        outcome_ = QString::fromUtf8(kUnreadableFolder) +
                   ErrorReason(error.code().value());
        return QString::fromUtf8(kUnknownText);
      }
      QString text = SizeText(bytes) + QString::fromUtf8(kBytes);
      if (skipped > 0) text += PartialNote(skipped);
      return text;
    };
    SetLine(1, QString::fromUtf8(kFolderOwnPrefix) + total(false));
    SetLine(2, QString::fromUtf8(kFolderTreePrefix) + total(true));
    SetAttributes(folder);
  });
}

}  // namespace calvaro::window
