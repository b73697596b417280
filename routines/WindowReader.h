// SPDX-License-Identifier: MIT

// The read windows of the byte scanners, taken from large blocks.
#ifndef CALVARO_ROUTINES_WINDOWREADER_H_
#define CALVARO_ROUTINES_WINDOWREADER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/Platform.h"

namespace calvaro::detail {

// Index of the last window of a file of length bytes: length / kReadStride
// rounded to the nearest whole number, ties to the even one. Windows 0 to it
// are read, which always reaches past the end of the file.
std::int64_t LastWindow(std::int64_t length);

// Windows per block: one read call fetches this many windows, overlaps and
// all. Each worker of a parallel scan holds one block, so blocks stay small;
// 8, 16 and 36 windows scan at the same speed.
inline constexpr std::int64_t kWindowsPerBlock = 8;

// Hands out windows 0 to LastWindow(length) of an open file in order, or a
// run of them, each holding the bytes that exist at its place. Many windows
// are read with one call, so memory stays at one block (233,000 bytes) whatever
// the file's size. A failing read throws at the window it concerns, as
// reading that window on its own would, so the windows before it are still
// handed out. Readers of one file may run on several threads at once.
//
// With holes, a block that lies wholly in a hole the file system reports is
// not read: its windows are handed out empty. A hole reads as zeros, and
// neither scanner finds anything in zeros, so an empty window gives what its
// zeros would; only the kernel's copy of them is spared.
class WindowReader {
 public:
  // Windows first to end - 1 of a file of length bytes; holes: the file may
  // hold holes (BinaryFile::MayHoldHoles).
  WindowReader(const platform::BinaryFile& file, std::int64_t length,
               std::int64_t first, std::int64_t end, bool holes);
  ~WindowReader();
  WindowReader(const WindowReader&) = delete;
  WindowReader& operator=(const WindowReader&) = delete;

  // The next window, or false after the last one. Throws when its bytes
  // cannot be read; the view lasts until the next call.
  bool Next(std::string_view& window);
  // Index of the window Next handed out last.
  std::int64_t index() const { return next_ - 1; }
  // Whether every block handed out so far lay in a hole and was not read.
  bool onlyHoles() const { return blocksRead_ == 0 && blockEnd_ > blockFirst_; }

 private:
  void ReadBlock();
  // Whether the bytes from begin to end, which come after those of the
  // previous call, lie in a hole.
  bool InHole(std::int64_t begin, std::int64_t end);

  const platform::BinaryFile& file_;
  std::int64_t last_ = 0;  // the last window handed out
  std::int64_t next_ = 0;
  std::int64_t blockFirst_ = 0;  // first window of the block in the buffer
  std::int64_t blockEnd_ = 0;    // one past its last window
  bool windowByWindow_ = false;  // the block read failed: read each window
  const bool holes_;
  // The file system reported no data from holeFrom_ up to dataFrom_.
  std::int64_t holeFrom_ = 0;
  std::int64_t dataFrom_ = 0;
  std::int64_t blocksRead_ = 0;
  std::int64_t holeBlocks_ = 0;  // not read
  std::size_t capacity_ = 0;
  std::size_t filled_ = 0;
  std::unique_ptr<char[]> buffer_;
};

}  // namespace calvaro::detail

#endif  // CALVARO_ROUTINES_WINDOWREADER_H_
