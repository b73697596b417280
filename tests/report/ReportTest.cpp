// SPDX-License-Identifier: MIT

// What a record reads as: the status line of records built by hand, and the
// plain report and JSON of records that inspections of fixtures made.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>

#include "platform/Syscalls.h"
#include "records/Records.h"
#include "report/JsonRecord.h"
#include "report/Presentation.h"
#include "report/Report.h"
#include "tests/FaultInjection.h"
#include "tests/Samples.h"
#include "tests/TestSupport.h"

// Failures show the texts, not their bytes.
void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace calvaro::report {
namespace {

using testing::ErrnoCode;
using testing::FaultInjector;
using testing::Syscall;
using testing::TempDir;

// A file scanned and resolved, its modules found, with no Windows tree.
records::FileRecord Resolved() {
  records::FileRecord record;
  record.factsRead = true;
  record.scanned = true;
  record.status = platform::EntryStatus{};
  record.scan.readToEnd = true;
  return record;
}

void AddModule(records::FileRecord& record, ModuleState state,
               records::Need need = records::Need::kImport) {
  AddToList(record.modules, "m.dll", false);
  record.resolution.modules.push_back({state, 0});
  record.needs.push_back(need);
}

// A change making the record's file a PE file of machine, a library or a
// program; with wow64, in a Wine prefix that says whether it runs 32-bit
// programs.
std::function<void(records::FileRecord&)> Program(
    std::uint16_t machine, bool dll, std::optional<bool> wow64 = std::nullopt) {
  return [=](records::FileRecord& r) {
    r.pe.emplace();
    r.pe->machine = machine;
    r.pe->dll = dll;
    if (wow64) {
      r.resolution.tree.kind = WindowsTreeKind::kWinePrefix;
      r.resolution.tree.root = "/p/pfx/";
      r.resolution.tree.wow64 = wow64;
    }
  };
}

TEST(ReportTest, TheFileOutcomeSaysWhatResolutionKnows) {
  using records::FileRecord;
  const QString none =
      QStringLiteral("nessuna cartella di sistema Windows trovata");
  const QString stopped =
      QStringLiteral("ricerca dei moduli interrotta: Permesso negato");
  struct Row {
    const char* name;
    std::function<void(FileRecord&)> change;
    QString outcome;
  };
  const Row rows[] = {
      {"every module found",
       [](FileRecord& r) { AddModule(r, ModuleState::kOwnFolder); },
       "Nessun modulo mancante; " + none},
      {"one missing",
       [](FileRecord& r) { AddModule(r, ModuleState::kMissing); },
       "1 modulo mancante; " + none},
      {"two missing",
       [](FileRecord& r) {
         AddModule(r, ModuleState::kMissing);
         AddModule(r, ModuleState::kApiSet);
         AddModule(r, ModuleState::kMissing);
       },
       "2 moduli mancanti; " + none},
      // Names only the bytes hold are counted apart: the program may never
      // load them. The file's own name is not counted at all.
      {"names only in the text missing",
       [](FileRecord& r) {
         AddModule(r, ModuleState::kMissing, records::Need::kText);
         AddModule(r, ModuleState::kMissing, records::Need::kDelayImport);
         AddModule(r, ModuleState::kMissing, records::Need::kText);
         AddModule(r, ModuleState::kMissing, records::Need::kSelf);
       },
       "1 modulo mancante; 2 nomi solo nel testo non trovati; " + none},
      {"one name only in the text missing",
       [](FileRecord& r) {
         AddModule(r, ModuleState::kMissing, records::Need::kText);
       },
       "Nessun modulo mancante; 1 nome solo nel testo non trovato; " + none},
      {"a program's machine and kind first", Program(kMachineX64, false),
       "x86-64, programma; Nessun modulo mancante; " + none},
      {"a 32-bit library", Program(kMachineX86, true),
       "x86, libreria; Nessun modulo mancante; " + none},
      // Without SysWOW64's modules a 64-bit prefix starts no 32-bit program;
      // a 64-bit one runs there all the same.
      {"a 32-bit program in a prefix without its 32-bit part",
       Program(kMachineX86, false, false),
       QStringLiteral("x86, programma; Nessun modulo mancante; prefisso Wine "
                      "/p/pfx; il prefisso non ha la parte a 32 bit")},
      {"a 64-bit program there", Program(kMachineX64, false, false),
       QStringLiteral("x86-64, programma; Nessun modulo mancante; prefisso "
                      "Wine /p/pfx")},
      {"a 32-bit program in a prefix with its 32-bit part",
       Program(kMachineX86, false, true),
       QStringLiteral("x86, programma; Nessun modulo mancante; prefisso Wine "
                      "/p/pfx")},
      {"in a Wine prefix",
       [](FileRecord& r) {
         r.resolution.tree.kind = WindowsTreeKind::kWinePrefix;
         r.resolution.tree.root = "/p/pfx/";
       },
       QStringLiteral("Nessun modulo mancante; prefisso Wine /p/pfx")},
      // A system folder that could not be searched: the modules after it
      // were never looked for, so none is said to be present.
      {"the search stopped before any was missing",
       [](FileRecord& r) {
         AddModule(r, ModuleState::kOwnFolder);
         AddModule(r, ModuleState::kNotSearched);
         r.searchError = ErrnoCode(EACCES);
       },
       none + "; " + stopped},
      {"the search stopped after one missing",
       [](FileRecord& r) {
         AddModule(r, ModuleState::kMissing);
         AddModule(r, ModuleState::kNotSearched);
         r.searchError = ErrnoCode(EACCES);
       },
       "1 modulo mancante; " + none + "; " + stopped},
      {"one module not followed",
       [](FileRecord& r) {
         AddModule(r, ModuleState::kOwnFolder);
         r.unfollowed.push_back({"/a/m.dll", ErrnoCode(EIO)});
       },
       "Nessun modulo mancante; " + none + "; 1 modulo non esaminato"},
      {"two not followed, then the search stopped",
       [](FileRecord& r) {
         AddModule(r, ModuleState::kOwnFolder);
         AddModule(r, ModuleState::kSearchFolder);
         AddModule(r, ModuleState::kNotSearched);
         r.unfollowed.push_back({"/a/m.dll", ErrnoCode(EIO)});
         r.unfollowed.push_back({"/b/m.dll", ErrnoCode(EACCES)});
         r.searchError = ErrnoCode(EACCES);
       },
       none + "; " + stopped + "; 2 moduli non esaminati"},
      // Outcomes that tell no resolution.
      {"stopped",
       [](FileRecord& r) {
         r.stopped = true;
         r.searchError = ErrnoCode(EACCES);
       },
       QString::fromUtf8(kStopped)},
      {"unreadable",
       [](FileRecord& r) {
         r.scan.error = ErrnoCode(EIO);
         r.unfollowed.push_back({"/a/m.dll", ErrnoCode(EIO)});
       },
       QStringLiteral("File illeggibile: Errore di lettura del disco")},
      {"changed while read",
       [](FileRecord& r) {
         r.scan.changed = true;
         r.unfollowed.push_back({"/a/m.dll", ErrnoCode(EIO)});
       },
       QStringLiteral("File modificato durante la lettura: i risultati "
                      "possono essere incoerenti")},
      {"not scanned yet", [](FileRecord& r) { r.scanned = false; }, QString()},
  };
  for (const Row& row : rows) {
    FileRecord record = Resolved();
    row.change(record);
    EXPECT_EQ(FileOutcome(record), row.outcome) << row.name;
  }
}

QJsonObject Json(const QByteArray& line) {
  return QJsonDocument::fromJson(line).object();
}

QString Name(const std::string& bytes) { return QString::fromStdString(bytes); }

// The report's lines, without the newline that ends the last.
QStringList Lines(const QString& report) {
  QStringList lines = report.split(u'\n');
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  return lines;
}

// The lines that begin with prefix.
QStringList LinesWith(const QStringList& lines, const QString& prefix) {
  QStringList found;
  for (const QString& line : lines) {
    if (line.startsWith(prefix)) found.append(line);
  }
  return found;
}

// Modification and access to the nanosecond, the digits below 100 ns and
// the leading zeros included; the birth to its own where the file system
// keeps one, and null where it does not.
TEST(ReportTest, JsonDatesCarryTheirNanoseconds) {
  TempDir dir;
  const std::string file = dir.Write("dated.exe", "x");
  const struct timespec times[2] = {{1714464753, 5}, {1714551153, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  struct statx st {};
  ASSERT_EQ(statx(AT_FDCWD, file.c_str(), 0, STATX_BTIME, &st), 0);
  QJsonValue born = QJsonValue::Null;
  if ((st.stx_mask & STATX_BTIME) != 0 &&
      (st.stx_btime.tv_sec != 0 || st.stx_btime.tv_nsec != 0)) {
    const time_t seconds = st.stx_btime.tv_sec;
    struct tm utc {};
    ASSERT_NE(gmtime_r(&seconds, &utc), nullptr);
    char text[64];
    const std::size_t n =
        strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + n, sizeof text - n, ".%09uZ", st.stx_btime.tv_nsec);
    born = QString::fromLatin1(text);
  }
  const QJsonObject json = Json(JsonLine(records::InspectFile(file)));
  EXPECT_EQ(json.value("modified").toString(),
            u"2024-05-01T08:12:33.123456789Z");
  EXPECT_EQ(json.value("accessed").toString(),
            u"2024-04-30T08:12:33.000000005Z");
  EXPECT_EQ(json.value("created"), born);
}

// Another program that grows the file at any open or read of the inspection
// after its facts were read: the record owns up to it. One such moment lies
// in the hash alone, after a whole scan.
TEST(ReportTest, AFileChangedAfterItsFactsIsIncomplete) {
  TempDir dir;
  const std::string bytes = testing::AuthoredExecutable();
  records::Options options;
  options.hash = true;
  bool sawTheHash = false;
  for (Syscall call : {Syscall::kOpen, Syscall::kRead}) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(std::string(testing::NameOf(call)) + " call " +
                   std::to_string(nth));
      const std::string file = dir.Write("app.exe", bytes);
      records::FileRecord record;
      bool fired;
      {
        FaultInjector grow(call, nth, [&] {
          std::FILE* out = std::fopen(file.c_str(), "ab");
          ASSERT_NE(out, nullptr);
          std::fputc('x', out);
          std::fclose(out);
        });
        record = records::InspectFile(file, options);
        fired = grow.fired();
      }
      if (!fired) break;
      // A change before the facts is no change: the record tells one file.
      if (!record.status || record.status->size != testing::kAuthoredSize) {
        continue;
      }
      const QJsonObject json = Json(JsonLine(record));
      EXPECT_FALSE(json.value("complete").toBool());
      EXPECT_TRUE(json.value("sha256").isNull());
      if (record.scanned && !record.scan.changed) {
        sawTheHash = true;
        EXPECT_TRUE(record.hashChanged);
      }
    }
  }
  EXPECT_TRUE(sawTheHash);
}

TEST(ReportTest, AModuleInASearchFolderHasItsPath) {
  TempDir dir;
  const std::string file = dir.Write("app/a.exe", " libfoo.dll ");
  const std::string module = dir.Write("lib/libfoo.dll", "");
  records::Options options;
  options.searchFolders = {dir.path() + "lib"};
  const QJsonObject json = Json(JsonLine(records::InspectFile(file, options)));
  const QJsonArray modules = json.value("modules").toArray();
  ASSERT_EQ(modules.size(), 1);
  EXPECT_EQ(modules[0].toObject().value("state").toString(), u"search_dir");
  EXPECT_EQ(modules[0].toObject().value("path").toString(), Name(module));
}

// The folder is gone once its own walk has listed it and before that walk
// queries its file: the own total is partial, the tree's walk fails.
TEST(ReportTest, AFolderPartialOnItsOwnLevelWhileItsTreeFails) {
  TempDir dir;
  bool seen = false;
  for (int nth = 1; !seen; ++nth) {
    SCOPED_TRACE("statx call " + std::to_string(nth));
    const std::string folder = dir.MakeDir("f" + std::to_string(nth));
    const std::string file = dir.Write("f" + std::to_string(nth) + "/a", "12");
    records::FolderRecord record;
    bool fired;
    {
      FaultInjector remove(Syscall::kStatx, nth,
                           [&] { std::filesystem::remove_all(folder); });
      record = records::InspectFolder(file);
      fired = remove.fired();
    }
    if (!fired) break;
    if (record.ownSkipped == 0 || record.treeSize) continue;
    seen = true;
    const QJsonObject json = Json(JsonLine(record));
    EXPECT_TRUE(json.value("partial").toBool());
    EXPECT_EQ(json.value("unreadable").toInteger(), 1);
    EXPECT_EQ(json.value("own_size").toInteger(-1), 0);
    EXPECT_TRUE(json.value("tree_size").isNull());
    EXPECT_FALSE(json.value("complete").toBool());
  }
  EXPECT_TRUE(seen);
}

// Every read past the first block of windows fails, as a disk that gives
// out there: the window that meets it reads it again alone, and fails too.
ssize_t FailingPastTheFirstBlock(int fd, void* buffer, size_t size,
                                 off_t offset) {
  if (offset > 0) {
    errno = EIO;
    return -1;
  }
  return ::pread(fd, buffer, size, offset);
}

// A read that fails after the version texts were met: the file shows none
// of them, as the window shows none.
TEST(ReportTest, AFileThatCannotBeReadToItsEndHasNoVersionTexts) {
  TempDir dir;
  // The texts in the first window; windows past the first block of them.
  std::string bytes = testing::AuthoredExecutable();
  bytes.resize(10 * kReadWindow, 'x');
  const std::string file = dir.Write("sample.exe", bytes);
  platform::Sys().pread = &FailingPastTheFirstBlock;
  const records::FileRecord record = records::InspectFile(file);
  platform::ResetSyscalls();
  ASSERT_EQ(record.scan.error, std::errc::io_error);
  // What the record holds nonetheless: the texts met before the failure.
  ASSERT_EQ(record.scan.versions.size(), 9u);
  ASSERT_EQ(record.scan.versions[6], "5.1.2600.0");
  const QJsonObject version =
      Json(JsonLine(record)).value("version").toObject();
  EXPECT_EQ(version.size(), 9);
  for (const QString& key : version.keys()) {
    EXPECT_EQ(version.value(key), QJsonValue(QString())) << key.toStdString();
  }
}

TEST(ReportTest, TheRootAsASearchFolderIsNamed) {
  TempDir dir;
  const std::string file = dir.Write("app/a.exe", " nowhere.dll ");
  records::Options options;
  options.searchFolders = {"/"};
  const QStringList lines =
      Lines(ReportText(ReportContentOf(records::InspectFile(file, options))));
  EXPECT_EQ(LinesWith(lines, "Cartelle cercate:"),
            (QStringList{"Cartelle cercate: " + Name(dir.path() + "app"),
                         "Cartelle cercate: /"}));
}

// A name that is a FIFO or a device beside the file is missing, and the
// report and the JSON say what the entry was; Windows' own module and what
// only the prefix has are counted apart from what is missing.
TEST(ReportTest, WhatIsNoModuleAndWhatOnlyOneSideHas) {
  TempDir dir;
  for (const char* folder :
       {"pfx/drive_c/windows/system32", "pfx/dosdevices", "pfx/drive_c/app"}) {
    dir.MakeDir(folder);
  }
  const std::string app = dir.path() + "pfx/drive_c/app/";
  ASSERT_EQ(mkfifo((app + "fifo.dll").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/null", (app + "null.dll").c_str()), 0);
  dir.Write("pfx/drive_c/windows/system32/zlib1.dll", "MZ");
  const std::string file = dir.Write("pfx/drive_c/app/a.exe",
                                     " fifo.dll null.dll zlib1.dll d3d12.dll ");
  const records::FileRecord record = records::InspectFile(file);
  const QStringList lines = Lines(ReportText(ReportContentOf(record)));
  const QString system = Name(dir.path() + "pfx/drive_c/windows/system32");
  EXPECT_EQ(
      LinesWith(lines, "Dipendenze"),
      (QStringList{"Dipendenze da altri files: fifo.dll (mancante; " +
                       Name(app) + "fifo.dll è una FIFO, non un modulo)",
                   "Dipendenze da altri files: null.dll (mancante; " +
                       Name(app) + "null.dll è un dispositivo, non un modulo)",
                   "Dipendenze da altri files: " + system +
                       "/zlib1.dll (nel prefisso Wine, non in Windows: da "
                       "distribuire)",
                   "Dipendenze da altri files: d3d12.dll (in Windows, non in "
                   "questo prefisso)"}));
  EXPECT_EQ(lines.last(),
            "Nessun modulo mancante; 2 nomi solo nel testo non trovati; 1 "
            "modulo solo nel prefisso Wine; 1 modulo di Windows non in questo "
            "prefisso; prefisso Wine " +
                Name(dir.path() + "pfx"));
  const QJsonObject json = QJsonDocument::fromJson(JsonLine(record)).object();
  const QJsonObject fifo = json.value("modules")
                               .toArray()
                               .at(0)
                               .toObject()
                               .value("not_a_file")
                               .toObject();
  EXPECT_EQ(fifo.value("path").toString(), Name(app) + "fifo.dll");
  EXPECT_EQ(fifo.value("type").toString(), "fifo");
  EXPECT_EQ(json.value("modules").toArray().at(2).toObject().value("state"),
            "prefix_only");
  EXPECT_EQ(json.value("modules").toArray().at(3).toObject().value("state"),
            "windows_only");
}

// A Wine prefix whose System32 the user may not search: its module was
// never looked for, so neither found nor missing.
TEST(ReportTest, ASystemFolderThatCannotBeSearchedCountsNoModuleMissing) {
  TempDir dir;
  for (const char* folder :
       {"pfx/drive_c/windows/system32", "pfx/dosdevices", "pfx/drive_c/app"}) {
    dir.MakeDir(folder);
  }
  const std::string system = dir.path() + "pfx/drive_c/windows/system32";
  dir.Write("pfx/drive_c/windows/system32/kernel32.dll", "MZ");
  const std::string file = dir.Write("pfx/drive_c/app/a.exe", " kernel32.dll ");
  ASSERT_EQ(chmod(system.c_str(), 0), 0);
  const QStringList expected = {
      "Dipendenze da altri files: kernel32.dll (non cercato)",
      "prefisso Wine " + Name(dir.path() + "pfx") +
          "; ricerca dei moduli interrotta: " + Name(system) +
          ": Permesso negato"};
  const std::optional<bool> passed = testing::RunUnprivileged([&] {
    const QStringList lines =
        Lines(ReportText(ReportContentOf(records::InspectFile(file))));
    const QStringList told =
        LinesWith(lines, "Dipendenze") + lines.mid(lines.size() - 1);
    if (told == expected) return true;
    std::fprintf(stderr, "%s\n", qPrintable(told.join(u'\n')));
    return false;
  });
  chmod(system.c_str(), 0755);
  if (!passed) GTEST_SKIP() << "cannot drop privileges here";
  EXPECT_TRUE(*passed);
}

}  // namespace
}  // namespace calvaro::report

namespace calvaro::report {
namespace {

// A folder read whole says so last, as the status line does; one read in
// part says what it missed instead.
TEST(ReportTest, AFolderReadWholeSaysSoLast) {
  testing::TempDir dir;
  dir.Write("a/f", "x");
  const records::FolderRecord whole = records::InspectFolder(dir.path() + "a/");
  EXPECT_EQ(FolderOutcome(whole), QStringLiteral("Lettura completata"));
  EXPECT_TRUE(ReportText(ReportContentOf(whole))
                  .endsWith(QStringLiteral("\nLettura completata\n")));
  records::FolderRecord partial = whole;
  partial.treeSkipped = 1;
  EXPECT_EQ(FolderOutcome(partial),
            QStringLiteral("Parziale: 1 elemento illeggibile"));
  records::FolderRecord underWay = whole;
  underWay.stagesDone = 2;
  EXPECT_EQ(FolderOutcome(underWay), QString());
}

}  // namespace
}  // namespace calvaro::report

namespace calvaro::report {
namespace {

// A partial folder's report names the unreadable entries its lines'
// tooltips name, and how many more there are.
TEST(ReportTest, APartialFolderNamesWhatItCouldNotRead) {
  records::FolderRecord record;
  record.path = record.folder = "/d/";
  record.stagesDone = 3;
  record.ownSize = 0;
  record.treeSize = 10;
  record.treeSkipped = 7;
  record.treeCounts.unreadable = {"/d/a/", "/d/b/"};
  QStringList lines = ReportText(ReportContentOf(record)).split(u'\n');
  const qsizetype first =
      lines.indexOf(QStringLiteral("Elementi illeggibili: /d/a/"));
  ASSERT_GE(first, 0);
  EXPECT_EQ(lines.value(first + 1),
            QStringLiteral("Elementi illeggibili: /d/b/"));
  EXPECT_EQ(lines.value(first + 2), QStringLiteral("e altri 5"));
}

}  // namespace
}  // namespace calvaro::report
