// SPDX-License-Identifier: MIT

// Every routine under injected system-call failures: absorbing routines give
// their documented failure result, the others raise the error, interrupted
// calls are retried, and no descriptor is left open.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "routines/Calvaro.h"
#include "tests/FaultInjection.h"
#include "tests/ScanSupport.h"
#include "tests/TestSupport.h"

namespace calvaro {
namespace {

using testing::FaultInjector;
using testing::Syscall;

std::string ErrorOutcome(int error) { return "error " + std::to_string(error); }

// Whether a routine's answer under an injected error is right: the answer it
// gives without faults, or one it documents for that failure.
using Verdict = std::function<bool(const std::string& outcome,
                                   const std::string& clean, int error)>;

// A routine that lets errors through: the clean answer or that very error.
bool Raises(const std::string& outcome, const std::string& clean, int error) {
  return outcome == clean || outcome == ErrorOutcome(error);
}

// An absorbing routine: the clean answer or one of its failure answers.
Verdict Absorbs(std::vector<std::string> failures) {
  return [failures](const std::string& outcome, const std::string& clean, int) {
    if (outcome == clean) return true;
    for (const std::string& failure : failures) {
      if (outcome == failure) return true;
    }
    return false;
  };
}

// Raises, or answers as for a missing file when the error says "missing".
Verdict RaisesOrMissing(std::string missing) {
  return [missing](const std::string& outcome, const std::string& clean,
                   int error) {
    return Raises(outcome, clean, error) ||
           (error == ENOENT && outcome == missing);
  };
}

struct Routine {
  std::string name;
  std::function<std::string()> run;
  Verdict verdict = Raises;
};

std::string Outcome(const Routine& routine) {
  try {
    return routine.run();
  } catch (const std::system_error& error) {
    return ErrorOutcome(error.code().value());
  }
}

void CheckUnderFaults(const std::vector<Routine>& routines) {
  for (const Routine& routine : routines) {
    const std::string clean = Outcome(routine);
    for (Syscall call : testing::kAllSyscalls) {
      for (int error : {EIO, EACCES, ENOENT, EINTR}) {
        for (int nth = 1; nth < 400; ++nth) {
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
          } else {
            EXPECT_TRUE(routine.verdict(outcome, clean, error))
                << where << " gave " << outcome << " (without faults: " << clean
                << ")";
          }
        }
      }
    }
  }
}

std::string Joined(const NameList& list) {
  std::string text;
  for (ListIndex k = list.lower; k <= UpperBound(list); ++k) {
    text += std::string(ListItem(list, k)) + ";";
  }
  return text;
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
  CheckUnderFaults({
      {"GetFileSize", [&] { return std::to_string(GetFileSize(file, false)); }},
      {"GetAttributes",
       [&] { return std::to_string(GetAttributes(file, false)); }},
      {"HasAttribute of a folder", [&] { return boxes(folder, false); }},
      {"GetFindData", [&] { return record(file); }, Absorbs({"Errore 0 0 0"})},
      {"GetFileSize by find record",
       [&] { return std::to_string(GetFileSize(file, true)); }, Absorbs({"0"})},
      // Each box is a query of its own; one failing query clears one box.
      {"HasAttribute by find record",
       [&] { return std::to_string(HasAttribute(hidden, 1, true)); },
       Absorbs({"0"})},
      {"GetFileDates",
       [&] {
         FileDates d = GetFileDates(file);
         return d.Created + d.LastWrite + d.LastAccess;
       },
       Absorbs({"(sconosciuto)(sconosciuto)(sconosciuto)"})},
      {"FileExists by opening",
       [&] { return std::to_string(FileExists(file, false)); }, Absorbs({"0"})},
      {"FileExists by listing",
       [&] { return std::to_string(FileExists(file, true)); },
       RaisesOrMissing("0")},
  });
}

TEST(FaultInjectionTest, Scanners) {
  testing::TempDir dir;
  // Names in several read windows, so a failure can fall between them.
  std::string bytes(100000, 'x');
  for (std::size_t at : {10u, 40000u, 70000u, 99000u}) {
    std::string name = " mod" + std::to_string(at) + ".dll ";
    bytes.replace(at, name.size(), name);
  }
  // A ProductName entry: the key, the pattern's NULs and the padding one,
  // then the value and its terminator.
  bytes += WidenText("ProductName") + std::string(4, '\0') + WidenText("Val") +
           std::string(2, '\0');
  std::string file = dir.Write("tool.exe", bytes);
  dir.Write("mod40000.dll", "x");

  auto deps = [&] {
    NameList list;
    bool read = GetDependencies(file, list);
    return std::string(read ? "read " : "failed ") + Joined(list);
  };
  NameList found;
  ASSERT_TRUE(GetDependencies(file, found));
  ASSERT_EQ(GetVersionString(file, 0), "Val");
  auto resolved = [&] {
    NameList list = found;
    bool all =
        ResolveDependencies(dir.path(), "C:\\Windows\\System\\", list, 1);
    return std::to_string(all) + " " + Joined(list);
  };
  // An absorbed failure keeps what was found before it.
  Verdict partialList = [](const std::string& outcome, const std::string& clean,
                           int) {
    const std::string names = clean.substr(clean.find(' ') + 1);
    return outcome == clean || (outcome.rfind("failed ", 0) == 0 &&
                                names.rfind(outcome.substr(7), 0) == 0);
  };
  // A failing existence test of one name leaves it bare, as a missing file
  // does; a failure of the folder itself reaches the caller.
  Verdict resolution = [&](const std::string& outcome, const std::string& clean,
                           int error) {
    if (Raises(outcome, clean, error)) return true;
    std::string bare = clean;
    bare.erase(bare.find(dir.path()), dir.path().size());
    return outcome == bare;
  };
  CheckUnderFaults({
      {"GetDependencies", deps, partialList},
      {"ResolveDependencies", resolved, resolution},
      {"GetVersionString", [&] { return GetVersionString(file, 0); },
       Absorbs({""})},
      {"GetVersionStrings",
       [&] {
         std::string joined;
         for (const std::string& text :
              GetVersionStrings(file, testing::kCommandSelectors)) {
           joined += text + ";";
         }
         return joined;
       },
       Absorbs({";;;;;;;;;"})},
  });
}

TEST(FaultInjectionTest, FolderSize) {
  testing::TempDir dir;
  dir.Write("a", "12345");
  dir.MakeDir("sub/deeper");
  dir.Write("sub/b", "123");
  dir.Write("sub/deeper/c", "1");
  dir.Write("sub/.d", "12");
  auto total = [&](bool includeSubfolders) {
    std::int64_t skipped = 0;
    std::int64_t bytes =
        GetFolderSize(dir.path(), includeSubfolders, false, &skipped);
    return std::to_string(bytes) + " skipped " + std::to_string(skipped);
  };
  // The folder itself failing is an error; an entry inside failing is
  // skipped, counted, and owned up to, never hidden in a clean total.
  Verdict partial = [](const std::string& outcome, const std::string& clean,
                       int error) {
    if (Raises(outcome, clean, error)) return true;
    std::istringstream seen(outcome), expected(clean);
    std::int64_t bytes, cleanBytes, skipped;
    std::string word;
    seen >> bytes >> word >> skipped;
    expected >> cleanBytes;
    return word == "skipped" && skipped > 0 && bytes <= cleanBytes;
  };
  CheckUnderFaults({
      {"GetFolderSize of its own files", [&] { return total(false); }, partial},
      {"GetFolderSize of the tree", [&] { return total(true); }, partial},
  });
}

}  // namespace
}  // namespace calvaro
