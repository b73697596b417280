// SPDX-License-Identifier: MIT

// What one run of many inspections (a batch) learns of folders once and
// shares between its files: the listing of a folder, and what each folder
// searched for a Windows tree said (routines/WindowsTree.cpp). Each fact is
// kept with the stamps of the entries it was learnt from, and given again only
// while every one of them still has its stamp, so a folder changed during the
// run is listed again and every answer stays the one inspecting that file alone
// gives. A fact is not kept when one of its entries changed within the settling
// time before it was learnt: a change within one tick of the file system's
// clock leaves a stamp as it was, and the fact may have missed it.
//
// Memory is bounded by the budget given: past it the facts used least
// recently are let go, and a folder too large for a quarter of it is never
// listed whole. A cache lives as long as its run and is shared only by that
// run's threads; without one, every routine works as it always did.
#ifndef CALVARO_ROUTINES_RUNCACHE_H_
#define CALVARO_ROUTINES_RUNCACHE_H_

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Platform.h"
#include "routines/Calvaro.h"
#include "routines/Mutex.h"

namespace calvaro {

// The names a folder held when it was listed, end to end, each found
// again ignoring ASCII case.
class FolderNames {
 public:
  // Adds one entry's name, as the listing gave it.
  void Add(std::string_view name);
  // Makes the names ready to find; no name is added after.
  void Seal();
  // The names equal to name ignoring ASCII case, in byte order.
  std::vector<std::string_view> Find(std::string_view name) const;
  // What the names take in memory.
  std::size_t Bytes() const;

 private:
  struct Entry {
    std::uint64_t hash;
    std::uint32_t at;
    std::uint32_t size;
  };
  std::string_view NameOf(const Entry& entry) const {
    return std::string_view(text_).substr(entry.at, entry.size);
  }

  std::string text_;
  std::vector<Entry> entries_;  // by folded hash, then by bytes
};

// Every name of the open folder, read from its descriptor in a buffer sized
// by its reported size; the pump runs every kWalkPumpInterval entries.
// Throws when the folder cannot be read; context names it.
std::shared_ptr<FolderNames> ReadFolderNames(const platform::Folder& folder,
                                             std::int64_t reportedBytes,
                                             const std::string& context);

class RunCache {
 public:
  using Clock = std::chrono::system_clock;
  // 64 MiB: a listing of about a million names, or thousands of trees.
  static constexpr std::size_t kDefaultBytes = std::size_t{64} << 20;
  // The coarsest clock a file system here keeps times with (FAT's two
  // seconds).
  static constexpr std::chrono::milliseconds kDefaultSettle{2000};

  explicit RunCache(std::size_t bytes = kDefaultBytes,
                    Clock::duration settle = kDefaultSettle);
  RunCache(const RunCache&) = delete;
  RunCache& operator=(const RunCache&) = delete;

  // An entry a fact was learnt from, and its stamp once it had been.
  struct Source {
    std::string path;
    platform::EntryStamp stamp;
  };

  // The fact kept under key while each of its sources keeps its stamp;
  // none otherwise, and a stale fact is let go.
  std::shared_ptr<const void> Find(const std::string& key) EXCLUDES(mutex_);
  template <typename T>
  std::shared_ptr<const T> Find(const std::string& key) {
    return std::static_pointer_cast<const T>(Find(key));
  }
  // Keeps fact under key, learnt from sources since started (a moment
  // taken before the learning began), unless a source changed after
  // started less the settling time, or bytes pass a quarter of the budget.
  void Keep(const std::string& key, std::vector<Source> sources,
            std::shared_ptr<const void> fact, std::size_t bytes,
            Clock::time_point started) EXCLUDES(mutex_);
  // Whether a fact of that many bytes may be kept.
  bool Fits(std::int64_t bytes) const;
  // How many times key was asked for this run, this time included: a fact
  // worth learning once another file needed it too.
  int NoteAsk(const std::string& key) EXCLUDES(mutex_);

  // What the cache did so far, for tests and benchmarks.
  struct Stats {
    std::int64_t hits = 0;
    std::int64_t misses = 0;
    std::int64_t stale = 0;    // found with a source changed: let go
    std::int64_t kept = 0;     // facts kept
    std::int64_t refused = 0;  // facts not kept: too recent or too large
    std::size_t bytes = 0;     // held now
  };
  Stats stats() const EXCLUDES(mutex_);

  Clock::duration settle() const { return settle_; }

 private:
  struct Node {
    std::shared_ptr<const void> fact;
    std::shared_ptr<const std::vector<Source>> sources;
    std::size_t bytes = 0;
    std::list<std::string>::iterator use;
  };

  void Drop(std::unordered_map<std::string, Node>::iterator node)
      REQUIRES(mutex_);

  const std::size_t budget_;
  const Clock::duration settle_;
  mutable detail::Mutex mutex_;
  std::unordered_map<std::string, Node> nodes_ GUARDED_BY(mutex_);
  std::list<std::string> uses_ GUARDED_BY(mutex_);  // most recent first
  std::unordered_map<std::string, int> asks_ GUARDED_BY(mutex_);
  Stats stats_ GUARDED_BY(mutex_);  // but for hits
  // Counted outside the lock: a hit takes it only once.
  std::atomic<std::int64_t> hits_ = 0;
};

// The key of a folder's listing: the path a listing opens.
std::string ListingKey(std::string_view folder);

// What compute() answers of key, learnt once a run with a cache: kept with
// the stamps of the paths sources(answer) names, taken once it is computed,
// and given again while each keeps its stamp. Without a cache, compute().
template <typename T, typename Compute, typename Sources>
T Remembered(RunCache* cache, const std::string& key, Compute compute,
             Sources sources) {
  if (cache == nullptr) return compute();
  if (std::shared_ptr<const T> kept = cache->Find<T>(key)) return *kept;
  const RunCache::Clock::time_point started = RunCache::Clock::now();
  T answer = compute();
  std::vector<RunCache::Source> stamped;
  std::size_t bytes = sizeof(T);
  for (std::string& path : sources(answer)) {
    bytes += path.size();
    platform::EntryStamp stamp = platform::StampOf(path);
    stamped.push_back({std::move(path), stamp});
  }
  cache->Keep(key, std::move(stamped), std::make_shared<T>(answer), 2 * bytes,
              started);
  return answer;
}

}  // namespace calvaro

#endif  // CALVARO_ROUTINES_RUNCACHE_H_
