// SPDX-License-Identifier: MIT

// How an inspection's record reads on the window's lines, in its list and
// on its status line: the one place that turns a record into those texts,
// for the window and for the reports printed without one. Needs no widget.
#ifndef CALVARO_REPORT_PRESENTATION_H_
#define CALVARO_REPORT_PRESENTATION_H_

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "records/Records.h"

namespace calvaro::report {

inline constexpr int kLines = 16;
inline constexpr int kFirstVersionText = 7;

// A file line's prefix, trailing spaces included.
QString FileLinePrefix(int line);
// Line 0 to 15 of a file: its prefix and its value, or its prefix alone
// where the inspection has not reached it.
QString FileLine(const records::FileRecord& record, int line);
// The row after the module names, if any: "Nessuna dipendenza Trovata in "
// and the name, or "File illeggibile: " and why; empty otherwise.
QString FileListMessage(const records::FileRecord& record);
// The status line once the file command has ended, and its tooltip (the
// folders searched for modules). Once resolution has ended: the modules
// missing (only when some are if the search stopped, which never looked for
// the rest), the Windows tree, why the search stopped if it did, and how
// many modules found could not be followed.
QString FileOutcome(const records::FileRecord& record);
QString FileSearched(const records::FileRecord& record);
// Those folders, the file's own first; none until resolution has ended.
QStringList FileSearchedFolders(const records::FileRecord& record);
// Whether resolution ran to its end: the scan read the file unstopped.
bool FileResolved(const records::FileRecord& record);

// The folder command's lines: its path, its own total, its tree's total,
// then what each of the two walks counted ("File e cartelle: N file, M
// cartelle"); the others stay empty.
inline constexpr int kFolderLines = 5;
// A folder line's prefix (empty for the lines past kFolderLines) and the
// line.
QString FolderLinePrefix(int line);
QString FolderLine(const records::FolderRecord& record, int line);
// The tooltip of a folder line whose walk met unreadable entries: the paths
// of the first of them, and how many more there are; empty otherwise.
QString FolderLineDetail(const records::FolderRecord& record, int line);
// The status line once the folder command has ended: stopped, the folder
// unreadable and why, a walk that had to pass over entries, or "Lettura
// completata" when all went well; empty before its stages have ended.
QString FolderOutcome(const records::FolderRecord& record);

// " (parziale: N elementi illeggibili)", in the singular for one.
QString PartialNote(std::int64_t skipped);
// "Parziale: N elementi illeggibili", the same as an outcome.
QString PartialOutcome(std::int64_t skipped);

// After each size.
inline constexpr char kBytes[] = QT_TRANSLATE_NOOP("Calvaro", " Bytes");
inline constexpr char kStopped[] =
    QT_TRANSLATE_NOOP("Calvaro", "Interrotto: i risultati sono parziali");
// Before the file's digest on the status line and in the report.
inline constexpr char kSha256Prefix[] =
    QT_TRANSLATE_NOOP("Calvaro", "SHA-256: ");

}  // namespace calvaro::report

#endif  // CALVARO_REPORT_PRESENTATION_H_
