// SPDX-License-Identifier: MIT

// The floor of listing a folder: getdents64 into a 1 MiB buffer until the
// end, nothing else done with the entries. Prints how many it met.
//
//   bare_listing FOLDER
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: bare_listing FOLDER\n", stderr);
    return 2;
  }
  const int fd = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<char> buffer(1 << 20);
  long records = 0;
  for (;;) {
    const ssize_t n = ::getdents64(fd, buffer.data(), buffer.size());
    if (n < 0) {
      std::perror(argv[1]);
      return 1;
    }
    if (n == 0) break;
    // Each record's length lies 16 bytes in (after d_ino and d_off).
    for (ssize_t at = 0; at < n;) {
      unsigned short length;
      __builtin_memcpy(&length, buffer.data() + at + 16, sizeof length);
      at += length;
      ++records;
    }
  }
  ::close(fd);
  std::printf("%ld\n", records);
  return 0;
}
