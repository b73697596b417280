// SPDX-License-Identifier: MIT

// How a module's place reads: the state in words, the summary of what is
// missing and the folders searched.
#ifndef CALVARO_REPORT_MODULESTATES_H_
#define CALVARO_REPORT_MODULESTATES_H_

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/Records.h"
#include "routines/Calvaro.h"

namespace calvaro::report {

// "nella cartella del file", "di sistema: <folder>", "insieme di API
// virtuale", "mancante", "in una cartella di ricerca: <folder>", "per
// un'altra architettura" (the entry is that file's path), "nel prefisso Wine,
// non in Windows: da distribuire", "in Windows, non in questo prefisso", or
// "non cercato".
QString StateText(const ModuleStatus& status, const Resolution& resolution);

// "prefisso Wine <path>", "installazione Windows <path>" or "nessuna
// cartella di sistema Windows trovata".
QString TreeText(const WindowsTree& tree);
// "Nessun modulo mancante", "1 modulo mancante" or "N moduli mancanti".
QString MissingText(std::int64_t missing);
// "WINEPREFIX=<value> non è un prefisso Wine".
QString BadWinePrefixText(std::string_view value);
// "1 modulo solo nel prefisso Wine" or "N moduli solo nel prefisso Wine".
QString PrefixOnlyText(std::int64_t count);
// "1 modulo di Windows non in questo prefisso" or "N moduli di Windows non in
// questo prefisso".
QString WindowsOnlyText(std::int64_t count);
// Why the entry of the name met first was no module: "PATH è una FIFO, non
// un modulo"; empty when none was met.
QString NotAFileText(const NotAFile& entry);
// "1 nome solo nel testo non trovato" or "N nomi solo nel testo non trovati".
QString TextOnlyMissingText(std::int64_t missing);
// "importato", "importato in ritardo", "solo nel testo" or "nome del file
// stesso".
QString NeedText(records::Need need);
// The program's machine and kind: "x86-64, programma", "x86, libreria".
QString ProgramText(const PeTables& pe);
// "mancano N funzioni: a, b, …" ("manca 1 funzione: a"), the first
// kFunctionsInWords of them named.
inline constexpr qsizetype kFunctionsInWords = 5;
QString MissingFunctionsText(
    const records::FileRecord::MissingFunctions& missing);
// Module slot of the record in words: its state, then how it is needed
// where the file has PE tables to say so.
QString ModuleWords(const records::FileRecord& record, ListIndex slot);
// A row of a followed record's tree (records::ModuleTree) in words: "già
// elencato sopra" for a repeated module; else its ModuleWords, then
// "qualcosa manca più in basso" where something below it is missing.
inline constexpr char kRepeatedWords[] =
    QT_TRANSLATE_NOOP("Calvaro", "già elencato sopra");
inline constexpr char kLacksBelowWords[] =
    QT_TRANSLATE_NOOP("Calvaro", "qualcosa manca più in basso");
QString TreeRowWords(const records::FileRecord& record,
                     const records::TreeRow& row);
// Who needs row i of rows: "richiesto da libgcrypt-20.dll ← programma.exe",
// the module that names it first, up to the file.
QString ChainText(const records::FileRecord& record,
                  const std::vector<records::TreeRow>& rows, std::size_t i);
// Why module slot of the record cannot be opened, it was found as no file:
// "Nessun file da aprire per libfoo.dll: mancante".
QString NoFileText(const records::FileRecord& record, ListIndex slot);
// The session's search folders, one a line under "Cartelle di ricerca:";
// empty for none.
QString SessionSearchFolders(const std::vector<std::string>& folders);
// The folders searched, the file's own first.
QStringList SearchedFolderList(std::string_view fileFolder,
                               const Resolution& resolution);
// The same, one a line under the heading kSearchedCaption.
QString SearchedFolders(std::string_view fileFolder,
                        const Resolution& resolution);
inline constexpr char kSearchedCaption[] =
    QT_TRANSLATE_NOOP("Calvaro", "Cartelle cercate:");

}  // namespace calvaro::report

#endif  // CALVARO_REPORT_MODULESTATES_H_
