// SPDX-License-Identifier: MIT

#include "tests/TestSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace calvaro::testing {

// Gives tests scratch folders, child processes and a time limit. A TempDir owns its tree from
// construction to destruction, and its write helpers join names onto a stored path that ends in a
// slash. The program runners pass argv[0] to posix_spawn, which does not search PATH, so callers
// first turn a bare name into a path with FindOnPath or FindWineProgram. Lookups and runs report
// failure through an empty optional or -1, while TempDir throws.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr ? base : "/tmp") + "/calvaro-test-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  }
  // Open to all, so a check run as an unprivileged user can reach inside.
  chmod(pattern.c_str(), 0755);
  path_ = pattern + "/";
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave folders without permissions behind; give them back first.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied,
           ignored);
       it != std::filesystem::recursive_directory_iterator();
       it.increment(ignored)) {
    // is_directory follows links, so without the second test a link to a folder outside the tree
    // would have its target's permissions changed.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      // This runs when the folder is visited, before increment tries to descend into it.
      std::filesystem::permissions(it->path(),
                                   std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(std::string_view name,
                           std::string_view bytes) const {
  std::string file = path_ + std::string(name);
  std::filesystem::create_directories(
      std::filesystem::path(file).parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file);
  return file;
}

std::string TempDir::MakeDir(std::string_view name) const {
  std::string folder = path_ + std::string(name);
  std::filesystem::create_directories(folder);
  return folder + "/";
}

int CountOpenFds() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
    --count;  // the listing's own descriptor
  }
  return count;
}

std::optional<bool> RunUnprivileged(const std::function<bool()>& check) {
  if (geteuid() != 0) return check();
  pid_t child = fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    // Groups go first and the user last, since after setuid the process may no longer change its
    // groups.
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 ||
        setuid(kNobody) != 0) {
      // Status 2 is kept for a failed drop; the answer itself uses 0 for true and 1 for false.
      _exit(2);
    }
    _exit(check() ? 0 : 1);
  }
  int status = 0;
  // A child ended by a signal yields false rather than no value, so a crash fails the test instead
  // of skipping it.
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return false;
  if (WEXITSTATUS(status) == 2) return std::nullopt;
  return WEXITSTATUS(status) == 0;
}

std::optional<std::string> FindWineProgram(const char* name,
                                           const char* packaged) {
  if (std::optional<std::string> found = FindOnPath(name)) return found;
  const std::string path = std::string("/usr/lib/wine/") + packaged;
  if (access(path.c_str(), X_OK) == 0) return path;
  return std::nullopt;
}

std::optional<std::string> FindOnPath(std::string_view program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view folders(path);
  for (;;) {
    const std::size_t end = folders.find(':');
    std::string folder(folders.substr(0, end));
    // An empty entry means the current folder: "/bin::/opt" tries /bin, then ".", then /opt.
    if (folder.empty()) folder = ".";
    const std::string candidate = folder + "/" + std::string(program);
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string_view::npos) return std::nullopt;
    folders.remove_prefix(end + 1);
  }
}

int RunProgram(std::vector<std::string> args, bool quiet) {
  std::vector<char*> argv;
  // The pointers refer to this function's own copy of args, which outlives the spawn.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) {
    for (int fd : {0, 1, 2}) {
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                       fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
  }
  pid_t child;
  const int spawned =
      posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error instead of setting errno, and child holds no usable id then.
  if (spawned != 0) return -1;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<std::string> ProgramOutput(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int pipeFds[2];
  // Close-on-exec keeps both pipe ends out of the program; the copy that dup2 makes as descriptor
  // 1 stays open.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child;
  const int spawned =
      posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While this process held a write end, the read loop would never see end of file.
  close(pipeFds[1]);
  std::string out;
  if (spawned == 0) {
    char buffer[65536];
    // Output is drained before waiting, because a program that fills the pipe would block and not
    // exit.
    for (;;) {
      const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
      if (n > 0) {
        out.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
  }
  close(pipeFds[0]);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

Watchdog::Watchdog(std::string what, std::chrono::seconds limit)
    : what_(std::move(what)), thread_([this, limit] {
        std::unique_lock lock(mutex_);
        // The predicate covers spurious wakeups and a finish set before the wait began.
        if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
          std::fprintf(stderr, "watchdog: %s did not finish in time\n",
                       what_.c_str());
          std::_Exit(3);
        }
      }) {}

Watchdog::~Watchdog() {
  {
    // Setting the flag under the mutex keeps the notification from falling between the thread's
    // check and its sleep.
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  done_.notify_one();
  // The thread uses the other members, so it must end before they are destroyed.
  thread_.join();
}

}  // namespace calvaro::testing
