// SPDX-License-Identifier: MIT

// The folder size: a walk of a folder tree that adds up its regular files.
//
// A walk lists each folder to its end, counting its files and collecting its
// sub-folder names, before it enters any sub-folder; sub-folders follow depth
// first in listing order. Folders are reached by descriptor, relative to their
// parent, since a deep folder's path can be longer than the system accepts,
// and a walk keeps its own stack of levels rather than recursing. It holds
// the descriptors of its first level and of its kHeldFolders deepest ones;
// coming back up to a level it let go, it opens ".." of the level it leaves
// and checks that it is the folder it left. Each level is thus opened again
// at most once for each time the walk went kHeldFolders levels below it:
// linear in the number of folders at any depth.
//
// Several threads share the work: the caller's thread walks the chosen folder
// and is the only one that runs the event pump; workers take open folders
// (whole sub-trees) and batches of files to query from a shared stack. A
// walk hands work over only while someone is idle and the stack has room, so
// the descriptors open at once stay bounded whatever the tree.
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Platform.h"
#include "routines/Calvaro.h"
#include "routines/Mutex.h"
#include "routines/TestKnobs.h"
#include "routines/Threads.h"

namespace calvaro {
namespace detail {
namespace {

std::atomic<int> walkThreads{0};
Mutex statsMutex;
WalkStats lastStats GUARDED_BY(statsMutex);

// The threads a walk uses.
int WalkThreads() {
  const int set = walkThreads;
  return set > 0 ? set : WorkerThreads();
}

}  // namespace

void SetWalkThreads(int threads) { walkThreads = threads; }

// Per thread: its held levels, the first one, a listing's duplicate, a child
// being opened and a parent being reopened. Per queued task: one.
int WalkDescriptorBound(int threads) {
  return threads * (static_cast<int>(kHeldFolders) + 4) + 2 * threads;
}

WalkStats LastWalkStats() {
  MutexLock lock(statsMutex);
  return lastStats;
}

}  // namespace detail

namespace {

using detail::CondVar;
using detail::Mutex;
using detail::MutexLock;
using platform::EntryKind;
using platform::Folder;
using platform::FolderId;
using platform::Listing;

// Files queried by one handed-over task: enough to outweigh the hand-over.
constexpr std::size_t kBatchFiles = 256;
// Entries a thread meets between two sub-trees it hands over.
constexpr std::int64_t kHandOverEntries = 64;
// How often the caller's thread runs the pump while it waits for workers.
constexpr auto kPumpPeriod = std::chrono::milliseconds(10);

// The folders a walk has entered, as a filter that may answer "seen" for a
// folder it has not seen but never the reverse: a folder never seen cannot
// be an ancestor, so only the rare others are checked against the ancestors
// one by one. Fixed size, whatever the tree.
class SeenFolders {
 public:
  SeenFolders() : words_(new std::atomic<std::uint64_t>[kWords]()) {}

  // Whether id may have been seen before; it is seen from now on.
  bool TestAndAdd(FolderId id) {
    std::uint64_t hash = Mix(id.device * 0x9E3779B97F4A7C15u ^ id.inode);
    bool seen = true;
    for (int k = 0; k < 2; ++k, hash >>= 32) {
      const std::uint64_t bit = hash & (kBits - 1);
      const std::uint64_t mask = std::uint64_t{1} << (bit & 63);
      const std::uint64_t before =
          words_[bit >> 6].fetch_or(mask, std::memory_order_relaxed);
      if ((before & mask) == 0) seen = false;
    }
    return seen;
  }

 private:
  static constexpr std::uint64_t kBits = std::uint64_t{1} << 19;  // 64 KiB
  static constexpr std::size_t kWords = kBits / 64;

  static std::uint64_t Mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9u;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBu;
    return x ^ (x >> 31);
  }

