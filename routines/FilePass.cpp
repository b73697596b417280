// SPDX-License-Identifier: MIT

#include "routines/FilePass.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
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
#include "routines/ByteFilters.h"
#include "routines/Calvaro.h"
#include "routines/ModuleCollector.h"
#include "routines/TestKnobs.h"
#include "routines/Threads.h"
#include "routines/VersionKeys.h"
#include "routines/WindowReader.h"

namespace calvaro::detail {
namespace {

std::atomic<int> passThreads{0};
std::atomic<int> passLookahead{0};
std::atomic<std::size_t> passNameBudget{0};
std::atomic<bool> passEagerSnapshots{false};
std::atomic<std::int64_t> passShortRuns{-1};
std::atomic<std::int64_t> passRichNames{-1};
std::atomic<std::int64_t> passWorkerBlocks{0};
std::atomic<int> lastPools{0};
std::atomic<int> lastStretchesAlone{0};

// Bytes of names the runs not yet merged may hold before workers wait for the
// caller to merge them (the run it waits for never waits): parallel scanning
// adds little to the memory of a file of many distinct names.
constexpr std::size_t kNameBudget = std::size_t{1} << 22;
// Once the lists merged and freed since the last time hold this much, their
// pages are given back to the system.
constexpr std::size_t kReleasedRun = std::size_t{1} << 18;
// What a run's list costs a name beyond its text: its slot word and its share
// of the duplicate set.
constexpr std::size_t kNameOverhead = 16;
// A pass that leaves more names than this gives its freed memory back.
constexpr std::size_t kReleaseAfterNames = std::size_t{1} << 14;

int PassThreads() {
  const int set = passThreads.load(std::memory_order_relaxed);
  return set > 0 ? set : WorkerThreads();
}

std::int64_t ShortRuns() {
  const std::int64_t set = passShortRuns.load(std::memory_order_relaxed);
  return set >= 0 ? set : kShortRuns;
}

// The workers for blocks blocks: one per kWorkerBlocks, at most the pass's
// threads; 1 or less, none.
int WorkersFor(std::int64_t blocks) {
  if (blocks <= kSingleThreadBlocks || PassesAlone::Here()) return 1;
  const std::int64_t set = passWorkerBlocks.load(std::memory_order_relaxed);
  const std::int64_t each = set > 0 ? set : kWorkerBlocks;
  return static_cast<int>(std::min<std::int64_t>(PassThreads(), blocks / each));
}

std::int64_t BlocksFrom(std::int64_t window, std::int64_t windows) {
  return (windows - window + kWindowsPerBlock - 1) / kWindowsPerBlock;
}

std::int64_t RichNames() {
  const std::int64_t set = passRichNames.load(std::memory_order_relaxed);
  return set >= 0 ? set : kRichNames;
}

std::int64_t BytesBy(std::int64_t windows, std::int64_t length) {
  return std::min(length, windows * kReadStride);
}

// Whether the file system reports no data from offset on for at least the
// blocks one worker is given: a stretch of holes the caller passes over alone
// faster than it could hand it to workers, as a hole's windows are not read.
// known is the first data last reported, for repeated calls with growing
// offsets to ask once a hole.
bool HoleAhead(const platform::BinaryFile& file, std::int64_t offset,
               std::int64_t& known) {
  if (offset >= known) known = file.DataFrom(offset);
  return known - offset >= kWorkerBlocks * kWindowsPerBlock * kReadStride;
}

// The progress the caller's thread sets, which never goes back when a pool
// that counted windows its workers scanned ahead hands over to the caller.
class ProgressLine {
 public:
  explicit ProgressLine(std::int64_t length) { progress_.bytesTotal = length; }
  void Set(std::int64_t bytesRead) {
    progress_.bytesRead = std::max(progress_.bytesRead, bytesRead);
    platform::SetProgress(progress_);
  }

 private:
  platform::Progress progress_;
};

// Both scanners over one window after another.
class WindowScanner {
 public:
  // Collects into collector, when given.
  WindowScanner(ModuleCollector* collector, KeySet keys)
      : collector_(collector),
        search_(keys),
        open_(keys),
        both_(DotsAndWideLettersLoop(search_.letters())) {}

  KeySet open() const { return open_; }

  // Collects the names of the windows to come into list, skipping those of
  // earlier when given.
  void Collect(NameList& list, const FrozenNameSet* earlier) {
    own_.emplace(list, earlier);
    collector_ = &*own_;
  }

