// SPDX-License-Identifier: MIT

#include "cli/Headless.h"

#include <signal.h>
#include <stdio.h>

#include <QByteArray>
#include <QString>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Platform.h"
#include "records/Records.h"
#include "report/DisplayText.h"
#include "report/JsonRecord.h"
#include "report/Report.h"
#include "routines/Threads.h"

namespace calvaro::cli {
namespace {

volatile sig_atomic_t caughtSignal = 0;

extern "C" void CatchSignal(int signal) { caughtSignal = signal; }

// Thrown by the pump once a signal came: ends the inspection under way.
struct Interrupted {};

class SignalGuard {
 public:
  SignalGuard() {
    struct sigaction action {};
    action.sa_handler = &CatchSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &oldInt_);
    sigaction(SIGTERM, &action, &oldTerm_);
    platform::SetEventPump([] {
      if (caughtSignal != 0) throw Interrupted();
    });
  }
  ~SignalGuard() {
    platform::SetEventPump(nullptr);
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
  }
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
};

// Writes all of bytes at once, so no record is ever cut by another.
bool Write(const QByteArray& bytes) {
  return std::fwrite(bytes.constData(), 1,
                     static_cast<std::size_t>(bytes.size()),
                     stdout) == static_cast<std::size_t>(bytes.size()) &&
         std::fflush(stdout) == 0;
}

void Complain(const std::string& path, const QString& why) {
  const QByteArray line = QByteArray("calvaro: ") +
                          QByteArray::fromStdString(path) + ": " +
                          why.toUtf8() + '\n';
  std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()),
              stderr);
}

// The paths one at a time, from the command line or a NUL-separated list.
class PathSource {
 public:
  explicit PathSource(const CommandLine& line) : line_(line) {
    if (!line.files0From) return;
    if (*line.files0From == "-") {
      list_ = stdin;
    } else {
      list_ = std::fopen(line.files0From->c_str(), "rb");
      if (list_ == nullptr) openError_ = errno;
      owned_ = list_ != nullptr;
    }
  }
  ~PathSource() {
    if (owned_) std::fclose(list_);
    std::free(buffer_);
  }
  PathSource(const PathSource&) = delete;
  PathSource& operator=(const PathSource&) = delete;

  int openError() const { return openError_; }

  // The next path; false at the end.
  bool Next(std::string& path) {
    if (!line_.files0From) {
      if (next_ >= line_.paths.size()) return false;
      path = line_.paths[next_++];
      return true;
    }
    if (list_ == nullptr) return false;
    const ssize_t n = getdelim(&buffer_, &size_, '\0', list_);
    if (n < 0) return false;
    path.assign(buffer_, static_cast<std::size_t>(n));
    // The last name may end without its NUL.
    if (!path.empty() && path.back() == '\0') path.pop_back();
    return true;
  }

 private:
  const CommandLine& line_;
  std::size_t next_ = 0;
  FILE* list_ = nullptr;
  bool owned_ = false;
  int openError_ = 0;
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
};

// What inspecting one path gave, ready to print: its output, the paths it
// would ship, and the lines for standard error.
struct Outcome {
  QByteArray out;
  std::vector<std::string> ship;
  std::vector<QString> complaints;
  bool complete = false;
  bool interrupted = false;
};

