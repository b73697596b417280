// SPDX-License-Identifier: MIT

#include "window/Headless.h"

#include <signal.h>
#include <stdio.h>

#include <QByteArray>
#include <QString>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "inspection/Inspection.h"
#include "platform/Platform.h"
#include "window/DisplayText.h"
#include "window/JsonRecord.h"
#include "window/Report.h"

namespace calvaro::window {
namespace {

// Inspects paths without a window and reports through standard output, standard error and the exit
// status. RunHeadless sets up the signal guard, the shipping list and the path source, then passes
// one path at a time to InspectOne, which inspects it, prints what the mode asks for and says
// whether it was complete. A signal handler only stores its number here; the loop tests it between
// paths, and the event pump turns it into an exception during an inspection.
volatile sig_atomic_t caughtSignal = 0;

extern "C" void CatchSignal(int signal) { caughtSignal = signal; }

// Thrown by the pump once a signal came: ends the inspection under way.
struct Interrupted {};

class SignalGuard {
 public:
  SignalGuard() {
    struct sigaction action {};
    // The flags stay zero, so without SA_RESTART a signal also breaks off a blocking read of the
    // path list: getdelim returns -1, Next returns false and the loop ends.
    action.sa_handler = &CatchSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &oldInt_);
    sigaction(SIGTERM, &action, &oldTerm_);
    // The throw happens in the pump's ordinary call, not in the handler, so the inspection's
    // destructors run as the stack unwinds to RunHeadless.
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
  // The flush brings a full disk or closed pipe to light with this record instead of at exit.
  return std::fwrite(bytes.constData(), 1,
                     static_cast<std::size_t>(bytes.size()),
                     stdout) == static_cast<std::size_t>(bytes.size()) &&
         std::fflush(stdout) == 0;
}

void Complain(const std::string& path, const QString& why) {
  // The path's bytes go out as given, without passing through QString, so a name that is not valid
  // UTF-8 survives.
  const QByteArray line = QByteArray("calvaro: ") +
                          QByteArray::fromStdString(path) + ": " +
                          why.toUtf8() + '\n';
  std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()),
              stderr);
}

// The paths one at a time, from the command line or a NUL-separated list.
class PathSource {
 public:
  // Keeps a reference, so the command line must outlive the source. Standard input is borrowed and
  // stays open; only a list opened here is closed.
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
    // getdelim allocates and enlarges the buffer, which is reused for each name and freed in the
    // destructor. Its count includes the NUL: "a", NUL, NUL, "b" yields "a", an empty name, then
    // "b".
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

// The modules a file needs that lie outside the system folders, each path
// once a run, for --to-ship; missing names go to standard error. Whether
// none was missing.
class ShipList {
 public:
  explicit ShipList(bool null) : end_(null ? '\0' : '\n') {}

  bool Print(const std::string& given, const inspection::FileRecord& record) {
    bool found = true;
    for (ListIndex slot = 1; slot <= UpperBound(record.modules); ++slot) {
      // List slots count from 1, resolutions from 0: slot 1 pairs with index 0. Names past the
      // last resolution have no state and are passed over.
      const auto i = static_cast<std::size_t>(slot - 1);
      if (i >= record.resolution.modules.size()) break;
      const ModuleState state = record.resolution.modules[i].state;
      const std::string_view name = ListItem(record.modules, slot);
      if (state == ModuleState::kMissing) {
        Complain(given, QStringLiteral("manca ") + FromName(name));
        // The loop goes on, so one run names every missing module of the file.
        found = false;
      } else if ((state == ModuleState::kOwnFolder ||
                  state == ModuleState::kSearchFolder) &&
                 printed_.insert(std::string(name)).second) {
        QByteArray line = QByteArray::fromStdString(std::string(name));
        line += end_;
        if (!Write(line)) return false;
      }
    }
    return found;
  }

 private:
  char end_;
  std::set<std::string> printed_;
};

// Inspects one path and prints what the mode asks of it; whether it was
// complete.
bool InspectOne(const std::string& given, const CommandLine& line,
                ShipList& ship, bool first) {
  const bool json = line.outcome == CommandLine::Outcome::kJson;
  const bool toShip = line.outcome == CommandLine::Outcome::kToShip;
  inspection::Options options;
  options.searchFolders = line.searchDirs;
  options.transitive = line.transitive;
  options.keepFoundNames = json;
  options.hash = line.hash;
  bool folder = false;
  const std::string path = InspectedPath(given, folder);
  QByteArray out;
  bool complete = false;
  int error = 0;
  std::int64_t skipped = 0;
  if (folder) {
    const inspection::FolderRecord record = inspection::InspectFolder(path);
    if (!toShip) {
      out = json ? JsonLine(record)
                 : ReportText(ReportContentOf(record)).toUtf8();
    }
    complete = IsComplete(record);
    error = RecordError(record);
    // The larger of the two counts, not their sum: 2 and 5 give 5.
    skipped = std::max(record.ownSkipped, record.treeSkipped);
  } else {
    const inspection::FileRecord record =
        inspection::InspectFile(path, options);
    complete = IsComplete(record);
    error = RecordError(record);
    if (toShip) {
      // Unlike &&, &= still runs Print when the record is already incomplete, so the modules known
      // are listed.
      complete &= ship.Print(given, record);
    } else {
      out = json ? JsonLine(record)
                 : ReportText(ReportContentOf(record)).toUtf8();
    }
  }
  // A blank line separates reports; JSON and shipping output get none.
  if (line.outcome == CommandLine::Outcome::kReport && !first) {
    out.prepend('\n');
  }
  if (!out.isEmpty() && !Write(out)) return false;
  // When shipping, a file incomplete only for missing modules gets no further line, as Print has
  // already named them. Otherwise an error's reason outranks the count of skipped entries.
  if (!complete && (error != 0 || skipped > 0 || !toShip)) {
    Complain(given, error != 0 ? ErrorReason(error)
                    : skipped > 0
                        ? QStringLiteral("%1 elementi illeggibili").arg(skipped)
                        : QStringLiteral("letto solo in parte"));
  }
  return complete;
}

}  // namespace

int RunHeadless(const CommandLine& line) {
  // Built first, hence destroyed last: the handlers stay until the path list is closed.
  SignalGuard guard;
  ShipList ship(line.null);
  PathSource source(line);
  bool allComplete = true;
  if (source.openError() != 0) {
    Complain(*line.files0From, ErrorReason(source.openError()));
    return EXIT_FAILURE;
  }
  std::string path;
  bool first = true;
  while (caughtSignal == 0 && source.Next(path)) {
    if (path.empty()) {
      Complain(*line.files0From, QStringLiteral("nome di file vuoto"));
      allComplete = false;
      continue;
    }
    try {
      allComplete &= InspectOne(path, line, ship, first);
    } catch (const Interrupted&) {
      break;
    }
    first = false;
    // The stream's error flag persists, so a failed write inside InspectOne ends the run here
    // instead of inspecting files whose output would be lost.
    if (std::ferror(stdout)) return EXIT_FAILURE;
  }
  // SIGINT (2) gives 130 and SIGTERM (15) gives 143, whatever the earlier paths' results.
  if (caughtSignal != 0) return 128 + caughtSignal;
  return allComplete ? EXIT_SUCCESS : EXIT_FAILURE;
}

}  // namespace calvaro::window