  void SkipEarlier(const FrozenNameSet* earlier) {
    collector_->SkipEarlier(earlier);
  }

  // Scans a window; answers the keys it gave a value, written into values.
  KeySet Scan(std::string_view window, bool startsFile, KeyValues& values) {
    if (open_ == 0) {
      if (collector_) collector_->Scan(window, startsFile);
      return 0;
    }
    std::array<std::size_t, kKeyCount> at{};
    KeySet found = collector_ ? ScanBoth(window, startsFile, at)
                              : search_.Find(window, open_, at);
    KeySet valued = 0;
    for (std::size_t k = 0; k < kKeyCount; ++k) {
      if ((found & KeyBit(k)) == 0) continue;
      if (std::optional<std::string> value =
              KeySearch::ValueAt(window, k, at[k])) {
        values[k] = std::move(value);
        valued |= KeyBit(k);
      }
    }
    open_ &= ~valued;
    return valued;
  }

 private:
  // The collector's dots and the open keys' first positions from one loop
  // over the window.
  KeySet ScanBoth(std::string_view window, bool startsFile,
                  std::array<std::size_t, kKeyCount>& at) {
    collector_->BeginWindow(window, startsFile);
    KeySet found = 0;
    // Every key's second letter follows its first's NUL: most starts that
    // pass the filter (a letter with three NULs, as in small numbers) end
    // here, without a call.
    auto key = [&](std::size_t pos) {
      if (found != open_ && window[pos + 2] != '\0') {
        found |= search_.Compare(window, pos, open_ & ~found, at);
      }
    };
    std::size_t pos = FilterBoth(
        both_, window, search_.letters(),
        [this](std::size_t dot) { collector_->Candidate(dot); }, key);
    const auto* bytes = reinterpret_cast<const unsigned char*>(window.data());
    for (; pos < window.size(); ++pos) {
      if (bytes[pos] == '.') collector_->Candidate(pos);
      if (pos + 4 <= window.size() && bytes[pos + 1] == 0 &&
          bytes[pos + 3] == 0) {
        key(pos);
      }
    }
    collector_->EndWindow();
    return found;
  }

  ModuleCollector* collector_;
  std::optional<ModuleCollector> own_;  // a worker's, for its run
  KeySearch search_;
  KeySet open_;
  DualLoop both_;
};

// Scans windows first to the last on the caller's thread into collector
// (when given), taking the keys still open. With handBack, a stretch of that
// many windows, in whole blocks, that bring few new names ends it at the
// window after them, where workers may take over again, when enough windows
// are left; the answer is that window, or -1 once the pass has ended.
std::int64_t ScanAlone(const platform::BinaryFile& file, std::int64_t length,
                       bool holes, std::int64_t first,
                       ModuleCollector* collector, const NameList* modules,
                       std::int64_t handBack, KeySet& open, PassResult& result,
                       ProgressLine& progress) {
  const std::int64_t windows = LastWindow(length) + 1;
  WindowScanner scanner(collector, open);
  std::optional<WindowReader> reader;
  try {
    reader.emplace(file, length, first, windows, holes);
  } catch (const std::system_error& error) {
    result.error = error.code();
    return -1;
  }
  const auto few = static_cast<std::size_t>(RichNames() * kWindowsPerBlock);
  std::size_t blockStart = modules != nullptr ? modules->slots.size() : 0;
  std::int64_t quiet = 0;
  std::int64_t data = 0;  // for HoleAhead
  for (;;) {
    std::string_view window;
    // Only the platform's calls sit inside the try block: an error of the
    // event pump passes to the caller.
    try {
      if (!reader->Next(window)) {
        result.readToEnd = true;
        return -1;
      }
    } catch (const std::system_error& error) {
      result.error = error.code();
      return -1;
    }
    const std::int64_t index = reader->index();
    scanner.Scan(window, index == 0, result.values);
    open = scanner.open();
    if (collector == nullptr && open == 0) return -1;
    progress.Set(BytesBy(index + 1, length));
    platform::RunEventPump();
    if (handBack > 0 && (index + 1 - first) % kWindowsPerBlock == 0) {
      const std::size_t count = modules != nullptr ? modules->slots.size() : 0;
      quiet = count - blockStart <= few ? quiet + kWindowsPerBlock : 0;
      blockStart = count;
      if (quiet >= handBack && WorkersFor(BlocksFrom(index + 1, windows)) > 1 &&
          !(holes && HoleAhead(file, (index + 1) * kReadStride, data))) {
        return index + 1;
      }
    }
  }
}

// Once the pass is over, hands back the pages of the memory it freed (the
// duplicate set, the workers' run lists) when the names were many: the
// allocator would keep them, in the workers' arenas or below the raised
// threshold at which it maps large blocks on their own, and what runs
// next (the names' resolution, another file) would take fresh pages.
void ReleaseAfterPass(const NameList* modules) {
  if (modules != nullptr && modules->slots.size() > kReleaseAfterNames) {
    platform::ReleaseFreedMemory();
  }
}

PassResult SingleThread(const platform::BinaryFile& file, std::int64_t length,
                        bool holes, NameList* modules, KeySet keys) {
  PassResult result;
  {
    std::optional<ModuleCollector> collector;
    if (modules != nullptr) collector.emplace(*modules);
    ProgressLine progress(length);
    ScanAlone(file, length, holes, 0, collector ? &*collector : nullptr,
              modules, 0, keys, result, progress);
  }
  ReleaseAfterPass(modules);
  return result;
}

// A run of whole blocks of windows, what its worker found there and how far
// it got. Runs live in a ring of slots that the caller frees as it passes
// them, so memory stays the same whatever the file's length.
struct Run {
  enum State { kRunning, kFinished, kFailed };