  std::unique_ptr<std::atomic<std::uint64_t>[]> words_;
};

// A folder and its ancestors, shared by the levels and tasks below it.
struct Chain {
  Chain(FolderId folder, std::shared_ptr<Chain> above)
      : id(folder), parent(std::move(above)) {}
  // Let go of link by link: a deep chain would otherwise be freed by as many
  // nested destructor calls.
  ~Chain() {
    std::shared_ptr<Chain> next = std::move(parent);
    while (next && next.use_count() == 1) {
      std::shared_ptr<Chain> after = std::move(next->parent);
      next = std::move(after);
    }
  }
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;

  FolderId id;
  std::shared_ptr<Chain> parent;
};

bool OnChain(const Chain* chain, FolderId id) {
  for (; chain != nullptr; chain = chain->parent.get()) {
    if (chain->id == id) return true;
  }
  return false;
}

// Work handed from one thread to another: a sub-tree to walk, or, when files
// is not empty, those files of the folder to query.
struct Task {
  Folder folder;
  std::shared_ptr<Chain> chain;
  std::vector<Listing::Entry> files;
  // The folder's path below the chosen one, ending with its separator; only
  // an unreadable entry's path needs it.
  std::string path;
};

// The pump's exception, or a worker's, ended the walk: unwind without a word.
struct Stopped {};

struct Shared {
  Shared(bool subfolders, bool counts, int threads, std::string top)
      : includeSubfolders(subfolders),
        counting(counts),
        capacity(static_cast<std::size_t>(2 * threads)),
        topText(std::move(top)) {
    stack.reserve(capacity);  // a task given never waits for memory
  }

  // Holds a place on the stack for a task, while an idle thread would take
  // one now; false when none is idle or the stack is full. The task is made
  // only then, so a place held is always filled with Give or handed back
  // with Release: nothing made is ever refused.
  bool TryReserve() EXCLUDES(mutex) {
    if (idleHint.load(std::memory_order_relaxed) == 0) return false;
    MutexLock lock(mutex);
    if (idle == 0 || stack.size() + reserved >= capacity || stop) return false;
    ++reserved;
    return true;
  }

  void Give(Task task) EXCLUDES(mutex) {
    {
      MutexLock lock(mutex);
      --reserved;
      stack.push_back(std::move(task));
      ++outstanding;
    }
    wake.NotifyOne();
  }

  void Release() EXCLUDES(mutex) {
    MutexLock lock(mutex);
    --reserved;
  }

  void AddBytes(std::int64_t bytes) {
    std::int64_t current = total.load(std::memory_order_relaxed);
    std::int64_t sum;
    do {
      if (__builtin_add_overflow(current, bytes, &sum)) {
        throw std::system_error(EOVERFLOW, std::generic_category(),
                                "folder total too large: " + topText);
      }
    } while (
        !total.compare_exchange_weak(current, sum, std::memory_order_relaxed));
  }

  // Ends the walk for every thread, keeping the first error there is.
  void Fail(std::exception_ptr failure) EXCLUDES(mutex) {
    {
      MutexLock lock(mutex);
      if (failure && !error) error = std::move(failure);
      stop = true;
    }
    wake.NotifyAll();
  }

  // Keeps path when it is among the first kUnreadablePathsKept in byte
  // order: the same few whatever the order the threads meet them in.
  void KeepUnreadable(std::string path) EXCLUDES(keptMutex) {
    MutexLock lock(keptMutex);
    if (unreadable.size() == kUnreadablePathsKept) {
      if (!(path < unreadable.back())) return;
      unreadable.pop_back();
    }
    unreadable.insert(
        std::upper_bound(unreadable.begin(), unreadable.end(), path),
        std::move(path));
  }

  // The task last given, taken off the stack.
  Task Take() REQUIRES(mutex) {
    Task task = std::move(stack.back());
    stack.pop_back();
    return task;
  }

  const bool includeSubfolders;
  const bool counting;  // FolderCounts wanted
  const std::size_t capacity;
  const std::string topText;
  SeenFolders seen;

