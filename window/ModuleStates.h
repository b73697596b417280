// SPDX-License-Identifier: MIT

// How the window tells where each module was found: the state in words, its
// icon, the summary of what is missing and the folders searched.
#ifndef CALVARO_WINDOW_MODULESTATES_H_
#define CALVARO_WINDOW_MODULESTATES_H_

#include <QIcon>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <span>
#include <string_view>

#include "routines/Calvaro.h"

namespace calvaro::window {

// "nella cartella del file", "di sistema: <folder>", "insieme di API
// virtuale", "mancante", "in una cartella di ricerca: <folder>", or "non
// cercato".
QString StateText(const ModuleStatus& status, const Resolution& resolution);
// The icon of a state from the desktop's theme, else from the style.
QIcon StateIcon(ModuleState state);

// "prefisso Wine <path>", "installazione Windows <path>" or "nessuna
// cartella di sistema Windows trovata".
QString TreeText(const WindowsTree& tree);
// "Nessun modulo mancante", "1 modulo mancante" or "N moduli mancanti".
QString MissingText(std::int64_t missing);
std::int64_t CountMissing(std::span<const ModuleStatus> modules);
// The folders searched, the file's own first.
QStringList SearchedFolderList(std::string_view fileFolder,
                               const Resolution& resolution);
// The same, one a line under the heading kSearchedCaption.
QString SearchedFolders(std::string_view fileFolder,
                        const Resolution& resolution);
inline constexpr char kSearchedCaption[] = "Cartelle cercate:";

}  // namespace calvaro::window

#endif  // CALVARO_WINDOW_MODULESTATES_H_