  // Which run the slot holds, -1 before its first; set last by the worker
  // that takes the slot, so the other fields are valid for a reader that
  // sees it (acquire).
  std::atomic<std::int64_t> index{-1};
  std::int64_t first = 0;  // windows first to end - 1
  std::int64_t end = 0;
  // The run's names, first occurrences within the run less those the caller
  // had merged before a window was scanned; marks holds the list's
  // UpperBound after each window. held is what they cost, for the budget.
  // The caller merges them once the run is done and frees them.
  NameList names;
  std::vector<ListIndex> marks;
  std::size_t held = 0;
  // Every block of the run lay in a hole and was not read.
  bool onlyHoles = false;
  // A worker keeps one key search over all its runs, which come in file
  // order: a key it met in an earlier run is already taken before this one.
  // The window that gave each key its value, or -1; the value is in values.
  std::array<std::atomic<std::int64_t>, kKeyCount> keyWindow;
  KeyValues values;
  // kFailed: why the read of window first + scanned failed, or what else
  // the worker met there (passed to the caller as a single pass would).
  std::error_code error;
  std::exception_ptr exception;
  // Written by the worker: what it wrote before is visible to a reader of
  // these (acquire).
  std::atomic<std::int64_t> scanned{0};
  std::atomic<int> state{kRunning};
};

// The slots the runs live in, and how they are handed out: workers claim
// runs in file order and wait for each one's slot until the caller has
// passed the run it held before, so they run ahead by at most the ring's
// size. A stop, or a cut after a run, ends the hand-out; whoever waits for
// a slot or for room in the name budget waits at the gate.
class RunRing {
 public:
  void Start(std::int64_t runs, std::size_t slots) {
    runs_ = runs;
    cutoff_.store(runs);
    slots_.resize(slots);
    for (auto& slot : slots_) slot = std::make_unique<Run>();
  }

  std::int64_t runs() const { return runs_; }
  Run& Slot(std::int64_t run) {
    return *slots_[static_cast<std::size_t>(run) % slots_.size()];
  }

  // The next run for a worker, in file order; runs() or more when none is
  // left.
  std::int64_t Claim() { return nextRun_.fetch_add(1); }
  // The first run no worker has claimed.
  std::int64_t Unclaimed() const { return nextRun_.load(); }

  // Waits until ready() answers true; false when the worker of run index
  // is to stop meanwhile.
  template <typename Ready>
  bool WaitUntil(std::int64_t index, Ready ready) {
    for (;;) {
      const std::uint32_t seen = gate_.Load();
      if (Stopped(index)) return false;
      if (ready()) return true;
      gate_.WaitWhile(seen);
    }
  }
  // Waits until the caller has passed the run that held index's slot before.
  bool WaitForSlot(std::int64_t index) {
    const auto ring = static_cast<std::int64_t>(slots_.size());
    return WaitUntil(index, [&] { return passed() > index - ring; });
  }