  Mutex mutex;
  CondVar wake;
  std::vector<Task> stack GUARDED_BY(mutex);
  std::size_t reserved GUARDED_BY(mutex) = 0;  // places held for tasks
  int idle GUARDED_BY(mutex) = 0;
  // Tasks given and not finished.
  std::int64_t outstanding GUARDED_BY(mutex) = 0;
  bool closing GUARDED_BY(mutex) = false;
  std::exception_ptr error GUARDED_BY(mutex);
  std::atomic<bool> stop{false};
  std::atomic<int> idleHint{0};

  std::atomic<std::int64_t> total{0};
  std::atomic<std::int64_t> skipped{0};
  std::atomic<std::int64_t> entries{0};
  std::atomic<std::int64_t> reopens{0};
  std::atomic<std::int64_t> loops{0};
  std::atomic<std::int64_t> files{0};
  std::atomic<std::int64_t> folders{0};

  Mutex keptMutex;
  std::vector<std::string> unreadable GUARDED_BY(keptMutex);
};

// A place TryReserve held, filled with a task or handed back when it goes.
class Reserved {
 public:
  explicit Reserved(Shared& shared) : shared_(&shared) {}
  ~Reserved() {
    if (shared_ != nullptr) shared_->Release();
  }
  Reserved(const Reserved&) = delete;
  Reserved& operator=(const Reserved&) = delete;

  void Fill(Task task) {
    std::exchange(shared_, nullptr)->Give(std::move(task));
  }

 private:
  Shared* shared_;
};

// One thread's part of a walk: the tree under a folder, depth first, or a
// batch of files.
class Runner {
 public:
  Runner(Shared& shared, bool onCaller)
      : shared_(shared), onCaller_(onCaller) {}
  ~Runner() {
    while (!levels_.empty()) levels_.pop_back();
  }
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Errors of the first level's own listing reach the caller when top is
  // true: there is no total to give without it.
  void Run(Task& task, bool top = false) {
    while (!levels_.empty()) levels_.pop_back();  // left by a stopped walk
    root_ = std::move(task.path);
    if (!task.files.empty()) {
      QueryFiles(task.folder, task.files);
    } else {
      Walk(task, top);
    }
    Flush();
  }

  // Outside every handler: the pump's own exception must reach the caller
  // untouched.
  void Pump() {
    sincePump_ = 0;
    Flush();
    platform::Progress progress;
    progress.entries = shared_.entries.load(std::memory_order_relaxed);
    progress.bytesCounted = shared_.total.load(std::memory_order_relaxed);
    platform::SetProgress(progress);
    platform::RunEventPump();
    CheckStop();
  }

 private:
  struct Level {
    Level(std::string entered, Folder open, std::shared_ptr<Chain> ids)
        : name(std::move(entered)),
          folder(std::move(open)),
          chain(std::move(ids)) {}

    NameList subfolders;  // collected while this folder was listed
    ListIndex next = 1;   // the slot of the next sub-folder to enter
    ListIndex end = 0;    // the slot of the last one still to enter
    std::string name;     // in the level above
    std::optional<Folder> folder;
    std::shared_ptr<Chain> chain;
  };

  void Walk(Task& task, bool top) {
    levels_.emplace_back(std::string(), std::move(task.folder),
                         std::move(task.chain));
    ListDeepest(top);
    while (!levels_.empty()) {
      CheckStop();
      HandOver();
      Level& level = levels_.back();
      if (level.next > level.end) {
        Leave();
        continue;
      }
      std::string name(ListItem(level.subfolders, level.next++));
      const Folder* parent = HeldDeepest();
      if (parent == nullptr) continue;
      std::optional<Task> child =
          OpenChild(*parent, levels_.size() - 1, name, level.chain);
      if (!child) continue;
      Enter(std::move(name), std::move(child->folder), std::move(child->chain));
      ListDeepest(false);
    }
  }

