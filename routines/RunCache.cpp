// SPDX-License-Identifier: MIT

// Facts of folders learnt once per run and shared by its files.
#include "routines/RunCache.h"

#include <algorithm>
#include <system_error>
#include <tuple>

#include "platform/Ascii.h"
#include "routines/ModuleCollector.h"

namespace calvaro {
namespace {

// A listing's buffer, as resolution sizes its own: about twice the folder's
// reported size, within these bounds.
constexpr std::int64_t kLeastListingBuffer = std::int64_t{32} << 10;
constexpr std::int64_t kMostListingBuffer = std::int64_t{1} << 20;

// What a kept fact costs beside its own bytes: its key, its node, its
// sources.
constexpr std::size_t kNodeBytes = 160;

// A time equal to moment counts as changed since, so a change on the boundary itself is treated as
// recent.
bool ChangedSince(const platform::UnixTime& time,
                  RunCache::Clock::time_point moment) {
  const auto since = std::chrono::seconds(time.seconds) +
                     std::chrono::nanoseconds(time.nanoseconds);
  return RunCache::Clock::time_point(
             std::chrono::duration_cast<RunCache::Clock::duration>(since)) >=
         moment;
}

}  // namespace

void FolderNames::Add(std::string_view name) {
  // The name's place is an offset taken before the append, so it marks where the name will begin
  // and stays right when text_ moves as it grows.
  entries_.push_back({detail::FoldedNameSet::Hash(name),
                      static_cast<std::uint32_t>(text_.size()),
                      static_cast<std::uint32_t>(name.size())});
  text_.append(name);
}

void FolderNames::Seal() {
  // Find's binary search needs the order by hash; size and then bytes settle the order of names
  // sharing a hash, which gives Find its byte order.
  std::sort(
      entries_.begin(), entries_.end(), [this](const Entry& a, const Entry& b) {
        return std::tie(a.hash, a.size) < std::tie(b.hash, b.size) ||
               (a.hash == b.hash && a.size == b.size && NameOf(a) < NameOf(b));
      });
  text_.shrink_to_fit();
  entries_.shrink_to_fit();
}

// The views returned point into text_, so they hold only while this object lives and no name is
// added.
std::vector<std::string_view> FolderNames::Find(std::string_view name) const {
  std::vector<std::string_view> matches;
  const std::uint64_t hash = detail::FoldedNameSet::Hash(name);
  auto at = std::lower_bound(
      entries_.begin(), entries_.end(), hash,
      [](const Entry& entry, std::uint64_t h) { return entry.hash < h; });
  for (; at != entries_.end() && at->hash == hash; ++at) {
    const std::string_view listed = NameOf(*at);
    // Different names can share a hash, so each one in the run is compared itself.
    if (EqualsIgnoringCase(listed, name)) matches.push_back(listed);
  }
  // Equal names ignoring case have one length: already in byte order.
  return matches;
}

std::size_t FolderNames::Bytes() const {
  return sizeof *this + text_.capacity() + entries_.capacity() * sizeof(Entry);
}

std::shared_ptr<FolderNames> ReadFolderNames(const platform::Folder& folder,
                                             std::int64_t reportedBytes,
                                             const std::string& context) {
  auto names = std::make_shared<FolderNames>();
  // Capping the reported size before doubling keeps the product from overflowing. A reported 4 KiB
  // gives 32 KiB, 100 KiB gives 200 KiB, and 600 KiB gives 1 MiB.
  std::vector<char> buffer(static_cast<std::size_t>(
      std::clamp(2 * std::min(reportedBytes, kMostListingBuffer),
                 kLeastListingBuffer, kMostListingBuffer)));
  platform::FolderEntries entries(folder, buffer, true);
  std::string_view name;
  platform::EntryKind kind;
  for (std::int64_t seen = 1; entries.Next(name, kind, context); ++seen) {
    if (seen % kWalkPumpInterval == 0) platform::RunEventPump();
    names->Add(name);
  }
  names->Seal();
  return names;
}

RunCache::RunCache(std::size_t bytes, Clock::duration settle)
    : budget_(bytes), settle_(settle) {}

// The lock is held to look up and again to drop, not in between. The shared pointers copied out
// keep the fact and its sources alive if another thread drops the node meanwhile. A fact without
// sources is always fresh.
std::shared_ptr<const void> RunCache::Find(const std::string& key) {
  std::shared_ptr<const void> fact;
  std::shared_ptr<const std::vector<Source>> sources;
  {
    detail::MutexLock lock(mutex_);
    auto node = nodes_.find(key);
    if (node == nodes_.end()) {
      ++stats_.misses;
      return nullptr;
    }
    // Splicing moves the key to the front without invalidating the iterator its node holds.
    uses_.splice(uses_.begin(), uses_, node->second.use);
    fact = node->second.fact;
    sources = node->second.sources;
  }
  // The stamps are taken outside the lock: other threads go on meanwhile.
  const bool fresh =
      std::all_of(sources->begin(), sources->end(), [](const Source& source) {
        return platform::StampOf(source.path) == source.stamp;
      });
  if (fresh) {
    hits_.fetch_add(1, std::memory_order_relaxed);
    return fact;
  }
  detail::MutexLock lock(mutex_);
  ++stats_.stale;
  // Only the fact found is let go, not one kept since by another thread.
  auto node = nodes_.find(key);
  if (node != nodes_.end() && node->second.fact == fact) Drop(node);
  return nullptr;
}

void RunCache::Keep(const std::string& key, std::vector<Source> sources,
                    std::shared_ptr<const void> fact, std::size_t bytes,
                    Clock::time_point started) {
  bytes += kNodeBytes + key.size();
  for (const Source& source : sources) bytes += kNodeBytes + source.path.size();
  // With a settling time of 2 s and a start at 10 s, a source changed at 8 s or later makes the
  // fact too recent.
  const Clock::time_point settled = started - settle_;
  const bool recent =
      std::any_of(sources.begin(), sources.end(), [&](const Source& source) {
        return source.stamp.error == 0 &&
               (ChangedSince(source.stamp.change, settled) ||
                ChangedSince(source.stamp.lastWrite, settled));
      });
  detail::MutexLock lock(mutex_);
  // A refusal comes before anything is dropped, so a fact already under key stays.
  if (recent || !Fits(static_cast<std::int64_t>(bytes))) {
    ++stats_.refused;
    return;
  }
  // The old node must go first: emplace would leave it in place, and its bytes would be counted
  // beside the new ones.
  if (auto old = nodes_.find(key); old != nodes_.end()) Drop(old);
  // Since bytes is at most a quarter of the budget, letting go from the back always makes room in
  // the end.
  while (stats_.bytes + bytes > budget_ && !uses_.empty()) {
    Drop(nodes_.find(uses_.back()));
  }
  // The key goes into uses_ first, because the node stores its iterator.
  uses_.push_front(key);
  nodes_.emplace(
      key, Node{std::move(fact),
                std::make_shared<const std::vector<Source>>(std::move(sources)),
                bytes, uses_.begin()});
  stats_.bytes += bytes;
  ++stats_.kept;
}

bool RunCache::Fits(std::int64_t bytes) const {
  return bytes >= 0 && static_cast<std::size_t>(bytes) <= budget_ / 4;
}

int RunCache::NoteAsk(const std::string& key) {
  detail::MutexLock lock(mutex_);
  // Past the budget's worth of keys, asks are not counted: a key not seen
  // before then counts as a first ask every time.
  if (asks_.size() * kNodeBytes > budget_ / 4 && !asks_.contains(key)) {
    // With the default budget this starts at 104858 keys; those already known are still counted.
    return 1;
  }
  return ++asks_[key];
}

RunCache::Stats RunCache::stats() const {
  detail::MutexLock lock(mutex_);
  Stats stats = stats_;
  stats.hits = hits_.load(std::memory_order_relaxed);
  return stats;
}

// The node is erased last, as its byte count and its place in uses_ are read from it.
void RunCache::Drop(std::unordered_map<std::string, Node>::iterator node) {
  stats_.bytes -= node->second.bytes;
  uses_.erase(node->second.use);
  nodes_.erase(node);
}

std::string ListingKey(std::string_view folder) {
  std::string key = "listing:";
  // An empty folder and "." share one key; other spellings of one path do not.
  key += folder.empty() ? "." : folder;
  return key;
}

}  // namespace calvaro