  // The caller has merged every run before run: their slots are free.
  void Pass(std::int64_t run) {
    passed_.store(run, std::memory_order_seq_cst);
    OpenGate();
  }
  // passed(), ordered with every other sequentially consistent access.
  std::int64_t passedNow() const {
    return passed_.load(std::memory_order_seq_cst);
  }
  std::int64_t passed() const {
    return passed_.load(std::memory_order_acquire);
  }

  // Runs after index are not needed once every key has its value from the
  // runs up to it, or one of them failed.
  void CutAfter(std::int64_t index) {
    std::int64_t cut = cutoff_.load();
    while (index < cut && !cutoff_.compare_exchange_weak(cut, index)) {
    }
  }
  std::int64_t cutoff() const { return cutoff_.load(); }

  void Stop() {
    stop_.store(true);
    OpenGate();
  }
  // Whether the worker of run index stops: the pass stopped, or was cut
  // before index.
  bool Stopped(std::int64_t index) const {
    return stop_.load(std::memory_order_relaxed) ||
           index > cutoff_.load(std::memory_order_relaxed);
  }

 private:
  void OpenGate() { gate_.Bump(true); }

  std::vector<std::unique_ptr<Run>> slots_;
  std::int64_t runs_ = 0;
  std::atomic<std::int64_t> nextRun_{0};
  std::atomic<std::int64_t> passed_{0};  // runs the caller has passed
  std::atomic<bool> stop_{false};
  std::atomic<std::int64_t> cutoff_{0};
  platform::WaitWord gate_;
};

// Bytes of names the runs not yet merged hold, for the workers to wait on
// while it is more than the limit.
class NameBudget {
 public:
  void SetLimit(std::size_t bytes) { limit_ = bytes > 0 ? bytes : kNameBudget; }
  void Add(std::size_t bytes) {
    held_.fetch_add(bytes, std::memory_order_relaxed);
  }
  void Free(std::size_t bytes) {
    held_.fetch_sub(bytes, std::memory_order_relaxed);
  }
  bool Over() const { return held_.load(std::memory_order_relaxed) > limit_; }

 private:
  std::size_t limit_ = kNameBudget;
  std::atomic<std::size_t> held_{0};
};

// Frozen copies of the merged names, published for the workers to skip the
// names the caller holds already; they take the newest.
//
// An older copy is freed by this rule. A worker reads the published copy
// only while it scans a run it claimed, and claims the run before it reads;
// the caller publishes a new copy, then reads the first unclaimed run. All
// four are sequentially consistent, so a worker that read the old copy had
// claimed a run below the one the caller read, and a worker that claims a
// later run reads the new copy. A run is passed only once the caller has
// seen its worker's release of its state, after the worker's last read:
// once every run below the one read is passed, the old copy is free.
class Snapshots {
 public:
  // The newest, or nullptr before the first; for the worker of a run it
  // has claimed.
  const FrozenNameSet* Current() const { return current_.load(); }
  // How many names the newest holds; 0 before the first.
  std::size_t PublishedSize() const {
    return copies_.empty() ? 0 : copies_.back().set->size();
  }

  void Publish(const NameList& names, const RunRing& ring) {
    copies_.push_back({std::make_unique<FrozenNameSet>(names), 0});
    current_.store(copies_.back().set.get());
    if (copies_.size() > 1) {
      copies_[copies_.size() - 2].freeAt = ring.Unclaimed();
    }
  }

  // Frees the copies no worker reads once the runs before passed are
  // passed.
  void Retire(std::int64_t passed) {
    while (copies_.size() > 1 && copies_.front().freeAt <= passed) {
      copies_.pop_front();
    }
  }

 private:
  struct Copy {
    std::unique_ptr<FrozenNameSet> set;
    std::int64_t freeAt;  // the first run its readers cannot be scanning
  };
  std::deque<Copy> copies_;  // the caller's; the newest last
  std::atomic<const FrozenNameSet*> current_{nullptr};
};

// The caller's side of the names: each run's appended to the caller's list
// as one collector over all windows would append them, the run's list freed
// and its pages given back to the system from time to time.
class Merger {
 public:
  explicit Merger(NameList& list) : list_(list), collector_(list) {}

  // The collector of the merged names, for the caller to scan on alone.
  ModuleCollector& collector() { return collector_; }

