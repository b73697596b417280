#include "routines/FilePass.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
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
#include "routines/ByteFilters.h"
#include "routines/Calvaro.h"
#include "routines/ModuleCollector.h"
#include "routines/Threads.h"
#include "routines/VersionKeys.h"
#include "routines/WindowReader.h"

namespace calvaro::detail {
namespace {

std::atomic<int> passThreads{0};

int PassThreads() {
  const int set = passThreads.load(std::memory_order_relaxed);
  return set > 0 ? set : WorkerThreads();
}

std::int64_t BytesBy(std::int64_t windows, std::int64_t length) {
  return std::min(length, windows * kReadStride);
}

// Both scanners over one window after another.
class WindowScanner {
 public:
  WindowScanner(NameList* modules, KeySet keys)
      : search_(keys),
        open_(keys),
        both_(DotsAndWideLettersLoop(search_.letters())) {
    if (modules != nullptr) collector_.emplace(*modules);
  }

  KeySet open() const { return open_; }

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
    auto key = [&](std::size_t pos) {
      if (found != open_) {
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

  std::optional<ModuleCollector> collector_;
  KeySearch search_;
  KeySet open_;
  DualLoop both_;
};

PassResult SingleThread(const platform::BinaryFile& file, std::int64_t length,
                        NameList* modules, KeySet keys) {
  PassResult result;
  WindowScanner scanner(modules, keys);
  std::optional<WindowReader> reader;
  try {
    reader.emplace(file, length, 0, LastWindow(length) + 1);
  } catch (const std::system_error& error) {
    result.error = error.code();
    return result;
  }
  platform::Progress progress;
  progress.bytesTotal = length;
  for (;;) {
    std::string_view window;
    // Only the platform's calls sit inside the try block: an error of the
    // event pump passes to the caller.
    try {
      if (!reader->Next(window)) {
        result.readToEnd = true;
        return result;
      }
    } catch (const std::system_error& error) {
      result.error = error.code();
      return result;
    }
    scanner.Scan(window, reader->index() == 0, result.values);
    if (modules == nullptr && scanner.open() == 0) return result;
    progress.bytesRead = BytesBy(reader->index() + 1, length);
    platform::SetProgress(progress);
    platform::RunEventPump();
  }
}

// A run of whole blocks of windows, what its worker found there and how far
// it got.
struct Run {
  enum State { kWaiting, kRunning, kFinished, kFailed };

  std::int64_t first = 0;  // windows first to end - 1
  std::int64_t end = 0;
  // The run's names: entries start + 1 to marks.back() of its worker's list.
  // A worker keeps one list and one key search over all its runs, which come
  // in file order: a name or key it met in an earlier run is already merged
  // before this one.
  std::size_t worker = 0;
  ListIndex start = 0;
  // The worker list's UpperBound after each window; once the caller has
  // passed the run only the last is kept, so memory stays small on any file.
  std::vector<ListIndex> marks;
  ListIndex last = 0;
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
  std::atomic<int> state{kWaiting};
};

// The workers of one parallel pass and what they share with the caller.
class Pool {
 public:
  Pool(const platform::BinaryFile& file, std::int64_t length, NameList* modules,
       KeySet keys)
      : file_(file), length_(length), modules_(modules), keys_(keys) {}

  // Stops the workers and waits for them: no thread outlives the pass.
  ~Pool() { Join(); }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Splits the windows into runs of whole blocks and starts the workers.
  // False when no thread could be started.
  bool Start(int threads, std::int64_t windows) {
    const std::int64_t perRun = kBlocksPerRun * kWindowsPerBlock;
    for (std::int64_t first = 0; first < windows; first += perRun) {
      auto run = std::make_unique<Run>();
      run->first = first;
      run->end = std::min(windows, first + perRun);
      for (auto& window : run->keyWindow) window.store(-1);
      runs_.push_back(std::move(run));
    }
    cutoff_.store(runs_.size());
    lists_.resize(static_cast<std::size_t>(threads));
    try {
      for (std::size_t w = 0; w < lists_.size(); ++w) {
        workers_.emplace_back([this, w] { Work(w); });
      }
    } catch (const std::system_error&) {
      Join();
      return false;
    }
    return true;
  }

  // Follows the runs in file order, running the pump once per window as a
  // single thread would, until the pass ends; then merges the names.
  PassResult Follow() {
    PassResult result;
    std::size_t run = 0;
    std::int64_t next = 0;  // the first window not followed yet
    bool done = false;
    try {
      KeySet open = keys_;
      platform::Progress progress;
      progress.bytesTotal = length_;
      while (!done) {
        const unsigned seen = events_.load(std::memory_order_acquire);
        while (run < runs_.size()) {
          Run& current = *runs_[run];
          const int state = current.state.load(std::memory_order_acquire);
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
            progress.bytesRead = BytesBy(
                windowsScanned_.load(std::memory_order_relaxed), length_);
            platform::SetProgress(progress);
            platform::RunEventPump();
          }
          if (done) break;
          if (state == Run::kWaiting || state == Run::kRunning) break;
          if (state == Run::kFailed) {
            if (current.exception) std::rethrow_exception(current.exception);
            result.error = current.error;
            done = true;
            break;
          }
          current.last =
              current.marks.empty() ? current.start : current.marks.back();
          current.marks = {};
          passed_ = ++run;
        }
        if (run == runs_.size()) {
          result.readToEnd = true;
          done = true;
        }
        if (!done) events_.wait(seen, std::memory_order_acquire);
      }
    } catch (...) {
      Merge(next);
      throw;
    }
    Merge(next);
    return result;
  }

 private:
  void Join() {
    stop_.store(true);
    for (std::thread& worker : workers_) {
      if (worker.joinable()) worker.join();
    }
    workers_.clear();
  }

  // Stops the workers, then appends the names of the windows before next,
  // run by run in file order.
  void Merge(std::int64_t next) {
    Join();
    if (modules_ == nullptr) return;
    ModuleCollector merged(*modules_);
    for (std::size_t index = 0; index < runs_.size(); ++index) {
      const Run& run = *runs_[index];
      ListIndex mark = run.last;
      const bool following = index == passed_;  // the run it stopped in
      if (following) {
        const std::int64_t windows = next - run.first;
        if (windows <= 0) break;
        mark = run.marks[static_cast<std::size_t>(windows - 1)];
      }
      const NameList& names = lists_[run.worker];
      for (ListIndex i = run.start + 1; i <= mark; ++i) {
        merged.Add(ListItem(names, i));
      }
      if (following) break;
    }
  }

  void Notify() {
    events_.fetch_add(1, std::memory_order_release);
    events_.notify_one();
  }

  // Runs after index are not needed once every key has its value from the
  // runs up to it, or one of them failed.
  void CutAfter(std::size_t index) {
    std::size_t cut = cutoff_.load();
    while (index < cut && !cutoff_.compare_exchange_weak(cut, index)) {
    }
  }

  void Work(std::size_t worker) {
    NameList& names = lists_[worker];
    WindowScanner scanner(modules_ != nullptr ? &names : nullptr, keys_);
    for (;;) {
      const std::size_t index = nextRun_.fetch_add(1);
      if (index >= runs_.size() || index > cutoff_.load() || stop_.load()) {
        return;
      }
      Run& run = *runs_[index];
      run.worker = worker;
      if (modules_ != nullptr) run.start = UpperBound(names);
      run.state.store(Run::kRunning, std::memory_order_relaxed);
      const int state = Scan(index, run, scanner, names);
      run.state.store(state, std::memory_order_release);
      Notify();
      if (state == Run::kFailed) return;
    }
  }

  int Scan(std::size_t index, Run& run, WindowScanner& scanner,
           NameList& names) {
    try {
      WindowReader reader(file_, length_, run.first, run.end);
      for (std::int64_t scanned = 0;; ++scanned) {
        if (stop_.load(std::memory_order_relaxed) ||
            index > cutoff_.load(std::memory_order_relaxed)) {
          return Run::kFinished;
        }
        std::string_view window;
        if (!reader.Next(window)) return Run::kFinished;
        KeySet valued = scanner.Scan(window, reader.index() == 0, run.values);
        for (std::size_t k = 0; k < kKeyCount; ++k) {
          if ((valued & KeyBit(k)) != 0) {
            run.keyWindow[k].store(reader.index(), std::memory_order_relaxed);
          }
        }
        if (modules_ != nullptr) run.marks.push_back(UpperBound(names));
        windowsScanned_.fetch_add(1, std::memory_order_relaxed);
        run.scanned.store(scanned + 1, std::memory_order_release);
        if (modules_ == nullptr && scanner.open() == 0) {
          CutAfter(index);
          return Run::kFinished;
        }
        if ((scanned + 1) % kWindowsPerBlock == 0) Notify();
      }
    } catch (const std::system_error& error) {
      run.error = error.code();
    } catch (...) {
      run.exception = std::current_exception();
    }
    CutAfter(index);
    return Run::kFailed;
  }

  const platform::BinaryFile& file_;
  const std::int64_t length_;
  NameList* const modules_;
  const KeySet keys_;
  std::vector<std::unique_ptr<Run>> runs_;
  std::size_t passed_ = 0;       // runs the caller has followed to their end
  std::vector<NameList> lists_;  // one per worker
  std::vector<std::thread> workers_;
  std::atomic<std::size_t> nextRun_{0};
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> cutoff_{0};
  std::atomic<unsigned> events_{0};
  std::atomic<std::int64_t> windowsScanned_{0};
};

}  // namespace

void SetPassThreads(int threads) {
  passThreads.store(threads, std::memory_order_relaxed);
}

PassResult RunFilePass(const std::string& path, NameList* modules,
                       KeySet keys) {
  std::optional<platform::BinaryFile> file;
  std::int64_t length = 0;
  try {
    // Opening decides: any regular file is read, hidden and system ones too.
    file.emplace(platform::BinaryFile::Open(path));
    length = std::max<std::int64_t>(file->Length(), 0);
  } catch (const std::system_error& error) {
    PassResult result;
    result.error = error.code();
    return result;
  }
  const std::int64_t windows = LastWindow(length) + 1;
  const std::int64_t perRun = kBlocksPerRun * kWindowsPerBlock;
  const std::int64_t runs = (windows + perRun - 1) / perRun;
  const int threads =
      static_cast<int>(std::min<std::int64_t>(PassThreads(), runs));
  if (threads > 1) {
    Pool pool(*file, length, modules, keys);
    if (pool.Start(threads, windows)) return pool.Follow();
  }
  return SingleThread(*file, length, modules, keys);
}

}  // namespace calvaro::detail
