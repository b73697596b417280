// SPDX-License-Identifier: MIT

// The program's command line: at most one path to inspect, --help and
// --version. Parsing needs no display and no application object, so help,
// version and usage errors work without a graphical session.
#ifndef CALVARO_CLI_COMMANDLINE_H_
#define CALVARO_CLI_COMMANDLINE_H_

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace calvaro::cli {

struct CommandLine {
  enum class Outcome {
    kStart,       // show the window, then run command on path
    kPrint,       // print text on standard output, exit 0
    kUsageError,  // print text on standard error, exit 2
    kJson,        // one JSON record a path, no window
    kReport,      // the window's copied report for each path, no window
    kToShip,      // the modules to ship beside each path, no window
  };
  enum class Command { kNone, kFile, kFolder };

  Outcome outcome = Outcome::kStart;
  Command command = Command::kNone;
  // The argument's bytes exactly as argv held them, made absolute; a folder
  // ends with '/'.
  std::string path;
  // UTF-8, ending with a newline.
  std::string text;
  // kJson, kReport and kToShip: the paths as argv held them, in order, or the
  // file that lists them ("-" for standard input), NUL-separated.
  std::vector<std::string> paths;
  std::optional<std::string> files0From;
  // Folders searched for modules after the system folders (--search-dir),
  // by the headless modes and by the window's file command alike.
  std::vector<std::string> searchDirs;
  // --toolchain[=TRIPLET]: the runtime folders of mingw-w64 too, of TRIPLET
  // or (empty) of the triplet for each program's machine.
  std::optional<std::string> toolchain;
  bool transitive = false;  // --transitive
  bool null = false;        // -0: kToShip ends each path with a NUL
  bool hash = false;        // --hash: each file's SHA-256 too
};

inline constexpr int kUsageExitCode = 2;
inline constexpr int kNoSessionExitCode = 1;

// Reads argv (argv[0] is the program). A path that is a folder gives the
// folder command; any other path, missing or unreadable ones included, the
// file command, which shows what it can learn of it.
CommandLine ParseCommandLine(int argc, const char* const* argv);

// Whether Qt has a platform to open a window on: a display server named by
// DISPLAY or WAYLAND_DISPLAY, or a platform chosen with QT_QPA_PLATFORM.
// getenv is the environment lookup (std::getenv in the program).
bool HasGraphicalSession(const std::function<const char*(const char*)>& getenv);
// The one line printed on standard error when there is none.
std::string NoSessionMessage();
// The one line printed when the session named cannot be reached, with what
// the toolkit said of it.
std::string UnreachableSessionMessage(const std::string& why);

// A path of kJson or kReport as the window would take it: made absolute
// from the working folder, a folder ending with its separator; and whether
// it is a folder.
std::string InspectedPath(const std::string& path, bool& folder);

}  // namespace calvaro::cli

#endif  // CALVARO_CLI_COMMANDLINE_H_
