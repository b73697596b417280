// SPDX-License-Identifier: MIT

#include "cli/Headless.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <new>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cli/PathList.h"
#include "platform/Platform.h"
#include "records/Records.h"
#include "report/DisplayText.h"
#include "report/JsonRecord.h"
#include "report/ModuleStates.h"
#include "report/Report.h"
#include "routines/Mutex.h"
#include "routines/RunCache.h"
#include "routines/Threads.h"

namespace calvaro::cli {
namespace {

using detail::CondVar;
using detail::Mutex;
using detail::MutexLock;

// Thrown by the pump once a signal came: ends the inspection under way.
struct Interrupted {};

bool Stopping() { return platform::StopSignals::Caught() != 0; }

// While it lives, SIGINT and SIGTERM end the inspection under way at its
// next pump.
class StopGuard {
 public:
  StopGuard() {
    platform::SetEventPump([] {
      if (Stopping()) throw Interrupted();
    });
  }
  ~StopGuard() { platform::SetEventPump(nullptr); }
  StopGuard(const StopGuard&) = delete;
  StopGuard& operator=(const StopGuard&) = delete;

 private:
  platform::StopSignals signals_;
};

// One line on standard error, whatever the name holds: the path as the
// window shows it, control characters as their pictures.
void Complain(const std::string& path, const QString& why) {
  const QString line = QStringLiteral("calvaro: ") +
                       report::Visible(report::FromName(path)) +
                       QStringLiteral(": ") + report::Visible(why) + u'\n';
  platform::WriteStandardError(line.toUtf8().toStdString());
}

// What inspecting one path gave, ready to print: its output, the paths it
// would ship, and the lines for standard error.
struct Outcome {
  QByteArray out;
  std::vector<std::string> ship;
  std::vector<QString> complaints;
  // Complaints about another path than the one inspected.
  std::vector<std::pair<std::string, QString>> folderComplaints;
  bool complete = false;
  bool interrupted = false;
};

// Why a record is not complete, in a few words.
QString Shortfall(std::error_code error, std::int64_t skipped, bool changed) {
  if (error) return report::ErrorReason(error.value());
  if (skipped > 0)
    return QCoreApplication::translate("Calvaro", "%1 elementi illeggibili")
        .arg(skipped);
  if (changed)
    return QCoreApplication::translate("Calvaro",
                                       "modificato durante la lettura");
  return QCoreApplication::translate("Calvaro", "letto solo in parte");
}

QByteArray Printed(const records::FolderRecord& record, bool json) {
  return json ? report::JsonLine(record)
              : report::ReportText(report::ReportContentOf(record)).toUtf8();
}

QByteArray Printed(const records::FileRecord& record, bool json) {
  return json ? report::JsonLine(record)
              : report::ReportText(report::ReportContentOf(record)).toUtf8();
}

Outcome FolderOutcome(const records::FolderRecord& record,
                      const CommandLine& line) {
  Outcome outcome;
  if (line.outcome != CommandLine::Outcome::kToShip) {
    outcome.out = Printed(record, line.outcome == CommandLine::Outcome::kJson);
  }
  outcome.complete = records::IsComplete(record);
  if (!outcome.complete) {
    outcome.complaints.push_back(
        Shortfall(records::RecordError(record),
                  std::max(record.ownSkipped, record.treeSkipped), false));
  }
  return outcome;
}

Outcome FileOutcome(const records::FileRecord& record,
                    const CommandLine& line) {
  Outcome outcome;
  outcome.complete = records::IsComplete(record);
  bool missing = false;
  if (line.outcome == CommandLine::Outcome::kToShip) {
    // The modules found outside the system folders ship, a name only the
    // bytes hold too (a program may load it by itself), the file's own
    // name never. A missing one is said; only one its tables need fails.
    for (ListIndex slot = 1; slot <= UpperBound(record.modules); ++slot) {
      const std::string_view name = ListItem(record.modules, slot);
      const records::Need need = records::NeedOf(record, slot);
      const ModuleState state = records::StateOf(record, slot);
      if ((state == ModuleState::kMissing ||
           state == ModuleState::kWrongMachine ||
           state == ModuleState::kMissingFunctions ||
           state == ModuleState::kPrefixOnly) &&
          need != records::Need::kSelf) {
        const bool textOnly = need == records::Need::kText;
        // A file that is not the module is said with its path.
        QString what = QCoreApplication::translate("Calvaro", "manca ") +
                       report::FromName(name);
        if (state == ModuleState::kWrongMachine) {
          what = report::FromName(name) +
                 QCoreApplication::translate("Calvaro",
                                             " è per un'altra architettura");
        } else if (state == ModuleState::kMissingFunctions) {
          what = report::FromName(name) + QStringLiteral(": ") +
                 report::MissingFunctionsText(record.missingFunctions.at(slot));
        } else if (state == ModuleState::kPrefixOnly) {
          // Wine has it, Windows does not, and no folder here holds a copy
          // to ship.
          what = report::FromName(GetFileName(std::string(name), false)) +
                 QCoreApplication::translate(
                     "Calvaro",
                     ": solo nel prefisso Wine, non fa parte di Windows");
        }
        outcome.complaints.push_back(
            what + (textOnly ? QCoreApplication::translate(
                                   "Calvaro", " (trovato solo nel testo)")
                             : QString()));
        missing |= !textOnly;
      } else if (records::Ships(record, slot)) {
        outcome.ship.emplace_back(name);
      }
    }
  } else {
    outcome.out = Printed(record, line.outcome == CommandLine::Outcome::kJson);
  }
  for (const auto& unfollowed : record.unfollowed) {
    outcome.complaints.push_back(
        QCoreApplication::translate("Calvaro", "modulo non esaminato: ") +
        report::FromName(unfollowed.path) + QStringLiteral(": ") +
        report::ErrorReason(unfollowed.error.value()));
  }
  const std::error_code error = records::RecordError(record);
  // A folder of the tree that could not be searched is its own fault.
  if (const auto& failure = record.resolution.failure) {
    outcome.folderComplaints.emplace_back(
        failure->folder, report::ErrorReason(failure->error.value()));
  }
  if (!outcome.complete && (error || record.unfollowed.empty()) &&
      !(record.resolution.failure && error == record.searchError)) {
    outcome.complaints.push_back(
        record.path.empty()
            ? QCoreApplication::translate("Calvaro", "nome di file vuoto")
            : Shortfall(error, 0, record.scan.changed || record.hashChanged));
  }
  outcome.complete &= !missing;
  return outcome;
}

// A record of path that says only why it could not be made; when not even
// that fits in memory, the complaint alone.
Outcome FailedOutcome(const std::string& path, bool folder, std::error_code why,
                      const CommandLine& line) {
  try {
    if (folder) {
      records::FolderRecord record;
      record.path = path;
      record.folder = path;
      record.failure = why;
      return FolderOutcome(record, line);
    }
    records::FileRecord record;
    record.path = path;
    record.failure = why;
    return FileOutcome(record, line);
  } catch (const std::bad_alloc&) {
    Outcome outcome;
    outcome.complaints.push_back(report::ErrorReason(why.value()));
    return outcome;
  }
}

// Whether a compiler of the triplet, or (empty) of either of mingw-w64's
// usual ones, is installed.
bool ToolchainInstalled(const std::string& triplet) {
  if (!triplet.empty()) return FindToolchain(triplet).installed;
  return FindToolchain(ToolchainTriplet(kMachineX64)).installed ||
         FindToolchain(ToolchainTriplet(kMachineX86)).installed;
}

// Inspects one path for the mode; prints nothing. Never throws but to stop.
// What the run learnt of folders so far serves it, as cache.
Outcome InspectOne(const std::string& given, const CommandLine& line,
                   RunCache& cache) {
  records::Options options;
  options.cache = &cache;
  options.searchFolders = line.searchDirs;
  options.toolchain = line.toolchain;
  options.transitive = line.transitive;
  options.keepFoundNames = line.outcome == CommandLine::Outcome::kJson;
  options.hash = line.hash;
  bool folder = false;
  std::string path;
  try {
    // An empty name names nothing: inspected as it is, it fails as such.
    path = given.empty() ? given : InspectedPath(given, folder);
    if (folder) return FolderOutcome(records::InspectFolder(path), line);
    return FileOutcome(records::InspectFile(path, options), line);
  } catch (const std::bad_alloc&) {
    return FailedOutcome(path.empty() ? given : path, folder,
                         std::make_error_code(std::errc::not_enough_memory),
                         line);
  } catch (const std::system_error& error) {
    // Whatever the records did not absorb ends this path alone.
    return FailedOutcome(path.empty() ? given : path, folder, error.code(),
                         line);
  }
}

// Paths are inspected side by side by a few threads, and their outcomes
// printed in the order given as each is due. A thread reads the paths, so
// that the writer never waits on the list while an outcome is ready; at
// most kAhead paths are between the two, so memory stays flat whatever
// their number.
class Batch {
 public:
  Batch(const CommandLine& line, PathList& source)
      : line_(line), source_(source) {}
  ~Batch() {
    {
      MutexLock lock(mutex_);
      closing_ = true;
    }
    work_.NotifyAll();
    room_.NotifyAll();
    ready_.NotifyAll();
    for (std::thread& worker : workers_) worker.join();
    if (reader_.joinable()) reader_.join();
  }
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  // Starts up to threads workers, as many as the system lets it make, then
  // the reader. False when it could not make one worker and the reader:
  // the caller then does the work itself.
  bool Start(int threads) {
    for (int i = 0; i < threads; ++i) {
      try {
        workers_.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        break;
      }
    }
    if (workers_.empty()) return false;
    try {
      reader_ = std::thread([this] { Read(); });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

  // The next outcome in order, with its path; false once every path was
  // given, and then the reader is done. A caller that stops before that
  // (a signal, a failing write) ends the process instead of destroying the
  // batch, whose reader may be waiting on a list that never ends.
  bool Next(std::string& path, Outcome& outcome) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    while (done_.count(next_) == 0 && !(readAll_ && next_ == read_) &&
           !Stopping()) {
      Wait(ready_);
    }
    auto found = done_.find(next_);
    if (found == done_.end()) return false;
    path = std::move(found->second.first);
    outcome = std::move(found->second.second);
    done_.erase(found);
    ++next_;
    room_.NotifyOne();
    return true;
  }

  // Why the list could not be read to its end, once Next said false.
  std::error_code readError() EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return readError_;
  }

