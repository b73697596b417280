// SPDX-License-Identifier: MIT

// Helpers shared by the tests: temporary trees, open-file counts and running
// a check as an unprivileged user.
#ifndef CALVARO_TESTS_TESTSUPPORT_H_
#define CALVARO_TESTS_TESTSUPPORT_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace calvaro::testing {

// An errno value as the platform throws it.
inline std::error_code ErrnoCode(int error) {
  return std::error_code(error, std::generic_category());
}

// A folder made under $TMPDIR (or /tmp) for one test, removed with everything
// in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder, ending with '/'.
  const std::string& path() const { return path_; }
  // Writes bytes into the file name (relative to the folder, its folders made
  // as needed); returns its path.
  std::string Write(std::string_view name, std::string_view bytes) const;
  // Makes the folder name (and its parents); returns its path with '/'.
  std::string MakeDir(std::string_view name) const;

 private:
  std::string path_;
};

// How many file descriptors the process holds now.
int CountOpenFds();

// Runs check in a child process that has dropped root to an unprivileged
// user, and returns its answer; no value when privileges cannot be dropped
// here (the caller then skips). Run directly when not root.
std::optional<bool> RunUnprivileged(const std::function<bool()>& check);

// The path of program in one of PATH's folders, as a shell would find it.
std::optional<std::string> FindOnPath(std::string_view program);
// A program of Wine's: on PATH as name, else where Debian's wine64 puts it
// without a link on PATH (/usr/lib/wine/packaged).
std::optional<std::string> FindWineProgram(const char* name,
                                           const char* packaged);
// Runs args[0] with args and this process's environment, without a shell;
// answers its exit status, or -1 when it could not start or did not exit.
// With quiet, its standard streams are /dev/null: a daemon it leaves behind
// then holds no pipe of the test runner's open.
int RunProgram(std::vector<std::string> args, bool quiet = false);
// The standard output of args[0] run as RunProgram does, its standard error
// quiet; no value when it could not start or did not exit with status 0.
std::optional<std::string> ProgramOutput(std::vector<std::string> args);

// Ends the whole run (exit status 3, naming what) when a case outlives its
// limit, so that a stop that never comes fails rather than stalls CI.
// Generous by default, since sanitizer builds run several times slower.
class Watchdog {
 public:
  explicit Watchdog(std::string what,
                    std::chrono::seconds limit = std::chrono::seconds(120));
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::string what_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread thread_;
};

}  // namespace calvaro::testing

#endif  // CALVARO_TESTS_TESTSUPPORT_H_