  // Appends the names of the run's first windows and frees the run's list;
  // answers how many were new.
  std::size_t Merge(Run& run, std::size_t windows, NameBudget& budget) {
    std::size_t added = 0;
    if (windows > 0) {
      const ListIndex last = run.marks[windows - 1];
      for (ListIndex i = run.names.lower + 1; i <= last; ++i) {
        if (collector_.Add(ListItem(run.names, i))) {
          ++added;
        } else {
          ++rejected_;
        }
      }
    }
    run.names = NameList();
    budget.Free(run.held);
    // The allocator would keep a list's pages for the worker that made it
    // alone, while the caller's list grows on: a file of distinct names
    // would hold the names again in every worker's spare memory.
    unreleased_ += run.held;
    if (unreleased_ >= kReleasedRun) {
      platform::ReleaseFreedMemory();
      unreleased_ = 0;
    }
    run.held = 0;
    return added;
  }

  // Whether a fresh copy of the names would help the workers, published
  // holding published names: the merges since the last one met many names
  // again, or with eager, whenever the list has grown.
  bool WantsSnapshot(std::size_t published, bool eager) {
    const std::size_t count = list_.slots.size();
    if (eager ? count <= published
              : rejected_ == 0 || rejected_ * 4 < count ||
                    count < 2 * published) {
      return false;
    }
    rejected_ = 0;
    return true;
  }

 private:
  const NameList& list_;
  ModuleCollector collector_;
  std::size_t rejected_ = 0;    // names met again since the last copy
  std::size_t unreleased_ = 0;  // bytes of lists freed since the last release
};

// The workers of one parallel pass and what they share with the caller.
class Pool {
 public:
  // Names go through merger, which holds modules; keys are those still open.
  Pool(const platform::BinaryFile& file, std::int64_t length, bool holes,
       NameList* modules, Merger* merger, KeySet keys)
      : file_(file),
        length_(length),
        holes_(holes),
        modules_(modules),
        merger_(merger),
        keys_(keys) {}

  // Stops the workers and waits for them: no thread outlives the pass.
  ~Pool() { Join(); }

  // Whether Follow handed back to the caller at a long stretch of holes,
  // rather than at a run rich in names.
  bool endedAtHole() const { return endedAtHole_; }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Starts the workers over the runs of windows begin to windows - 1. False
  // when no thread could be started.
  bool Start(int threads, std::int64_t begin, std::int64_t windows) {
    begin_ = begin;
    windows_ = windows;
    shortRuns_ = ShortRuns();
    const std::int64_t blocks =
        (windows - begin + kWindowsPerBlock - 1) / kWindowsPerBlock;
    const std::int64_t runs =
        blocks <= shortRuns_
            ? blocks
            : shortRuns_ +
                  (blocks - shortRuns_ + kBlocksPerRun - 1) / kBlocksPerRun;
    // Workers run ahead of the caller by at most as many runs as the slots.
    const int lookahead = passLookahead.load(std::memory_order_relaxed);
    ring_.Start(runs, static_cast<std::size_t>(lookahead > 0 ? lookahead
                                                             : 4 * threads));
    budget_.SetLimit(passNameBudget.load(std::memory_order_relaxed));
    // Names merged before, by an earlier pool or the caller alone, are
    // skipped from the first run on.
    if (merger_ != nullptr && modules_->slots.size() > 1) {
      snapshots_.Publish(*modules_, ring_);
    }
    try {
      for (int w = 0; w < threads; ++w) {
        workers_.emplace_back([this] { Work(); });
      }
    } catch (const std::system_error&) {
      Join();
      return false;
    }
    return true;
  }