 private:
  static constexpr std::size_t kAhead = 256;
  // A signal wakes no condition variable: waits look at it this often.
  static constexpr std::chrono::milliseconds kSignalCheck{50};

  // Each waits on its own condition, so a change wakes only the thread it
  // concerns, not every worker.
  void Wait(CondVar& condition) REQUIRES(mutex_) {
    condition.WaitFor(mutex_, kSignalCheck);
  }

  void Read() EXCLUDES(mutex_) {
    std::string path;
    std::error_code error;
    for (;;) {
      try {
        if (!source_.Next(path)) break;
      } catch (const std::system_error& failure) {
        error = failure.code();
        break;
      }
      MutexLock lock(mutex_);
      while (read_ - next_ >= kAhead && !closing_ && !Stopping()) {
        Wait(room_);
      }
      if (closing_ || Stopping()) return;
      queue_.emplace_back(read_++, path);
      work_.NotifyOne();
    }
    MutexLock lock(mutex_);
    readError_ = error;
    readAll_ = true;
    ready_.NotifyOne();
  }

  void Work() EXCLUDES(mutex_) {
    for (;;) {
      std::pair<std::size_t, std::string> job;
      bool alone = false;
      {
        MutexLock lock(mutex_);
        while (queue_.empty() && !closing_ && !Stopping()) Wait(work_);
        if (queue_.empty() || Stopping()) return;
        job = std::move(queue_.front());
        queue_.pop_front();
        // A file inspected beside others is scanned on this thread alone;
        // one inspected by itself may spread over workers.
        alone = busy_ > 0 || !queue_.empty();
        ++busy_;
      }
      const detail::PassesAlone scope(alone);
      Outcome outcome;
      try {
        outcome = InspectOne(job.second, line_, cache_);
      } catch (const Interrupted&) {
        outcome.interrupted = true;
      }
      MutexLock lock(mutex_);
      --busy_;
      const bool due = job.first == next_;
      done_.emplace(job.first,
                    std::pair(std::move(job.second), std::move(outcome)));
      if (due) ready_.NotifyOne();
    }
  }

