// SPDX-License-Identifier: MIT

// How a module's place reads: the state in words, the summary of what is
// missing and the folders searched.
#ifndef CALVARO_REPORT_MODULESTATES_H_
#define CALVARO_REPORT_MODULESTATES_H_

#include <QString>
#include <QStringList>
#include <cstdint>
#include <span>
#include <string_view>

#include "routines/Calvaro.h"

namespace calvaro::report {

// "nella cartella del file", "di sistema: <folder>", "insieme di API
// virtuale", "mancante", "in una cartella di ricerca: <folder>", or "non
// cercato".
QString StateText(const ModuleStatus& status, const Resolution& resolution);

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

}  // namespace calvaro::report

#endif  // CALVARO_REPORT_MODULESTATES_H_
