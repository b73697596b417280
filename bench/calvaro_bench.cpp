// Runs one routine of the unit on one file and prints a short summary of its
// result, so that bench/run can time it. Not a product command line.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "routines/Calvaro.h"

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

// The scanning work of the file command: the dependencies, their resolution
// and the nine texts.
int Command(const std::string& path) {
  calvaro::NameList list;
  calvaro::GetDependencies(path, list);
  bool all = calvaro::ResolveDependencies(calvaro::GetFolder(path),
                                          "C:\\Windows\\System\\", list, 1);
  std::printf("%lld names, %s\n",
              static_cast<long long>(calvaro::UpperBound(list)),
              all ? "all found" : "not all found");
  PrintTexts(calvaro::GetVersionStrings(path, kCommandSelectors));
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: calvaro_bench deps FILE\n"
               "       calvaro_bench version FILE SELECTOR\n"
               "       calvaro_bench versions FILE\n"
               "       calvaro_bench command FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string_view mode = argv[1];
  const std::string path = argv[2];
  if (mode == "deps" && argc == 3) return Deps(path);
  if (mode == "version" && argc == 4) return Version(path, argv[3]);
  if (mode == "versions" && argc == 3) return Versions(path);
  if (mode == "command" && argc == 3) return Command(path);
  return Usage();
}