  // Follows the runs in file order, running the pump once per window as a
  // single thread would, and merges each run's names once it is done, until
  // the pass ends (the answer is -1) or a run rich in names was merged: the
  // workers are then stopped and the answer is the first window not
  // followed, for the caller to scan on alone.
  std::int64_t Follow(PassResult& result, KeySet& open,
                      ProgressLine& progress) {
    const std::int64_t runs = ring_.runs();
    const auto rich = static_cast<std::size_t>(RichNames());
    std::int64_t run = 0;
    std::int64_t next = begin_;  // the first window not followed yet
    std::int64_t alone = -1;
    std::int64_t data = 0;  // for HoleAhead
    bool done = false;
    try {
      while (!done) {
        const std::uint32_t seen = events_.Load();
        while (run < runs) {
          Run& current = ring_.Slot(run);
          if (current.index.load(std::memory_order_seq_cst) != run) break;
          const int state = current.state.load(std::memory_order_seq_cst);
          const std::int64_t scanned =
              current.scanned.load(std::memory_order_acquire);
          while (!done && next < current.first + scanned) {
            for (std::size_t k = 0; k < kKeyCount; ++k) {
              if ((open & KeyBit(k)) != 0 &&
                  current.keyWindow[k].load(std::memory_order_relaxed) ==
                      next) {
                result.values[k] = std::move(current.values[k]);
                open &= ~KeyBit(k);
              }
            }
            ++next;  // its names are taken, even if the pump throws
            if (modules_ == nullptr && open == 0) {
              done = true;  // every key has its value
              break;
            }
            // The windows followed, or the whole blocks the workers have
            // scanned when they are further.
            progress.Set(
                BytesBy(std::max(next, begin_ + windowsScanned_.load(
                                                    std::memory_order_relaxed)),
                        length_));
            platform::RunEventPump();
          }
          if (done) break;
          if (state == Run::kRunning) break;
          if (state == Run::kFailed) {
            if (current.exception) std::rethrow_exception(current.exception);
            result.error = current.error;
            done = true;
            break;
          }
          const std::size_t added = MergeRun(current, current.marks.size());
          // Read before the slot is passed on to another run.
          const auto scannedWindows =
              static_cast<std::size_t>(current.end - current.first);
          const bool onlyHoles = current.onlyHoles;
          ++run;
          ring_.Pass(run);
          snapshots_.Retire(run);
          if (run < runs && added > rich * scannedWindows) {
            ring_.CutAfter(run - 1);
            alone = next;
            done = true;
            break;
          }
          // A run of holes before a long stretch of them: the caller passes
          // over it alone, without the hand-offs.
          if (run < runs && onlyHoles &&
              HoleAhead(file_, next * kReadStride, data)) {
            ring_.CutAfter(run - 1);
            alone = next;
            endedAtHole_ = true;
            done = true;
            break;
          }
          // No worker scans a run after the cut, so none is waited for:
          // whatever windows the keys came from, the pass ends here.
          if (run > ring_.cutoff()) {
            done = true;
            break;
          }
        }
        if (run == runs) {
          result.readToEnd = true;
          done = true;
        }
        if (!done) events_.WaitWhile(seen);
      }
    } catch (...) {
      Merge(run, next);
      throw;
    }
    Merge(run, next);
    return alone;
  }

 private:
  void Join() {
    ring_.Stop();
    for (std::thread& worker : workers_) {
      if (worker.joinable()) worker.join();
    }
    workers_.clear();
  }

  // Stops the workers, then appends the names of the run the pass ended in
  // from its windows before next: the runs before it are merged already.
  void Merge(std::int64_t run, std::int64_t next) {
    Join();
    if (modules_ == nullptr || run >= ring_.runs()) return;
    Run& current = ring_.Slot(run);
    const std::int64_t windows = next - current.first;
    if (current.index.load() != run || windows <= 0) return;
    MergeRun(current, static_cast<std::size_t>(windows));
  }

  // Merges the run's first windows and, while the workers run and a fresh
  // copy of the names would let them skip many, publishes one; answers how
  // many names were new.
  std::size_t MergeRun(Run& current, std::size_t windows) {
    if (merger_ == nullptr) return 0;
    const std::size_t added = merger_->Merge(current, windows, budget_);
    if (!workers_.empty() &&
        merger_->WantsSnapshot(
            snapshots_.PublishedSize(),
            passEagerSnapshots.load(std::memory_order_relaxed))) {
      snapshots_.Publish(*modules_, ring_);
    }
    return added;
  }

  // The first window of run index: the short runs' blocks, then the long
  // runs'.
  std::int64_t RunFirst(std::int64_t index) const {
    const std::int64_t shortRuns = std::min(index, shortRuns_);
    return begin_ +
           (shortRuns + (index - shortRuns) * kBlocksPerRun) * kWindowsPerBlock;
  }

  void Notify() { events_.Bump(false); }

