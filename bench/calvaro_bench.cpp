// Runs one routine of the unit for a benchmark script to time.
//
//   calvaro_bench folder DIR   prints GetFolderSize(DIR, true, false)
//
// Output goes through <cstdio>: iostreams would add their start-up to every
// run and to the peak memory measured against the baseline tools.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <system_error>

#include "routines/Calvaro.h"

int main(int argc, char** argv) {
  if (argc != 3 || std::string_view(argv[1]) != "folder") {
    std::fputs("usage: calvaro_bench folder DIR\n", stderr);
    return 2;
  }
  try {
    std::int64_t skipped = 0;
    std::int64_t total = calvaro::GetFolderSize(argv[2], true, false, &skipped);
    std::printf("%" PRId64 "\n", total);
    if (skipped != 0) {
      std::fprintf(stderr, "%" PRId64 " entries could not be read\n", skipped);
    }
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
