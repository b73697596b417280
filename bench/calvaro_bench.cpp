// SPDX-License-Identifier: MIT

// Runs one routine of the unit on one file or folder and prints a short
// summary of its result, so that the scripts in bench/ can time it. Not a
// product command line. Output goes through <cstdio>: iostreams would add
// their start-up to every run and to the peak memory compared with the
// baseline tools.
#include <array>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "routines/Calvaro.h"
#include "routines/Threads.h"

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

int Usage() {
  std::fprintf(stderr,
               "usage: calvaro_bench deps FILE\n"
               "       calvaro_bench version FILE SELECTOR\n"
               "       calvaro_bench versions FILE\n"
               "       calvaro_bench command FILE\n"
               "       calvaro_bench twopasses FILE\n"
               "       calvaro_bench folder DIR\n"
               "       calvaro_bench hash FILE\n"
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
  return Usage();
}
