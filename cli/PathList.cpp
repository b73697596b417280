// SPDX-License-Identifier: MIT

#include "cli/PathList.h"

#include <utility>

namespace calvaro::cli {
namespace {

// Hands out one path at a time, either from a vector or cut at NULs from a stream. Whether stream_
// is set picks the way, and the stream is read in blocks into a buffer that keeps an unfinished
// name between reads.
constexpr std::size_t kReadSize = 64 * 1024;

}  // namespace

PathList::PathList(std::vector<std::string> paths) : paths_(std::move(paths)) {}

PathList::PathList(platform::InputStream stream) : stream_(std::move(stream)) {}

PathList PathList::FromList(const std::string& file) {
  return PathList(file == "-" ? platform::InputStream::StandardInput()
                              : platform::InputStream::Open(file));
}

bool PathList::Next(std::string& path) {
  if (!stream_) {
    if (next_ >= paths_.size()) return false;
    path = paths_[next_++];
    return true;
  }
  std::size_t searched = start_;
  for (;;) {
    const std::size_t end = buffer_.find('\0', searched);
    if (end != std::string::npos) {
      path.assign(buffer_, start_, end - start_);
      start_ = end + 1;
      return true;
    }
    if (ended_) break;
    // What was handed out goes before more is read.
    buffer_.erase(0, start_);
    start_ = 0;
    // The bytes kept hold no NUL, so the search resumes at the new ones and a name spanning
    // several blocks is not searched again.
    searched = buffer_.size();
    buffer_.resize(searched + kReadSize);
    const std::size_t n = stream_->Read(buffer_.data() + searched, kReadSize);
    buffer_.resize(searched + n);
    ended_ = n == 0;
  }
  // The last name may end without its NUL.
  if (start_ >= buffer_.size()) return false;
  path.assign(buffer_, start_);
  start_ = buffer_.size();
  return true;
}

}  // namespace calvaro::cli
