// SPDX-License-Identifier: MIT

#include "tests/ReportCases.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <cstdint>
#include <utility>

#include "report/SizeText.h"
#include "routines/Calvaro.h"
#include "tests/Samples.h"

namespace calvaro::testing {
namespace {

// Builds fixtures on disk and, beside each, the exact lines the report on it should hold.
// ReportCases makes the files and folders, Case records what to inspect and which entries are to
// lose their permissions, and FileFacts and kFolderBoxes supply the lines shared by files and by
// folders. Each case then appends its own endings and patches single lines by index, so the order
// of the shared lines matters. Nothing is inspected or locked here: the caller does that, and
// ReportOf joins the lines into the text to compare.
QString Name(const std::string& bytes) {
  return QFile::decodeName(QByteArray::fromStdString(bytes));
}

// A folder as the report names it: without its closing separator.
QString Folder(const std::string& folder) {
  // The last byte is dropped unchecked, so the text must end in its separator: "/tmp/x/" gives
  // "/tmp/x", but "/tmp/x" would lose its x.
  return Name(folder.substr(0, folder.size() - 1));
}

// Lines 0 to 6 of a file and its boxes, Archivio alone ticked.
QStringList FileFacts(const std::string& folder, const QString& name,
                      const QString& extension, std::int64_t size,
                      const std::string& path) {
  // The dates are read from disk during this call, so the file must already have its final content
  // and size.
  const FileDates dates = GetEntryDates(path);
  // Callers rely on the positions: 0 is the folder, 7 the first box (Sola Lettura), and whatever
  // they append starts at 15.
  return {"Percorso del file: " + Name(folder),
          "Nome del file: " + name,
          "Estensione del file: " + extension,
          "Dimensione del file: " + report::SizeText(size) + " Bytes",
          "Data di creazione: " + QString::fromStdString(dates.Created),
          "Data di ultima modifica: " + QString::fromStdString(dates.LastWrite),
          "Data di ultimo accesso: " + QString::fromStdString(dates.LastAccess),
          "[ ] Sola Lettura",
          "[ ] Nascosto",
          "[ ] di Sistema",
          "[ ] Cartella",
          "[x] Archivio",
          "[ ] Normale",
          "[ ] Temporaneo",
          "[ ] Compresso"};
}

// Leaves expected empty and stopped false for the caller to fill in. The locked entries are only
// recorded, so fixtures can still be written inside them afterwards.
ReportCase Case(const char* name, std::string path, bool folder = false,
                std::vector<std::string> locked = {}) {
  ReportCase c;
  c.name = name;
  c.path = std::move(path);
  c.folder = folder;
  c.locked = std::move(locked);
  return c;
}

// Same order of boxes as in FileFacts, but a folder's boxes follow its own lines, so their index
// depends on how many come before.
const QStringList kFolderBoxes = {
    "[ ] Sola Lettura", "[ ] Nascosto", "[ ] di Sistema", "[x] Cartella",
    "[ ] Archivio",     "[ ] Normale",  "[ ] Temporaneo", "[ ] Compresso"};

}  // namespace

// Returns six cases, or five where the file system refuses the huge file.
std::vector<ReportCase> ReportCases(const TempDir& dir) {
  std::vector<ReportCase> cases;

  const std::string app = dir.MakeDir("app");
  dir.Write("app/helper.dll", "MZ");
  ReportCase complete =
      Case("complete file", dir.Write("app/sample.exe", AuthoredExecutable()));
  complete.expected =
      FileFacts(app, "sample.exe", "exe", kAuthoredSize, complete.path);
  // The closing line sums up the three dependencies: NOWHERE.OCX is the name found only in the
  // text, KERNEL32.DLL the Windows module, and helper.dll, written above, counts in neither. The
  // text holds only where no Windows system folder is found.
  complete.expected +=
      {"Dipendenze da altri files: KERNEL32.DLL (in Windows, non in questo "
       "prefisso)",
       "Dipendenze da altri files: " + Name(app) +
           "helper.dll (nella cartella del file)",
       "Dipendenze da altri files: NOWHERE.OCX (mancante)",
       "Cartelle cercate: " + Folder(app),
       "Nome Prodotto: Calvaro Prova",
       "Descrizione: Programma di prova",
       "Copyright: © 2002 Prova",
       "Commenti: Nessun commento",
       "Nome File Interno: sample",
       "Nome File Originale: sample.exe",
       "Versione del File: 5.1.2600.0",
       "Versione del Prodotto: 5.1",
       "Nome Società: Società Prova",
       "Nessun modulo mancante; 1 nome solo nel testo non trovato; 1 modulo "
       "di Windows non in questo prefisso; nessuna cartella di sistema "
       "Windows trovata"};
  cases.push_back(complete);

  // Control characters in the folder and the name show as their pictures,
  // each line whole on its own.
  const std::string odd = dir.MakeDir("a\tb");
  dir.Write("a\tb/helper.dll", "MZ");
  // The content is 12 bytes, the ten of helper.dll and a space on either side, hence the size
  // below.
  ReportCase newline = Case("name with a newline",
                            dir.Write("a\tb/new\nline.exe", " helper.dll "));
  const QString shownOdd = Name(dir.path()) + QStringLiteral("a\u2409b/");
  newline.expected = FileFacts(odd, QStringLiteral("new\u240Aline.exe"), "exe",
                               12, newline.path);
  newline.expected[0] = "Percorso del file: " + shownOdd;
  // The file has no version resource, so each label stands alone, with no space after its colon.
  newline.expected +=
      {"Dipendenze da altri files: " + shownOdd +
           "helper.dll (nella cartella del file)",
       "Cartelle cercate: " + shownOdd.chopped(1),
       "Nome Prodotto:",
       "Descrizione:",
       "Copyright:",
       "Commenti:",
       "Nome File Interno:",
       "Nome File Originale:",
       "Versione del File:",
       "Versione del Prodotto:",
       "Nome Società:",
       "Nessun modulo mancante; nessuna cartella di sistema Windows trovata"};
  cases.push_back(newline);

  // A file too long to read before Esc: its facts, then the outcome.
  ReportCase stopped = Case("stopped file", dir.Write("huge.bin", ""));
  // 68,719,476,736 bytes; the 64-bit type is needed because the shift would overflow an int.
  constexpr std::int64_t kHuge = std::int64_t{64} << 30;
  const int fd = open(stopped.path.c_str(), O_WRONLY | O_CLOEXEC);
  // Growing the file by ftruncate writes no data. The case is added only if that works, and its
  // facts are taken afterwards so that they describe the grown file.
  if (fd >= 0 && ftruncate(fd, kHuge) == 0) {
    stopped.stopped = true;
    stopped.expected =
        FileFacts(dir.path(), "huge.bin", "bin", kHuge, stopped.path);
    stopped.expected += "Interrotto: i risultati sono parziali";
    cases.push_back(stopped);
  }
  if (fd >= 0) close(fd);

  // A file the user may not read: its facts and why, as the list and the
  // status line say it, and no folders searched, since none was.
  const std::string shut = dir.Write("chiuso.exe", " KERNEL32.DLL ");
  ReportCase unreadableFile = Case("unreadable file", shut, false, {shut});
  // 14 bytes: the twelve of KERNEL32.DLL and two spaces.
  unreadableFile.expected =
      FileFacts(dir.path(), "chiuso.exe", "exe", 14, shut);
  // Mode 0: the user may not write it either.
  unreadableFile.expected[7] = "[x] Sola Lettura";
  // The reason appears twice, first in place of the dependencies and then as the outcome; no
  // version lines follow.
  unreadableFile.expected +=
      {"Dipendenze da altri files: File illeggibile: Permesso negato",
       "File illeggibile: Permesso negato"};
  cases.push_back(unreadableFile);

  const std::string closed = dir.MakeDir("chiusa");
  ReportCase unreadable = Case("unreadable folder", closed, true, {closed});
  unreadable.expected =
      QStringList{"Percorso della cartella: " + Name(closed),
                  "Dimensione della cartella: (sconosciuto)",
                  "Dimensione (recureseFolder): (sconosciuto)",
                  "File e cartelle: (sconosciuto)",
                  "File e cartelle (recureseFolder): (sconosciuto)"};
  // Mode 0: the user may not write it either.
  unreadable.expected += kFolderBoxes;
  // Five folder lines come first, so index 5 is the first box.
  unreadable.expected[5] = "[x] Sola Lettura";
  unreadable.expected += "Cartella illeggibile: Permesso negato";
  cases.push_back(unreadable);

  const std::string tree = dir.MakeDir("tree");
  dir.Write("tree/a", "12345");
  const std::string locked = dir.MakeDir("tree/locked");
  dir.Write("tree/locked/b", "678");
  ReportCase partial = Case("partial folder", tree, true, {locked});
  // Only the 5 bytes of tree/a are counted: the 3 in tree/locked/b are out of reach, while the
  // locked folder itself still counts as the one folder.
  partial.expected =
      QStringList{"Percorso della cartella: " + Name(tree),
                  "Dimensione della cartella: 5 Bytes",
                  "Dimensione (recureseFolder): 5 Bytes (parziale: 1 elemento "
                  "illeggibile)",
                  "File e cartelle: 1 file, 1 cartella",
                  "File e cartelle (recureseFolder): 1 file, 1 cartella",
                  // As the line's tooltip names it.
                  "Elementi illeggibili: " + Name(locked)};
  partial.expected += kFolderBoxes;
  partial.expected += "Parziale: 1 elemento illeggibile";
  cases.push_back(partial);
  return cases;
}

// join puts newlines only between lines, so the last one is added here; an empty list gives a
// single newline.
QString ReportOf(const QStringList& lines) { return lines.join(u'\n') + u'\n'; }

}  // namespace calvaro::testing
