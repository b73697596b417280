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

using testing::FaultInjector;
using testing::Syscall;
using testing::TempDir;

std::error_code Code(int error) {
  return std::error_code(error, std::generic_category());
}

// A file scanned and resolved, its modules found, with no Windows tree.
records::FileRecord Resolved() {
  records::FileRecord record;
  record.factsRead = true;
  record.scanned = true;
  record.status = platform::EntryStatus{};
  record.scan.readToEnd = true;
  return record;
}

void AddModule(records::FileRecord& record, ModuleState state) {
  AddToList(record.modules, "m.dll", false);
  record.resolution.modules.push_back({state, 0});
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
         r.searchError = Code(EACCES);
       },
       none + "; " + stopped},
      {"the search stopped after one missing",
       [](FileRecord& r) {
         AddModule(r, ModuleState::kMissing);
         AddModule(r, ModuleState::kNotSearched);
         r.searchError = Code(EACCES);
       },
       "1 modulo mancante; " + none + "; " + stopped},
      {"one module not followed",
       [](FileRecord& r) {
         AddModule(r, ModuleState::kOwnFolder);
         r.unfollowed.push_back({"/a/m.dll", Code(EIO)});
       },
       "Nessun modulo mancante; " + none + "; 1 modulo non esaminato"},
      {"two not followed, then the search stopped",
       [](FileRecord& r) {
         AddModule(r, ModuleState::kOwnFolder);
         AddModule(r, ModuleState::kSearchFolder);
         AddModule(r, ModuleState::kNotSearched);
         r.unfollowed.push_back({"/a/m.dll", Code(EIO)});
         r.unfollowed.push_back({"/b/m.dll", Code(EACCES)});
         r.searchError = Code(EACCES);
       },
       none + "; " + stopped + "; 2 moduli non esaminati"},
      // Outcomes that tell no resolution.
      {"stopped",
       [](FileRecord& r) {
         r.stopped = true;
         r.searchError = Code(EACCES);
       },
       QString::fromUtf8(kStopped)},
      {"unreadable",
       [](FileRecord& r) {
         r.scan.error = Code(EIO);
         r.unfollowed.push_back({"/a/m.dll", Code(EIO)});
       },
       QStringLiteral("File illeggibile: Errore di lettura del disco")},
      {"changed while read",
       [](FileRecord& r) {
         r.scan.changed = true;
         r.unfollowed.push_back({"/a/m.dll", Code(EIO)});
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

}  // namespace
}  // namespace calvaro::report