  void Work() {
    WindowScanner scanner(nullptr, keys_);
    for (;;) {
      const std::int64_t index = ring_.Claim();
      if (index >= ring_.runs() || !ring_.WaitForSlot(index)) return;
      Run& run = ring_.Slot(index);
      run.first = RunFirst(index);
      run.end = std::min(windows_, RunFirst(index + 1));
      run.marks.clear();
      for (auto& window : run.keyWindow) {
        window.store(-1, std::memory_order_relaxed);
      }
      run.values = KeyValues();
      run.error = std::error_code();
      run.exception = nullptr;
      run.onlyHoles = false;
      run.scanned.store(0, std::memory_order_relaxed);
      run.state.store(Run::kRunning, std::memory_order_relaxed);
      run.index.store(index, std::memory_order_seq_cst);
      const int state = Scan(index, run, scanner);
      // Only the run the caller follows wakes it: the others it reads when
      // it gets there. Sequentially consistent with the caller's passing
      // on to a run and reading its state, so that either the caller sees
      // this run ended or this worker sees the caller waits for it.
      run.state.store(state, std::memory_order_seq_cst);
      if (ring_.passedNow() == index) Notify();
      if (state == Run::kFailed) return;
    }
  }

  int Scan(std::int64_t index, Run& run, WindowScanner& scanner) {
    try {
      // Inside the handler: a collector that cannot be had (no memory) fails
      // this run like a read error, rather than ending the program.
      if (modules_ != nullptr) scanner.Collect(run.names, snapshots_.Current());
      WindowReader reader(file_, length_, run.first, run.end, holes_);
      for (std::int64_t scanned = 0;; ++scanned) {
        if (ring_.Stopped(index)) return Run::kFinished;
        std::string_view window;
        if (!reader.Next(window)) {
          run.onlyHoles = reader.onlyHoles();
          return Run::kFinished;
        }
        if (modules_ != nullptr) scanner.SkipEarlier(snapshots_.Current());
        KeySet valued = scanner.Scan(window, reader.index() == 0, run.values);
        for (std::size_t k = 0; k < kKeyCount; ++k) {
          if ((valued & KeyBit(k)) != 0) {
            run.keyWindow[k].store(reader.index(), std::memory_order_relaxed);
          }
        }
        if (modules_ != nullptr) {
          const ListIndex before =
              run.marks.empty() ? run.names.lower : run.marks.back();
          const ListIndex last = UpperBound(run.names);
          std::size_t bytes = 0;
          for (ListIndex i = before + 1; i <= last; ++i) {
            bytes += ListItem(run.names, i).size() + kNameOverhead;
          }
          // Counters shared by every worker are touched only when they
          // change: a write to one a window made the workers' cores pass
          // its cache line around.
          run.held += bytes;
          if (bytes > 0) budget_.Add(bytes);
          run.marks.push_back(last);
        }
        if ((scanned + 1) % kWindowsPerBlock == 0) {
          windowsScanned_.fetch_add(kWindowsPerBlock,
                                    std::memory_order_relaxed);
        }
        run.scanned.store(scanned + 1, std::memory_order_release);
        if (modules_ == nullptr && scanner.open() == 0) {
          ring_.CutAfter(index);
          return Run::kFinished;
        }
        // Only the caller's current run wakes it within the run, for its
        // pump: it has no use for the others' windows before it reaches
        // them, nor for these without a pump to run, and each wake-up costs
        // a switch.
        if (pumped_ && (scanned + 1) % kWindowsPerBlock == 0 &&
            ring_.passed() == index) {
          Notify();
        }
        // Past the budget, only the run the caller waits for goes on.
        if (modules_ != nullptr && !ring_.WaitUntil(index, [&] {
              return !budget_.Over() || ring_.passed() == index;
            })) {
          return Run::kFinished;
        }
      }
    } catch (const std::system_error& error) {
      run.error = error.code();
    } catch (...) {
      run.exception = std::current_exception();
    }
    ring_.CutAfter(index);
    return Run::kFailed;
  }