// Inspects one path for the mode; prints nothing.
Outcome InspectOne(const std::string& given, const CommandLine& line) {
  const bool json = line.outcome == CommandLine::Outcome::kJson;
  const bool toShip = line.outcome == CommandLine::Outcome::kToShip;
  records::Options options;
  options.searchFolders = line.searchDirs;
  options.transitive = line.transitive;
  options.keepFoundNames = json;
  options.hash = line.hash;
  bool folder = false;
  const std::string path = InspectedPath(given, folder);
  Outcome outcome;
  int error = 0;
  std::int64_t skipped = 0;
  bool changed = false;
  bool missing = false;
  if (folder) {
    const records::FolderRecord record = records::InspectFolder(path);
    if (!toShip) {
      outcome.out =
          json ? report::JsonLine(record)
               : report::ReportText(report::ReportContentOf(record)).toUtf8();
    }
    outcome.complete = records::IsComplete(record);
    error = records::RecordError(record).value();
    skipped = std::max(record.ownSkipped, record.treeSkipped);
  } else {
    const records::FileRecord record = records::InspectFile(path, options);
    outcome.complete = records::IsComplete(record);
    error = records::RecordError(record).value();
    changed = record.scan.changed || record.hashChanged;
    if (toShip) {
      // The modules found outside the system folders ship; a missing one
      // is said.
      for (ListIndex slot = 1; slot <= UpperBound(record.modules); ++slot) {
        const ModuleState state = records::StateOf(record, slot);
        const std::string_view name = ListItem(record.modules, slot);
        if (state == ModuleState::kMissing) {
          outcome.complaints.push_back(QStringLiteral("manca ") +
                                       report::FromName(name));
          missing = true;
        } else if (records::Ships(state)) {
          outcome.ship.emplace_back(name);
        }
      }
    } else {
      outcome.out =
          json ? report::JsonLine(record)
               : report::ReportText(report::ReportContentOf(record)).toUtf8();
    }
  }
  if (!outcome.complete) {
    outcome.complaints.push_back(
        error != 0    ? report::ErrorReason(error)
        : skipped > 0 ? QStringLiteral("%1 elementi illeggibili").arg(skipped)
        : changed     ? QStringLiteral("modificato durante la lettura")
                      : QStringLiteral("letto solo in parte"));
  }
  outcome.complete &= !missing;
  return outcome;
}

// Paths are inspected side by side by a few threads, and their outcomes
// printed in the order given as each is due. A thread reads the paths, so
// that the writer never waits on the list while an outcome is ready; at
// most kAhead paths are between the two, so memory stays flat whatever
// their number.
class Batch {
 public:
  Batch(const CommandLine& line, PathSource& source, int threads)
      : line_(line), source_(source) {
    for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
    reader_ = std::thread([this] { Read(); });
  }
  ~Batch() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    reader_.join();
  }
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  // The next outcome in order, with its path; false once every path was
  // given, and then the reader is done. A caller that stops before that
  // (a signal, a failing write) ends the process instead of destroying the
  // batch, whose reader may be waiting on a list that never ends.
  bool Next(std::string& path, Outcome& outcome) {
    std::unique_lock lock(mutex_);
    Wait(lock, [&] {
      return done_.count(next_) != 0 || (readAll_ && next_ == read_) ||
             caughtSignal != 0;
    });
    auto found = done_.find(next_);
    if (found == done_.end()) return false;
    path = std::move(found->second.first);
    outcome = std::move(found->second.second);
    done_.erase(found);
    ++next_;
    changed_.notify_all();
    return true;
  }

 private:
  static constexpr std::size_t kAhead = 256;
  // A signal wakes no condition variable: waits look at it this often.
  static constexpr std::chrono::milliseconds kSignalCheck{50};

  template <typename Ready>
  void Wait(std::unique_lock<std::mutex>& lock, Ready ready) {
    while (!ready()) changed_.wait_for(lock, kSignalCheck);
  }

  void Read() {
    std::string path;
    while (source_.Next(path)) {
      std::unique_lock lock(mutex_);
      Wait(lock, [&] {
        return read_ - next_ < kAhead || closing_ || caughtSignal != 0;
      });
      if (closing_ || caughtSignal != 0) return;
      queue_.emplace_back(read_++, path);
      changed_.notify_all();
    }
    std::lock_guard lock(mutex_);
    readAll_ = true;
    changed_.notify_all();
  }

  void Work() {
    for (;;) {
      std::pair<std::size_t, std::string> job;
      bool alone = false;
      {
        std::unique_lock lock(mutex_);
        Wait(lock,
             [&] { return !queue_.empty() || closing_ || caughtSignal != 0; });
        if (queue_.empty() || caughtSignal != 0) return;
        job = std::move(queue_.front());
        queue_.pop_front();
        // A file inspected beside others is scanned on this thread alone;
        // one inspected by itself may spread over workers.
        alone = busy_ > 0 || !queue_.empty();
        ++busy_;
      }
      const detail::PassesAlone scope(alone);
      Outcome outcome;
      if (job.second.empty()) {
        outcome.complaints.push_back(QStringLiteral("nome di file vuoto"));
      } else {
        try {
          outcome = InspectOne(job.second, line_);
        } catch (const Interrupted&) {
          outcome.interrupted = true;
        }
      }
      std::lock_guard lock(mutex_);
      --busy_;
      done_.emplace(job.first,
                    std::pair(std::move(job.second), std::move(outcome)));
      changed_.notify_all();
    }
  }

  const CommandLine& line_;
  PathSource& source_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<std::size_t, std::string>> queue_;
  std::map<std::size_t, std::pair<std::string, Outcome>> done_;
  std::size_t read_ = 0;  // paths read so far
  std::size_t next_ = 0;  // the next to print
  int busy_ = 0;          // workers inspecting a path
  bool readAll_ = false;
  bool closing_ = false;
  std::vector<std::thread> workers_;
  std::thread reader_;
};

}  // namespace