  const CommandLine& line_;
  PathList& source_;  // the reader's alone
  // What the paths' inspections learn of their folders, for the others.
  RunCache cache_;
  Mutex mutex_;
  CondVar work_;   // a path is queued
  CondVar room_;   // the reader may read on
  CondVar ready_;  // the next outcome is done, or every path was read
  std::deque<std::pair<std::size_t, std::string>> queue_ GUARDED_BY(mutex_);
  std::map<std::size_t, std::pair<std::string, Outcome>> done_
      GUARDED_BY(mutex_);
  std::size_t read_ GUARDED_BY(mutex_) = 0;  // paths read so far
  std::size_t next_ GUARDED_BY(mutex_) = 0;  // the next to print
  int busy_ GUARDED_BY(mutex_) = 0;          // workers inspecting a path
  bool readAll_ GUARDED_BY(mutex_) = false;
  bool closing_ GUARDED_BY(mutex_) = false;
  std::error_code readError_ GUARDED_BY(mutex_);
  std::vector<std::thread> workers_;
  std::thread reader_;
};

// Prints the outcomes in order and tells what they came to.
class Printer {
 public:
  explicit Printer(const CommandLine& line) : line_(line) {}

  // Prints one outcome; false when standard output failed, which was said.
  bool Print(const std::string& path, Outcome& outcome) {
    if (line_.outcome == CommandLine::Outcome::kReport && !first_) {
      outcome.out.prepend('\n');
    }
    const char end = line_.null ? '\0' : '\n';
    for (const std::string& module : outcome.ship) {
      if (shipped_.insert(module).second) {
        outcome.out += QByteArray::fromStdString(module) + end;
      }
    }
    if (!outcome.out.isEmpty()) {
      try {
        platform::WriteStandardOutput(outcome.out.toStdString());
      } catch (const std::system_error& error) {
        SayWriteError(error.code());
        return false;
      }
    }
    const std::string& named =
        path.empty() && line_.files0From ? *line_.files0From : path;
    for (const QString& complaint : outcome.complaints) {
      Complain(named, complaint);
    }
    for (const auto& [folder, complaint] : outcome.folderComplaints) {
      Complain(folder, complaint);
    }
    allComplete_ &= outcome.complete;
    first_ = false;
    return true;
  }

