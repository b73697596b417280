// SPDX-License-Identifier: MIT

// The file digest: published digests, coreutils' sha256sum on files that end
// at and around the block edges and on a 5 GiB sparse file, the progress the
// pump sees, a pump that stops it, a file that changes while it is read, and
// the errors it passes on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/Platform.h"
#include "routines/Calvaro.h"
#include "tests/ScanSupport.h"
#include "tests/TestSupport.h"

namespace calvaro {
namespace {

using testing::CountOpenFds;
using testing::PumpGuard;
using testing::TempDir;
using namespace std::string_literals;

constexpr auto kBlock = static_cast<std::int64_t>(kDigestBlock);

// Random bytes: a block hashed twice, left out or taken out of order gives
// another digest.
std::string RandomBytes(std::int64_t size) {
  std::mt19937 rng(static_cast<std::mt19937::result_type>(size));
  std::string bytes(static_cast<std::size_t>(size), '\0');
  for (char& byte : bytes) byte = static_cast<char>(rng());
  return bytes;
}

// coreutils' sha256sum of a file, started at once so that it can run beside
// the routine. It reads the file on its standard input: its answer then
// quotes no name.
class Sha256sum {
 public:
  explicit Sha256sum(const std::string& path) {
    std::optional<std::string> program = testing::FindOnPath("sha256sum");
    if (!program || pipe2(out_, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_[1], 1);
    char* argv[] = {program->data(), nullptr};
    if (posix_spawn(&child_, program->c_str(), &actions, nullptr, argv,
                    environ) != 0) {
      child_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(out_[1]);
  }
  ~Sha256sum() {
    if (out_[0] >= 0) close(out_[0]);
  }
  Sha256sum(const Sha256sum&) = delete;
  Sha256sum& operator=(const Sha256sum&) = delete;

  // Its 64 hex digits, or a text that says why there are none.
  std::string Digest() {
    if (child_ < 0) return "(sha256sum did not start)";
    std::string text;
    char buffer[256];
    for (;;) {
      ssize_t n = read(out_[0], buffer, sizeof buffer);
      if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
      if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    int status = 0;
    while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        text.size() != 64 + "  -\n"s.size()) {
      return "(sha256sum failed: " + text + ")";
    }
    return text.substr(0, 64);
  }

 private:
  int out_[2] = {-1, -1};
  pid_t child_ = -1;
};

TEST(FileSha256Test, PublishedDigests) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* digest;
  };
  const Case cases[] = {
      {"empty", "",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"one byte", "a",
       "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb"},
      {"one NUL", "\0"s,
       "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d"},
      {"abc", "abc",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the padding takes a second 64-byte round.
      {"two rounds", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"a million a", std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    EXPECT_EQ(FileSha256(dir.Write("file", c.bytes)), c.digest) << c.what;
  }
}

// Lengths at the block edges: the pump runs once a block, short last block
// included, after the progress counts the bytes read so far.
TEST(FileSha256Test, BlockEdgesAgreeWithSha256sum) {
  const std::int64_t lengths[] = {
      0, 1, kBlock - 1, kBlock, kBlock + 1, 2 * kBlock, 3 * kBlock + 12345,
  };
  TempDir dir;
  for (std::int64_t length : lengths) {
    const std::string path = dir.Write("file", RandomBytes(length));
    Sha256sum expected(path);
    std::vector<platform::Progress> seen;
    PumpGuard pump([&](int) { seen.push_back(platform::CurrentProgress()); });
    EXPECT_EQ(FileSha256(path), expected.Digest()) << length;
    ASSERT_EQ(std::ssize(seen), (length + kBlock - 1) / kBlock) << length;
    for (std::size_t k = 0; k < seen.size(); ++k) {
      const auto blocks = static_cast<std::int64_t>(k + 1);
      EXPECT_EQ(seen[k].bytesRead, std::min(blocks * kBlock, length))
          << length << " block " << k;
      EXPECT_EQ(seen[k].bytesTotal, length) << length << " block " << k;
    }
  }
}

TEST(FileSha256Test, NamesAsTheyAre) {
  TempDir dir;
  for (const char* name : {"new\nline", " spaced out ", "\xff\xfe bytes"}) {
    EXPECT_EQ(
        FileSha256(dir.Write(name, "abc")),
        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")
        << name;
  }
}

// 5 GiB, all one hole: well past what 32 bits count.
TEST(FileSha256Test, FiveGiBSparseFileAgreesWithSha256sum) {
  TempDir dir;
  constexpr std::int64_t kFiveGiB = std::int64_t{5} << 30;
  const std::string path = dir.Write("sparse", "");
  struct stat st;
  if (truncate(path.c_str(), kFiveGiB) != 0 || stat(path.c_str(), &st) != 0 ||
      st.st_blocks * 512 >= kFiveGiB) {
    GTEST_SKIP() << "the file system here makes no sparse file";
  }
  Sha256sum expected(path);
  platform::Progress last;
  PumpGuard pump([&](int) { last = platform::CurrentProgress(); });
  EXPECT_EQ(FileSha256(path), expected.Digest());
  EXPECT_EQ(pump.runs(), kFiveGiB / kBlock);
  EXPECT_EQ(last.bytesRead, kFiveGiB);
  EXPECT_EQ(last.bytesTotal, kFiveGiB);
}

struct Stop {
  int at;
};

// A pump that throws (Esc, the window closed) ends the digest with that very
// error, and the file is closed.
TEST(FileSha256Test, APumpThatThrowsStopsIt) {
  TempDir dir;
  const std::string path = dir.Write("file", RandomBytes(3 * kBlock + 10));
  for (int stopAt : {1, 2, 4}) {
    const int fds = CountOpenFds();
    PumpGuard pump([stopAt](int runs) {
      if (runs == stopAt) throw Stop{runs};
    });
    try {
      FileSha256(path);
      ADD_FAILURE() << "no stop at " << stopAt;
    } catch (const Stop& stop) {
      EXPECT_EQ(stop.at, stopAt);
    }
    EXPECT_EQ(pump.runs(), stopAt);
    EXPECT_EQ(CountOpenFds(), fds) << stopAt;
  }
}

// Changed after the first block was read: no digest, since the bytes hashed
// were no one state of the file, and the progress never above 100 %. Left
// alone, the same file is hashed.
TEST(FileSha256Test, AFileThatChangesGetsNoDigest) {
  const std::int64_t initial = 3 * kBlock + 10;
  const std::string bytes = RandomBytes(4 * kBlock + 100);
  const std::string_view first =
      std::string_view(bytes).substr(0, std::size_t(initial));
  struct Case {
    const char* what;
    std::function<void(const std::string&)> act;  // none: left alone
  };
  const Case cases[] = {
      {"left alone", nullptr},
      {"grows into a fifth block",
       [&](const std::string& path) {
         std::ofstream(path, std::ios::binary | std::ios::app)
             .write(bytes.data() + initial,
                    std::streamsize(bytes.size()) - initial);
       }},
      {"shrinks ahead of the reading",
       [](const std::string& path) {
         ASSERT_EQ(truncate(path.c_str(), kBlock + kBlock / 2), 0);
       }},
      {"shrinks behind the reading",
       [](const std::string& path) {
         ASSERT_EQ(truncate(path.c_str(), kBlock / 2), 0);
       }},
      // Only the times tell.
      {"rewritten in place",
       [](const std::string& path) {
         const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(pwrite(fd, "y", 1, 2 * kBlock), 1);
         close(fd);
       }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.Write("file", first);
    // Any change from now on gives the file another modification time.
    const std::string probe = dir.Write("clock", "");
    struct stat set {};
    struct stat now {};
    stat(path.c_str(), &set);
    do {
      utimensat(AT_FDCWD, probe.c_str(), nullptr, 0);
      stat(probe.c_str(), &now);
    } while (now.st_mtim.tv_sec == set.st_mtim.tv_sec &&
             now.st_mtim.tv_nsec == set.st_mtim.tv_nsec);
    bool fits = true;
    PumpGuard pump([&](int runs) {
      const platform::Progress& progress = platform::CurrentProgress();
      fits = fits && progress.bytesRead <= progress.bytesTotal;
      if (runs == 1 && c.act) c.act(path);
    });
    const std::optional<std::string> digest = FileSha256(path);
    EXPECT_TRUE(fits) << c.what;
    if (c.act) {
      EXPECT_FALSE(digest) << c.what;
    } else {
      Sha256sum expected(dir.Write("expected", first));
      EXPECT_EQ(digest, expected.Digest()) << c.what;
    }
  }
}

// Each error comes from the platform, with its errno and the path; nothing is
// left open.
TEST(FileSha256Test, ThrowsWhatTheFileCannotGive) {
  TempDir dir;
  const std::string fifo = dir.path() + "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  struct Case {
    std::string path;
    std::errc error;
  };
  const Case cases[] = {
      {dir.path() + "missing", std::errc::no_such_file_or_directory},
      {dir.MakeDir("folder"), std::errc::is_a_directory},
      {fifo, std::errc::invalid_argument},  // refused unopened: no wait
      {"", std::errc::no_such_file_or_directory},
  };
  auto failure = [](const std::string& path) -> std::optional<std::errc> {
    try {
      FileSha256(path);
    } catch (const std::system_error& error) {
      if (std::string(error.what()).find(path) == std::string::npos) {
        ADD_FAILURE() << "no path in " << error.what();
      }
      return static_cast<std::errc>(error.code().value());
    }
    return std::nullopt;
  };
  for (const Case& c : cases) {
    const int fds = CountOpenFds();
    PumpGuard pump;
    EXPECT_EQ(failure(c.path), c.error) << c.path;
    EXPECT_EQ(pump.runs(), 0) << c.path;
    EXPECT_EQ(CountOpenFds(), fds) << c.path;
  }

  // A read that fails in the third block, after two pump runs.
  const std::string bad = dir.Write("bad", RandomBytes(3 * kBlock));
  const int fds = CountOpenFds();
  PumpGuard pump;
  {
    testing::BadSectorGuard sector(2 * kBlock + 5);
    EXPECT_EQ(failure(bad), std::errc::io_error);
  }
  EXPECT_EQ(pump.runs(), 2);
  EXPECT_EQ(CountOpenFds(), fds);
}

TEST(FileSha256Test, ThrowsForAFileItMayNotRead) {
  TempDir dir;
  const std::string path = dir.Write("locked", "abc");
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  std::optional<bool> refused = testing::RunUnprivileged([&] {
    try {
      FileSha256(path);
    } catch (const std::system_error& error) {
      return error.code() == std::errc::permission_denied;
    }
    return false;
  });
  if (!refused) GTEST_SKIP() << "cannot drop privileges here";
  EXPECT_TRUE(*refused);
}

}  // namespace
}  // namespace calvaro
