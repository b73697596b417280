// Every routine under injected system-call failures: absorbing routines give
// their documented failure result, the others raise the error, interrupted
// calls are retried, and no descriptor is left open.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "routines/Calvaro.h"
#include "tests/FaultInjection.h"
#include "tests/TestSupport.h"

namespace calvaro {
namespace {

using testing::FaultInjector;
using testing::Syscall;

struct Routine {
  std::string name;
  std::function<std::string()> run;
  // What the routine answers when it absorbs a failure; empty for routines
  // that let errors through.
  std::vector<std::string> failures = {};
  // What the routine answers for a missing file: also right when the
  // injected error is ENOENT, since that is what the error says.
  std::string missing = {};
};

std::string Outcome(const Routine& routine) {
  try {
    return routine.run();
  } catch (const std::system_error& error) {
    return "error " + std::to_string(error.code().value());
  }
}

void CheckUnderFaults(const std::vector<Routine>& routines,
                      std::vector<Syscall> calls = {
                          std::begin(testing::kAllSyscalls),
                          std::end(testing::kAllSyscalls)}) {
  for (const Routine& routine : routines) {
    const std::string clean = Outcome(routine);
    for (Syscall call : calls) {
      for (int error : {EIO, EACCES, ENOENT, EINTR}) {
        for (int nth = 1; nth < 200; ++nth) {
          int fdsBefore = testing::CountOpenFds();
          std::string outcome;
          bool fired;
          {
            FaultInjector fault(call, nth, error);
            outcome = Outcome(routine);
            fired = fault.fired();
          }
          if (!fired) break;
          std::string where = routine.name + " with " + testing::NameOf(call) +
                              " #" + std::to_string(nth) +
                              " failing: " + std::strerror(error);
          EXPECT_EQ(testing::CountOpenFds(), fdsBefore) << where;
          if (error == EINTR) {
            EXPECT_EQ(outcome, clean) << where;
            continue;
          }
          bool allowed = outcome == clean;
          if (routine.failures.empty()) {
            allowed = allowed || outcome == "error " + std::to_string(error);
          }
          if (error == ENOENT && !routine.missing.empty()) {
            allowed = allowed || outcome == routine.missing;
          }
          for (const std::string& failure : routine.failures) {
            allowed = allowed || outcome == failure;
          }
          EXPECT_TRUE(allowed) << where << " gave " << outcome
                               << " (without faults: " << clean << ")";
        }
      }
    }
  }
}

TEST(FaultInjectionTest, FileFacts) {
  testing::TempDir dir;
  std::string file = dir.Write("tool.exe", "MZ kernel32.dll");
  std::string hidden = dir.Write(".hidden", "x");
  std::string folder = dir.MakeDir("sub");
  auto boxes = [](const std::string& path, bool useFindData) {
    std::string text;
    for (int index = 0; index < 8; ++index) {
      text += HasAttribute(path, index, useFindData) ? '1' : '0';
    }
    return text;
  };
  auto record = [](const std::string& path) {
    FindRecord r = GetFindData(path);
    return r.name + " " + std::to_string(r.attributes) + " " +
           std::to_string(r.sizeLow) + " " +
           std::to_string(r.lastWriteTime.low);
  };
  const std::string errore = "Errore 0 0 0";
  CheckUnderFaults({
      {"GetFileSize", [&] { return std::to_string(GetFileSize(file, false)); }},
      {"GetAttributes",
       [&] { return std::to_string(GetAttributes(file, false)); }},
      {"HasAttribute of a folder", [&] { return boxes(folder, false); }},
      {"GetFindData", [&] { return record(file); }, {errore}},
      {"GetFileSize by find record",
       [&] { return std::to_string(GetFileSize(file, true)); },
       {"0"}},
      // Each box is a query of its own; one failing query clears one box.
      {"HasAttribute by find record",
       [&] { return std::to_string(HasAttribute(hidden, 1, true)); },
       {"0"}},
      {"GetFileDates",
       [&] {
         FileDates d = GetFileDates(file);
         return d.Created + d.LastWrite + d.LastAccess;
       },
       {"(sconosciuto)(sconosciuto)(sconosciuto)"}},
      {"FileExists by opening",
       [&] { return std::to_string(FileExists(file, false)); },
       {"0"}},
      {"FileExists by listing",
       [&] { return std::to_string(FileExists(file, true)); },
       {},
       "0"},
  });
}

}  // namespace
}  // namespace calvaro