int RunHeadless(const CommandLine& line) {
  SignalGuard guard;
  PathSource source(line);
  if (source.openError() != 0) {
    Complain(*line.files0From, report::ErrorReason(source.openError()));
    return EXIT_FAILURE;
  }
  const char end = line.null ? '\0' : '\n';
  std::set<std::string> shipped;
  bool allComplete = true;
  bool first = true;
  {
    Batch batch(line, source, std::max(1, detail::WorkerThreads()));
    std::string path;
    Outcome outcome;
    while (batch.Next(path, outcome)) {
      if (caughtSignal != 0 || outcome.interrupted) break;
      if (line.outcome == CommandLine::Outcome::kReport && !first) {
        outcome.out.prepend('\n');
      }
      for (const std::string& module : outcome.ship) {
        if (shipped.insert(module).second) {
          outcome.out += QByteArray::fromStdString(module) + end;
        }
      }
      if (!outcome.out.isEmpty() && !Write(outcome.out)) {
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
      }
      const std::string& named = path.empty() ? *line.files0From : path;
      for (const QString& complaint : outcome.complaints) {
        Complain(named, complaint);
      }
      allComplete &= outcome.complete;
      first = false;
    }
    if (caughtSignal != 0) {
      // What was printed is whole; nothing more is.
      std::fflush(stdout);
      std::fflush(stderr);
      std::_Exit(128 + caughtSignal);
    }
  }
  return allComplete ? EXIT_SUCCESS : EXIT_FAILURE;
}

std::optional<int> RunWithoutWindow(const CommandLine& line) {
  switch (line.outcome) {
    case CommandLine::Outcome::kPrint:
      std::fputs(line.text.c_str(), stdout);
      return std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
    case CommandLine::Outcome::kUsageError:
      std::fputs(line.text.c_str(), stderr);
      return kUsageExitCode;
    case CommandLine::Outcome::kJson:
    case CommandLine::Outcome::kReport:
    case CommandLine::Outcome::kToShip:
      return RunHeadless(line);
    case CommandLine::Outcome::kStart:
      break;
  }
  // Without a platform Qt would abort with advice that does not apply.
  if (!HasGraphicalSession(std::getenv)) {
    std::fputs(NoSessionMessage().c_str(), stderr);
    return kNoSessionExitCode;
  }
  return std::nullopt;
}

}  // namespace calvaro::cli