  // The sub-folder name of parent (the level at depth), open, as a task;
  // none when it cannot be opened (counted as skipped) or is one of its own
  // ancestors (no longer counted as a folder).
  std::optional<Task> OpenChild(const Folder& parent, std::size_t depth,
                                const std::string& name,
                                const std::shared_ptr<Chain>& above) {
    std::optional<Folder> child;
    FolderId id;
    try {
      child = parent.OpenSubfolder(name, shared_.topText);
      id = child->Id(shared_.topText);
    } catch (const std::system_error&) {
      // Gone since the listing, unreadable, or now a link.
      Skip(depth, name, true);
      if (shared_.counting && !Queryable(parent, name)) --folders_;
      Tick();
      return std::nullopt;
    }
    if (shared_.seen.TestAndAdd(id) && OnChain(above.get(), id)) {
      // One of its own ancestors, as a bind mount makes it: entering it
      // would count that tree again and again.
      shared_.loops.fetch_add(1, std::memory_order_relaxed);
      --folders_;
      return std::nullopt;
    }
    return Task{std::move(*child), std::make_shared<Chain>(id, above), {}, {}};
  }

  // Whether a sub-folder that cannot be opened can still be queried: a
  // folder counts as one then (it can be listed in a search of it), and not
  // when it is gone or its parent cannot be searched.
  bool Queryable(const Folder& parent, const std::string& name) const {
    try {
      parent.ExtentOf(name, EntryKind::kUnknown, shared_.topText);
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  // Whether the sub-folder name of a folder walked alone counts as a
  // folder, as a walk of the tree would count it: not when it is one of its
  // ancestors, nor when it cannot be queried.
  bool CountsAsFolder(const Folder& parent, const std::string& name,
                      const Chain* chain) {
    try {
      const Folder child = parent.OpenSubfolder(name, shared_.topText);
      if (!OnChain(chain, child.Id(shared_.topText))) return true;
    } catch (const std::system_error&) {
      return Queryable(parent, name);
    }
    shared_.loops.fetch_add(1, std::memory_order_relaxed);
    return false;
  }

  // The path of the level at depth below the chosen folder, or of the
  // task's folder when no level is walked; ends with a separator.
  std::string PathBelow(std::size_t depth) const {
    std::string path = root_;
    for (std::size_t k = 1; k <= depth && k < levels_.size(); ++k) {
      path += levels_[k].name;
      path += kNativeSeparator;
    }
    return path;
  }

  // An entry (the folder itself when name is empty) of the level at depth
  // that could not be read.
  void Skip(std::size_t depth, std::string_view name, bool isFolder) {
    ++skipped_;
    if (!shared_.counting) return;
    std::string path = shared_.topText + PathBelow(depth);
    path += name;
    if (isFolder && !name.empty()) path += kNativeSeparator;
    shared_.KeepUnreadable(std::move(path));
  }

  // While another thread is idle, gives it the last sub-folder still due at
  // the shallowest level that has one: the largest piece of work at hand.
  // Not more often than once every kHandOverEntries entries met, so that a
  // tree of tiny folders is not handed over folder by folder.
  void HandOver() {
    if (sinceHandOver_ < kHandOverEntries || !shared_.TryReserve()) return;
    sinceHandOver_ = 0;
    Reserved place(shared_);
    for (std::size_t depth = 0; depth < levels_.size(); ++depth) {
      Level& level = levels_[depth];
      if (level.next > level.end || !level.folder) continue;
      const std::string name(ListItem(level.subfolders, level.end--));
      if (std::optional<Task> child =
              OpenChild(*level.folder, depth, name, level.chain)) {
        if (shared_.counting) {
          child->path = PathBelow(depth) + name + kNativeSeparator;
        }
        place.Fill(std::move(*child));
      }
      return;
    }
  }

  // A sub-folder that cannot be listed, or stops listing half-way, counts as
  // one skipped entry; whatever it yielded before still counts.
  void ListDeepest(bool top) {
    Level& level = levels_.back();
    // The first level's descriptor may have been listed before, or share its
    // read position with the caller's.
    platform::FolderEntries listing(*level.folder, buffer_,
                                    levels_.size() == 1);
    Listing::Entry entry;
    std::vector<Listing::Entry> files;
    for (;;) {
      try {
        if (!listing.Next(entry.name, entry.kind, shared_.topText)) break;
      } catch (const std::system_error&) {
        if (top) throw;
        Skip(levels_.size() - 1, {}, true);
        break;
      }
      ++entries_;
      ++sinceHandOver_;
      Tick();
      switch (entry.kind) {
        case EntryKind::kDirectory:
          ++folders_;
          if (shared_.includeSubfolders) {
            AddToList(level.subfolders, entry.name, false);
          } else if (shared_.counting &&
                     !CountsAsFolder(*level.folder, entry.name,
                                     level.chain.get())) {
            --folders_;
          }
          break;
        case EntryKind::kRegularFile:
          // Counted as the listing says, as a search by type counts it,
          // even when its size cannot be read.
          ++files_;
          files.push_back(std::move(entry));
          if (files.size() == kBatchFiles) {
            GiveOrQuery(*level.folder, files);
            files.clear();
          }
          break;
        case EntryKind::kUnknown:
          // Only a query tells whether it is a folder.
          Count(*level.folder, entry, &level.subfolders);
          break;
        case EntryKind::kSymlink:  // a link adds nothing, whatever it names
        case EntryKind::kSpecial:
          break;
      }
    }
    QueryFiles(*level.folder, files);
    level.end = UpperBound(level.subfolders);
    if (onCaller_) {
      Pump();
    } else {
      Flush();
    }
  }

  void GiveOrQuery(const Folder& folder, std::vector<Listing::Entry>& files) {
    if (shared_.TryReserve()) {
      Reserved place(shared_);
      try {
        Folder copy = folder.Duplicate(shared_.topText);
        std::string path;
        if (shared_.counting) path = PathBelow(levels_.size() - 1);
        place.Fill(
            Task{std::move(copy), nullptr, std::move(files), std::move(path)});
        return;
      } catch (const std::system_error&) {
        // No descriptor to spare: query them here.
      }
    }
    QueryFiles(folder, files);
  }

  void QueryFiles(const Folder& folder,
                  const std::vector<Listing::Entry>& files) {
    for (const Listing::Entry& file : files) {
      CheckStop();
      Count(folder, file, nullptr);
    }
  }

  // An entry of the deepest level, or of a batch's folder. Only an entry the
  // listing gave no kind is counted here, by its query; a sub-folder found
  // so joins subfolders when that is given.
  void Count(const Folder& folder, const Listing::Entry& entry,
             NameList* subfolders) {
    platform::EntryExtent extent;
    try {
      extent = folder.ExtentOf(entry.name, entry.kind, shared_.topText);
    } catch (const std::system_error&) {
      // Removed since the listing.
      Skip(levels_.empty() ? 0 : levels_.size() - 1, entry.name, false);
      return;
    }
    const bool unknown = entry.kind == EntryKind::kUnknown;
    if (extent.isFolder) {
      if (!unknown) return;
      ++folders_;
      if (shared_.includeSubfolders) {
        if (subfolders != nullptr) AddToList(*subfolders, entry.name, false);
      } else if (shared_.counting &&
                 !CountsAsFolder(folder, entry.name,
                                 levels_.back().chain.get())) {
        --folders_;
      }
      return;
    }
    if (unknown && extent.isRegularFile) ++files_;
    std::int64_t sum;
    if (__builtin_add_overflow(bytes_, extent.size, &sum)) {
      shared_.AddBytes(bytes_);  // throws: the total is larger still
      bytes_ = 0;
      sum = extent.size;
    }
    bytes_ = sum;
  }

  // One more entry met, listed or not: a long run of them still lets the
  // pump run, and a long listing still shows its progress.
  void Tick() {
    CheckStop();
    if (++sincePump_ < kWalkPumpInterval) return;
    if (onCaller_) {
      Pump();
    } else {
      sincePump_ = 0;
      Flush();
    }
  }

  void CheckStop() const {
    if (shared_.stop.load(std::memory_order_relaxed)) throw Stopped{};
  }

  void Flush() {
    shared_.AddBytes(bytes_);
    bytes_ = 0;
    shared_.entries.fetch_add(entries_, std::memory_order_relaxed);
    shared_.skipped.fetch_add(skipped_, std::memory_order_relaxed);
    shared_.files.fetch_add(files_, std::memory_order_relaxed);
    shared_.folders.fetch_add(folders_, std::memory_order_relaxed);
    entries_ = skipped_ = files_ = folders_ = 0;
  }

  void Enter(std::string name, Folder folder, std::shared_ptr<Chain> chain) {
    levels_.emplace_back(std::move(name), std::move(folder), std::move(chain));
    // Let go of the shallowest folder held beyond the window; never the
    // first, which the walk cannot open again.
    if (levels_.size() - 1 > detail::kHeldFolders) {
      levels_[levels_.size() - 1 - detail::kHeldFolders].folder.reset();
    }
  }

  // Back up one level, holding the level above again through "..", while
  // the one left is still open.
  void Leave() {
    const std::size_t depth = levels_.size() - 1;
    if (depth > 0 && !levels_[depth - 1].folder && levels_[depth].folder) {
      Level& above = levels_[depth - 1];
      try {
        Folder parent = levels_[depth].folder->OpenParent(shared_.topText);
        if (parent.Id(shared_.topText) == above.chain->id) {
          above.folder = std::move(parent);
          shared_.reopens.fetch_add(1, std::memory_order_relaxed);
        }
      } catch (const std::system_error&) {
        // Opened again by names when it is needed.
      }
    }
    levels_.pop_back();
  }

  // The open folder of the deepest level, opened again by names from the
  // nearest held level when it was let go and ".." did not lead back to it
  // (moved meanwhile). When that fails, the sub-folders still due there
  // cannot be reached: they count as skipped, and the level is left.
  const Folder* HeldDeepest() {
    const std::size_t deepest = levels_.size() - 1;
    if (levels_[deepest].folder) return &*levels_[deepest].folder;
    std::size_t held = deepest;
    while (!levels_[held].folder) --held;  // the first level is always held
    try {
      for (std::size_t k = held + 1; k <= deepest; ++k) {
        Folder folder = levels_[k - 1].folder->OpenSubfolder(levels_[k].name,
                                                             shared_.topText);
        if (folder.Id(shared_.topText) != levels_[k].chain->id) {
          throw std::system_error(ENOENT, std::generic_category());
        }
        levels_[k].folder = std::move(folder);
        shared_.reopens.fetch_add(1, std::memory_order_relaxed);
        if (k > detail::kHeldFolders && k - detail::kHeldFolders > held) {
          levels_[k - detail::kHeldFolders].folder.reset();
        }
      }
    } catch (const std::system_error&) {
      Level& level = levels_[deepest];
      // The slot just taken and every one after it.
      for (ListIndex k = level.next - 1; k <= level.end; ++k) {
        Skip(deepest, ListItem(level.subfolders, k), true);
      }
      level.next = level.end + 1;
      return nullptr;
    }
    return &*levels_[deepest].folder;
  }

  Shared& shared_;
  const bool onCaller_;
  std::vector<Level> levels_;
  std::string root_;          // the task's Task::path
  std::vector<char> buffer_;  // for the listings
  std::int64_t bytes_ = 0;
  std::int64_t entries_ = 0;
  std::int64_t skipped_ = 0;
  std::int64_t files_ = 0;
  // May go below 0 between two flushes: a loop is left out of the count by
  // the thread that finds it, not always the one that listed it.
  std::int64_t folders_ = 0;
  std::int64_t sincePump_ = 0;
  std::int64_t sinceHandOver_ = 0;
};

void WorkerMain(Shared& shared) {
  Runner runner(shared, false);
  MutexLock lock(shared.mutex);
  for (;;) {
    ++shared.idle;
    shared.idleHint.fetch_add(1, std::memory_order_relaxed);
    while (!shared.closing && shared.stack.empty()) {
      shared.wake.Wait(shared.mutex);
    }
    --shared.idle;
    shared.idleHint.fetch_sub(1, std::memory_order_relaxed);
    if (shared.closing) return;
    {
      // Its descriptor is closed before the count goes down.
      Task task = shared.Take();
      lock.Unlock();
      try {
        runner.Run(task);
      } catch (const Stopped&) {
      } catch (...) {
        shared.Fail(std::current_exception());
      }
    }
    lock.Lock();
    if (--shared.outstanding == 0) shared.wake.NotifyAll();
  }
}

// Stops and joins the workers however the caller's part ends.
class Workers {
 public:
  Workers(Shared& shared, int count) : shared_(shared) {
    threads_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      try {
        threads_.emplace_back([&shared] { WorkerMain(shared); });
      } catch (const std::system_error&) {
        break;  // no more threads to be had: the walk needs none of them
      }
    }
  }
  ~Workers() {
    {
      MutexLock lock(shared_.mutex);
      shared_.closing = true;
      shared_.stop = true;
      shared_.stack.clear();
    }
    shared_.wake.NotifyAll();
    for (std::thread& thread : threads_) thread.join();
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

 private:
  Shared& shared_;
  std::vector<std::thread> threads_;
};

std::int64_t Walk(const Folder& folder, std::string folderText,
                  bool includeSubfolders, std::int64_t* skipped,
                  FolderCounts* counts) {
  const int threads = detail::WalkThreads();
  Shared shared(includeSubfolders, counts != nullptr, threads,
                std::move(folderText));
  // Errors of the chosen folder itself reach the caller.
  FolderId id = folder.Id(shared.topText);
  shared.seen.TestAndAdd(id);
  Task top{folder.Duplicate(shared.topText),
           std::make_shared<Chain>(id, nullptr),
           {},
           {}};
  {
    Runner runner(shared, true);
    Workers workers(shared, threads - 1);
    std::exception_ptr failure;
    try {
      runner.Run(top, true);
      // Help the workers, and run the pump while they go on.
      MutexLock lock(shared.mutex);
      for (;;) {
        if (shared.error) break;
        if (!shared.stack.empty()) {
          {
            Task task = shared.Take();
            lock.Unlock();
            runner.Run(task);
          }
          lock.Lock();
          --shared.outstanding;
          continue;
        }
        if (shared.outstanding == 0) break;
        ++shared.idle;
        shared.idleHint.fetch_add(1, std::memory_order_relaxed);
        // Woken by a task, the last one's end or an error, or by the period:
        // the pump runs either way, and the loop looks again.
        shared.wake.WaitFor(shared.mutex, kPumpPeriod);
        --shared.idle;
        shared.idleHint.fetch_sub(1, std::memory_order_relaxed);
        lock.Unlock();
        runner.Pump();
        lock.Lock();
      }
      failure = shared.error;
    } catch (const Stopped&) {
      MutexLock lock(shared.mutex);
      failure = shared.error;
    }
    if (failure) std::rethrow_exception(failure);
  }
  {
    MutexLock lock(detail::statsMutex);
    detail::lastStats = {shared.reopens.load(), shared.loops.load()};
  }
  if (skipped != nullptr) *skipped = shared.skipped.load();
  if (counts != nullptr) {
    counts->files = shared.files.load();
    counts->folders = shared.folders.load();
    MutexLock lock(shared.keptMutex);
    counts->unreadable = std::move(shared.unreadable);
  }
  return shared.total.load();
}

}  // namespace

std::int64_t GetFolderSize(std::string folder, bool includeSubfolders,
                           bool useFindData, std::int64_t* skipped,
                           FolderCounts* counts) {
  folder = WithSeparator(std::move(folder));
  const Folder open = Folder::Open(folder);
  return GetFolderSize(open, std::move(folder), includeSubfolders, useFindData,
                       skipped, counts);
}

std::int64_t GetFolderSize(const platform::Folder& folder,
                           std::string folderText, bool includeSubfolders,
                           bool useFindData, std::int64_t* skipped,
                           FolderCounts* counts) {
  // Both methods of the file facts read the same status of an entry here, so
  // the folder test and the size come from one query whichever is chosen.
  static_cast<void>(useFindData);
  return Walk(folder, WithSeparator(std::move(folderText)), includeSubfolders,
              skipped, counts);
}

}  // namespace calvaro