  bool allComplete() const { return allComplete_; }

 private:
  static void SayWriteError(std::error_code error) {
    const QString line = QCoreApplication::translate(
                             "Calvaro", "calvaro: errore di scrittura: ") +
                         report::ErrorReason(error.value()) + u'\n';
    platform::WriteStandardError(line.toUtf8().toStdString());
  }

  const CommandLine& line_;
  std::set<std::string> shipped_;
  bool allComplete_ = true;
  bool first_ = true;
};

[[noreturn]] void EndAtSignal() {
  // What was printed is whole; nothing more is.
  std::_Exit(128 + platform::StopSignals::Caught());
}

// The batch on the caller's thread alone, for when no thread can be made.
int RunAlone(const CommandLine& line, PathList& source) {
  Printer printer(line);
  RunCache cache;
  std::string path;
  for (;;) {
    try {
      if (!source.Next(path)) break;
    } catch (const std::system_error& error) {
      Complain(*line.files0From,
               QCoreApplication::translate("Calvaro", "errore di lettura: ") +
                   report::ErrorReason(error.code().value()));
      return EXIT_FAILURE;
    }
    Outcome outcome;
    try {
      outcome = InspectOne(path, line, cache);
    } catch (const Interrupted&) {
      EndAtSignal();
    }
    if (Stopping()) EndAtSignal();
    if (!printer.Print(path, outcome)) return EXIT_FAILURE;
  }
  return printer.allComplete() ? EXIT_SUCCESS : EXIT_FAILURE;
}

}  // namespace

int RunHeadless(const CommandLine& line) {
  const StopGuard guard;
  std::optional<PathList> source;
  if (line.files0From) {
    try {
      source.emplace(PathList::FromList(*line.files0From));
    } catch (const std::system_error& error) {
      Complain(*line.files0From, report::ErrorReason(error.code().value()));
      return kUsageExitCode;
    }
  } else {
    source.emplace(line.paths);
  }
  Batch batch(line, *source);
  if (!batch.Start(std::max(1, detail::WorkerThreads()))) {
    // Not even one thread beside this one: the batch is inspected here, one
    // path after another.
    return RunAlone(line, *source);
  }
  Printer printer(line);
  std::string path;
  Outcome outcome;
  while (batch.Next(path, outcome)) {
    if (Stopping() || outcome.interrupted) break;
    if (!printer.Print(path, outcome)) {
      // The reader may wait on a list that never ends: the batch is not
      // ended, the process is.
      std::_Exit(EXIT_FAILURE);
    }
  }
  if (Stopping()) EndAtSignal();
  if (const std::error_code error = batch.readError()) {
    Complain(*line.files0From,
             QCoreApplication::translate("Calvaro", "errore di lettura: ") +
                 report::ErrorReason(error.value()));
    return EXIT_FAILURE;
  }
  return printer.allComplete() ? EXIT_SUCCESS : EXIT_FAILURE;
}

std::optional<int> RunWithoutWindow(const CommandLine& line) {
  switch (line.outcome) {
    case CommandLine::Outcome::kPrint:
      try {
        platform::WriteStandardOutput(line.text);
      } catch (const std::system_error& error) {
        const QString text = QCoreApplication::translate(
                                 "Calvaro", "calvaro: errore di scrittura: ") +
                             report::ErrorReason(error.code().value()) + u'\n';
        platform::WriteStandardError(text.toUtf8().toStdString());
        return EXIT_FAILURE;
      }
      return EXIT_SUCCESS;
    case CommandLine::Outcome::kUsageError:
      platform::WriteStandardError(line.text);
      return kUsageExitCode;
    case CommandLine::Outcome::kJson:
    case CommandLine::Outcome::kReport:
    case CommandLine::Outcome::kToShip:
    case CommandLine::Outcome::kStart:
      break;
  }
  if (line.toolchain && !ToolchainInstalled(*line.toolchain)) {
    platform::WriteStandardError(
        (QStringLiteral("calvaro: --toolchain: ") +
         QCoreApplication::translate(
             "Calvaro", "nessun compilatore mingw-w64 installato (%1)")
             .arg(QString::fromStdString(line.toolchain->empty()
                                             ? "x86_64-w64-mingw32-g++, "
                                               "i686-w64-mingw32-g++"
                                             : *line.toolchain + "-g++")) +
         u'\n')
            .toUtf8()
            .toStdString());
    return kUsageExitCode;
  }
  // Where Wine would run the programs is unknown: said once, not per file.
  if (const std::optional<std::string> bad = BadWinePrefix()) {
    platform::WriteStandardError(
        (QStringLiteral("calvaro: ") + report::BadWinePrefixText(*bad) + u'\n')
            .toUtf8()
            .toStdString());
  }
  if (line.outcome != CommandLine::Outcome::kStart) return RunHeadless(line);
  // Without a platform Qt would abort with advice that does not apply.
  if (!HasGraphicalSession(std::getenv)) {
    platform::WriteStandardError(NoSessionMessage());
    return kNoSessionExitCode;
  }
  return std::nullopt;
}

}  // namespace calvaro::cli