  const platform::BinaryFile& file_;
  const std::int64_t length_;
  const bool holes_;
  NameList* const modules_;
  Merger* const merger_;  // the caller's
  const KeySet keys_;
  std::int64_t begin_ = 0;
  std::int64_t windows_ = 0;
  std::int64_t shortRuns_ = 0;
  RunRing ring_;
  NameBudget budget_;
  Snapshots snapshots_;
  std::vector<std::thread> workers_;
  // Whether a pump runs on the caller's thread, for it to wake within runs.
  const bool pumped_ = platform::HasEventPump();
  bool endedAtHole_ = false;
  platform::WaitWord events_;  // a run moved on: the caller looks again
  std::atomic<std::int64_t> windowsScanned_{0};  // in whole blocks
};

}  // namespace

void SetPassThreads(int threads) {
  passThreads.store(threads, std::memory_order_relaxed);
}

void SetPassLookahead(int runs) {
  passLookahead.store(runs, std::memory_order_relaxed);
}

void SetPassNameBudget(std::size_t bytes) {
  passNameBudget.store(bytes, std::memory_order_relaxed);
}

void SetPassEagerSnapshots(bool eager) {
  passEagerSnapshots.store(eager, std::memory_order_relaxed);
}

void SetPassShortRuns(std::int64_t runs) {
  passShortRuns.store(runs, std::memory_order_relaxed);
}

void SetPassWorkerBlocks(std::int64_t blocks) {
  passWorkerBlocks.store(blocks, std::memory_order_relaxed);
}

void SetPassRichNames(std::int64_t names) {
  passRichNames.store(names, std::memory_order_relaxed);
}

PassStats LastPassStats() {
  return {lastPools.load(std::memory_order_relaxed),
          lastStretchesAlone.load(std::memory_order_relaxed)};
}

PassResult RunFilePass(const std::string& path, NameList* modules,
                       KeySet keys) {
  std::optional<platform::BinaryFile> file;
  platform::FileStamp opened;
  try {
    // Opening decides: any regular file is read, hidden and system ones too.
    file.emplace(platform::BinaryFile::Open(path));
    opened = file->Stamp();
  } catch (const std::system_error& error) {
    PassResult result;
    result.error = error.code();
    return result;
  }
  const std::int64_t length = std::max<std::int64_t>(opened.size, 0);
  const std::int64_t windows = LastWindow(length) + 1;
  // Holes are skipped only in files that may have them: the others are
  // spared the file system's queries.
  const bool holes = file->MayHoldHoles();
  PassResult result;
  if (WorkersFor(BlocksFrom(0, windows)) <= 1) {
    lastPools.store(0, std::memory_order_relaxed);
    lastStretchesAlone.store(0, std::memory_order_relaxed);
    result = SingleThread(*file, length, holes, modules, keys);
  } else {
    KeySet open = keys;
    std::optional<Merger> merger;
    if (modules != nullptr) merger.emplace(*modules);
    // Stretches on the caller's thread alone and pools take turns: each time
    // workers meet runs rich in names again, the caller scans a stretch twice
    // as long before it hands the file back.
    std::int64_t handBack = kWindowsPerBlock;
    int pools = 0;
    int stretches = 0;
    ProgressLine progress(length);
    // The caller starts alone: a file rich in names from its first block on
    // never wakes a worker, which on a busy machine may wait long for a core.
    for (std::int64_t alone = 0;;) {
      ++stretches;
      const std::int64_t at = ScanAlone(
          *file, length, holes, alone, merger ? &merger->collector() : nullptr,
          modules, handBack, open, result, progress);
      if (at < 0) break;
      Pool pool(*file, length, holes, modules, merger ? &*merger : nullptr,
                open);
      if (!pool.Start(WorkersFor(BlocksFrom(at, windows)), at, windows)) {
        alone = at;
        handBack = 0;  // no thread could be had: the rest alone
        continue;
      }
      ++pools;
      alone = pool.Follow(result, open, progress);
      if (alone < 0) break;
      if (!pool.endedAtHole()) handBack *= 2;
    }
    lastPools.store(pools, std::memory_order_relaxed);
    lastStretchesAlone.store(stretches, std::memory_order_relaxed);
    merger.reset();
    ReleaseAfterPass(modules);
  }
  if (result.error) return result;
  // A file another program writes, truncates or replaces in place meanwhile
  // was read partly old, partly new, or not to its new end.
  try {
    result.changed = file->Stamp() != opened;
  } catch (const std::system_error& error) {
    result.error = error.code();
  }
  if (result.changed || result.error) result.readToEnd = false;
  // Beside the names, the tables that say which of them the loader needs,
  // from the file already open.
  if (modules != nullptr && !result.error) {
    try {
      result.pe = ReadPeTables(*file, false);
    } catch (const std::system_error&) {
      // Headers that cannot be read give no tables; the names stand.
    }
  }
  return result;
}

}  // namespace calvaro::detail
