// SPDX-License-Identifier: MIT

// A file in memory that the unit can open by path, rewritten for each input.
#ifndef CALVARO_FUZZ_FUZZFILE_H_
#define CALVARO_FUZZ_FUZZFILE_H_

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace calvaro::fuzz {

// Holds pad zero bytes followed by the bytes given, so a short input can
// still land on any window edge. The path names the memory file through
// /proc, which the platform opens like any regular file.
class FuzzFile {
 public:
  FuzzFile() : fd_(memfd_create("calvaro-fuzz", 0)) {
    if (fd_ < 0) std::abort();
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }

  const std::string& Fill(std::size_t pad, std::string_view bytes) {
    if (ftruncate(fd_, 0) != 0 ||
        ftruncate(fd_, static_cast<off_t>(pad)) != 0 ||
        pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(pad)) !=
            static_cast<ssize_t>(bytes.size())) {
      std::abort();
    }
    return path_;
  }

 private:
  int fd_;
  std::string path_;
};

// The padding an input asks for in its first two bytes: up to two windows,
// so every edge of windows 0 to 2 can be reached.
inline std::size_t TakePad(std::string_view& input) {
  if (input.size() < 2) return 0;
  auto pad =
      static_cast<std::size_t>(static_cast<unsigned char>(input[0]) << 8 |
                               static_cast<unsigned char>(input[1]));
  input.remove_prefix(2);
  return pad;
}

}  // namespace calvaro::fuzz

#endif  // CALVARO_FUZZ_FUZZFILE_H_
