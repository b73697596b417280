// SPDX-License-Identifier: MIT

// Runs one routine of the unit on one file or folder and prints a short
// summary of its result, so that the scripts in bench/ can time it. Not a
// product command line. Output goes through <cstdio>: iostreams would add
// their start-up to every run and to the peak memory compared with the
// baseline tools.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/Ascii.h"
#include "platform/Platform.h"
#include "routines/Calvaro.h"
#include "routines/FilePass.h"
#include "routines/Threads.h"
#include "routines/WindowReader.h"

namespace {

// The nine texts the file command shows, in its order.
constexpr std::array<int, 9> kCommandSelectors = {0,  11, 10, 12, 14,
                                                  13, 2,  6,  1};

void PrintTexts(const std::vector<std::string>& texts) {
  for (const std::string& text : texts) std::printf("%s\n", text.c_str());
}

int Deps(const std::string& path) {
  calvaro::NameList list;
  bool read = calvaro::GetDependencies(path, list);
  std::printf("%s %lld\n", read ? "read" : "failed",
              static_cast<long long>(calvaro::UpperBound(list)));
  return 0;
}

int Version(const std::string& path, const char* selector) {
  std::printf("%s\n",
              calvaro::GetVersionString(path, std::atoi(selector)).c_str());
  return 0;
}

int Versions(const std::string& path) {
  PrintTexts(calvaro::GetVersionStrings(path, kCommandSelectors));
  return 0;
}

// The scanning work of the file command: one pass for the dependencies and
// the nine texts, then the dependencies' resolution.
int Command(const std::string& path) {
  calvaro::NameList list;
  calvaro::FileScan scan = calvaro::ScanFile(path, list, kCommandSelectors);
  calvaro::Resolution resolution;
  bool all = calvaro::ResolveFileModules(path, calvaro::kSystemFolderText, list,
                                         1, resolution);
  std::printf("%s, %lld names, %s, %zu system folders\n",
              scan.readToEnd ? "read" : "failed",
              static_cast<long long>(calvaro::UpperBound(list)),
              all ? "all found" : "not all found",
              resolution.tree.systemFolders.size());
  PrintTexts(scan.versions);
  return 0;
}

// The file command's scanning before the one pass: the dependencies, their
// resolution, then a second reading of the file for the nine texts.
int TwoPasses(const std::string& path) {
  calvaro::NameList list;
  calvaro::GetDependencies(path, list);
  bool all = calvaro::ResolveDependencies(calvaro::GetFolder(path),
                                          calvaro::kSystemFolderText, list, 1);
  std::printf("%lld names, %s\n",
              static_cast<long long>(calvaro::UpperBound(list)),
              all ? "all found" : "not all found");
  PrintTexts(calvaro::GetVersionStrings(path, kCommandSelectors));
  return 0;
}

// GetFolderSize(DIR, true, false) with its counts, as the folder command's
// tree lines: the total, the regular files and the folders below DIR.
int Folder(const std::string& folder) {
  try {
    std::int64_t skipped = 0;
    calvaro::FolderCounts counts;
    std::int64_t total =
        calvaro::GetFolderSize(folder, true, false, &skipped, &counts);
    std::printf("%" PRId64 " %" PRId64 " %" PRId64 "\n", total, counts.files,
                counts.folders);
    if (skipped != 0) {
      std::fprintf(stderr, "%" PRId64 " entries could not be read\n", skipped);
    }
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}

// FileSha256(FILE), printed as sha256sum prints it.
int Hash(const std::string& path) {
  try {
    std::printf("%s  %s\n", calvaro::FileSha256(path).value_or("-").c_str(),
                path.c_str());
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}

// The read floor of the file command: as many threads as its workers
// (CALVARO_THREADS, else the default count) read the same blocks, overlaps
// and all, in runs of kBlocksPerRun claimed in file order, and do nothing
// else with them.
int ReadFloor(const std::string& path) {
  using calvaro::detail::kWindowsPerBlock;
  try {
    const calvaro::platform::BinaryFile file =
        calvaro::platform::BinaryFile::Open(path);
    const std::int64_t length = std::max<std::int64_t>(file.Length(), 0);
    const std::int64_t stride = calvaro::kReadStride * kWindowsPerBlock;
    const std::size_t block = static_cast<std::size_t>((kWindowsPerBlock - 1) *
                                                       calvaro::kReadStride) +
                              calvaro::kReadWindow;
    const std::int64_t blocks = (length + stride - 1) / stride;
    std::atomic<std::int64_t> next{0};
    std::atomic<std::uint64_t> bytes{0};
    auto work = [&] {
      auto buffer = std::make_unique_for_overwrite<char[]>(block);
      std::uint64_t read = 0;
      for (;;) {
        const std::int64_t first =
            next.fetch_add(calvaro::detail::kBlocksPerRun);
        if (first >= blocks) break;
        const std::int64_t end =
            std::min(blocks, first + calvaro::detail::kBlocksPerRun);
        for (std::int64_t b = first; b < end; ++b) {
          read += file.ReadAt(b * stride, buffer.get(), block);
        }
      }
      bytes.fetch_add(read);
    };
    const int threads = calvaro::detail::WorkerThreads();
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t) workers.emplace_back(work);
    work();
    for (std::thread& worker : workers) worker.join();
    std::printf("%" PRIu64 " bytes\n", bytes.load());
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}

// What telling Windows' own modules apart costs beside resolution itself:
// the file's names resolved rounds times in its Windows tree, against the
// list's lookups for the same names as many times (whether each is Windows'
// own, an API set, a known DLL of the tree), in one run.
int Lookups(const std::string& path, const char* roundsText) {
  const int rounds = std::max(1, std::atoi(roundsText));
  calvaro::NameList found;
  calvaro::GetDependencies(path, found);
  using Clock = std::chrono::steady_clock;
  calvaro::Resolution resolution;
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    calvaro::NameList list = found;
    calvaro::ResolveFileModules(path, calvaro::kSystemFolderText, list, 1,
                                resolution);
  }
  const Clock::time_point resolved = Clock::now();
  const std::vector<std::string>& known = resolution.tree.knownDlls;
  std::size_t hits = 0;
  for (int i = 0; i < rounds; ++i) {
    for (calvaro::ListIndex k = 1; k <= calvaro::UpperBound(found); ++k) {
      const std::string_view name = calvaro::ListItem(found, k);
      hits += calvaro::IsWindowsModule(name);
      hits += calvaro::IsApiSetName(name);
      hits += std::binary_search(known.begin(), known.end(),
                                 calvaro::LowerAsciiName(name));
    }
  }
  const Clock::time_point looked = Clock::now();
  const double resolving =
      std::chrono::duration<double>(resolved - start).count();
  const double lookups =
      std::chrono::duration<double>(looked - resolved).count();
  std::printf(
      "names %lld rounds %d resolution %.6f s lookups %.6f s "
      "ratio %.5f (%zu hits)\n",
      static_cast<long long>(calvaro::UpperBound(found)), rounds, resolving,
      lookups, lookups / resolving, hits);
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: calvaro_bench deps FILE\n"
               "       calvaro_bench version FILE SELECTOR\n"
               "       calvaro_bench versions FILE\n"
               "       calvaro_bench command FILE\n"
               "       calvaro_bench twopasses FILE\n"
               "       calvaro_bench folder DIR\n"
               "       calvaro_bench hash FILE\n"
               "       calvaro_bench pread FILE\n"
               "       calvaro_bench lookups FILE ROUNDS\n"
               "       calvaro_bench threads\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "threads") {
    std::printf("%d\n", calvaro::detail::WorkerThreads());
    return 0;
  }
  if (argc < 3) return Usage();
  const std::string_view mode = argv[1];
  const std::string path = argv[2];
  if (mode == "deps" && argc == 3) return Deps(path);
  if (mode == "version" && argc == 4) return Version(path, argv[3]);
  if (mode == "versions" && argc == 3) return Versions(path);
  if (mode == "command" && argc == 3) return Command(path);
  if (mode == "twopasses" && argc == 3) return TwoPasses(path);
  if (mode == "folder" && argc == 3) return Folder(path);
  if (mode == "hash" && argc == 3) return Hash(path);
  if (mode == "pread" && argc == 3) return ReadFloor(path);
  if (mode == "lookups" && argc == 4) return Lookups(path, argv[3]);
  return Usage();
}
