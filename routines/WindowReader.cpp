// SPDX-License-Identifier: MIT

#include "routines/WindowReader.h"

#include <algorithm>
#include <atomic>
#include <system_error>

#include "routines/Calvaro.h"
#include "routines/TestKnobs.h"

namespace calvaro::detail {
namespace {

std::atomic<std::int64_t> holeBlocks{0};

// Seven strides and one window, 233,000 bytes per read call.
constexpr std::size_t kBlockBytes =
    static_cast<std::size_t>((kWindowsPerBlock - 1) * kReadStride) +
    kReadWindow;

}  // namespace

std::int64_t LastWindow(std::int64_t length) {
  std::int64_t whole = length / kReadStride;
  std::int64_t twiceRest = 2 * (length % kReadStride);
  if (twiceRest > kReadStride || (twiceRest == kReadStride && whole % 2 != 0)) {
    ++whole;
  }
  return whole;
}

WindowReader::WindowReader(const platform::BinaryFile& file,
                           std::int64_t length, std::int64_t first,
                           std::int64_t end, bool holes)
    : file_(file),
      last_(end - 1),
      next_(first),
      blockFirst_(first),
      blockEnd_(first),
      holes_(holes) {
  length = std::max<std::int64_t>(length, 0);
  // The run's bytes bound the buffer: a small file takes a small one.
  std::int64_t bytes = std::max<std::int64_t>(
      0, std::min(length, (end - 1) * kReadStride +
                              static_cast<std::int64_t>(kReadWindow)) -
             first * kReadStride);
  capacity_ = static_cast<std::size_t>(
      std::min(bytes, static_cast<std::int64_t>(kBlockBytes)));
  buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
}

WindowReader::~WindowReader() {
  if (holeBlocks_ > 0) {
    holeBlocks.fetch_add(holeBlocks_, std::memory_order_relaxed);
  }
}

std::int64_t HoleBlocksSkipped() {
  return holeBlocks.load(std::memory_order_relaxed);
}

void WindowReader::ReadBlock() {
  blockFirst_ = next_;
  blockEnd_ = std::min(next_ + kWindowsPerBlock, last_ + 1);
  std::size_t wanted = std::min(
      capacity_,
      static_cast<std::size_t>((blockEnd_ - 1 - blockFirst_) * kReadStride) +
          kReadWindow);
  const std::int64_t offset = blockFirst_ * kReadStride;
  if (holes_ && InHole(offset, offset + static_cast<std::int64_t>(wanted))) {
    filled_ = 0;  // every window of the block empty
    ++holeBlocks_;
    windowByWindow_ = false;
    return;
  }
  ++blocksRead_;
  try {
    filled_ = file_.ReadAt(offset, buffer_.get(), wanted);
    windowByWindow_ = false;
  } catch (const std::system_error&) {
    // Not absorbed: the window that meets the failure reads it again and
    // throws, after the windows before it have been scanned.
    windowByWindow_ = true;
  }
}

bool WindowReader::InHole(std::int64_t begin, std::int64_t end) {
  // One query a hole: blocks up to the data it reported need none.
  if (begin < holeFrom_ || begin >= dataFrom_) {
    holeFrom_ = begin;
    dataFrom_ = file_.DataFrom(begin);
  }
  return end <= dataFrom_;
}

bool WindowReader::Next(std::string_view& window) {
  if (next_ > last_) return false;
  if (next_ >= blockEnd_) ReadBlock();
  if (windowByWindow_) {
    std::size_t size = std::min(capacity_, kReadWindow);
    std::size_t got = file_.ReadAt(next_ * kReadStride, buffer_.get(), size);
    window = std::string_view(buffer_.get(), got);
  } else {
    auto offset = static_cast<std::size_t>((next_ - blockFirst_) * kReadStride);
    window = offset < filled_
                 ? std::string_view(buffer_.get() + offset,
                                    std::min(kReadWindow, filled_ - offset))
                 : std::string_view();
  }
  ++next_;
  return true;
}

}  // namespace calvaro::detail
