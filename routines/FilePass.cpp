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

// A run of whole blocks of windows that one worker scans, and what it found.
struct Run {
  enum State { kRunning, kFinished, kFailed };

  std::int64_t first = 0;  // windows first to end - 1
  std::int64_t end = 0;
  NameList names;  // the run's own modules, each at its first occurrence
  std::vector<ListIndex> marks;  // UpperBound(names) after each window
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

  // Splits the windows into runs of whole blocks, one per thread, and starts
  // a worker for each. False when no thread could be started.
  bool Start(int threads, std::int64_t windows) {
    const std::int64_t blocks =
        (windows + kWindowsPerBlock - 1) / kWindowsPerBlock;
    const std::int64_t perRun = (blocks + threads - 1) / threads;
    for (std::int64_t first = 0; first < windows;
         first += perRun * kWindowsPerBlock) {
      auto run = std::make_unique<Run>();
      run->first = first;
      run->end = std::min(windows, first + perRun * kWindowsPerBlock);
      for (auto& window : run->keyWindow) window.store(-1);
      runs_.push_back(std::move(run));
    }
    cutoff_.store(runs_.size());
    try {
      for (std::size_t i = 0; i < runs_.size(); ++i) {
        workers_.emplace_back([this, i] { Work(i); });
      }
    } catch (const std::system_error&) {
      Join();
      return false;
    }
    return true;
  }

  // Follows the runs in file order, running the pump once per window as a
  // single thread would, until the pass ends.
  PassResult Follow() {
    std::optional<ModuleCollector> merged;
    if (modules_ != nullptr) merged.emplace(*modules_);
    PassResult result;
    std::size_t run = 0;
    std::int64_t next = 0;  // the first window not followed yet
    bool done = false;
    // After the workers stop, the names of the windows before next.
    auto finish = [&] {
      Join();
      if (merged && run < runs_.size()) {
        Run& partial = *runs_[run];
        std::int64_t windows = next - partial.first;
        ListIndex mark =
            windows > 0 ? partial.marks[static_cast<std::size_t>(windows - 1)]
                        : 0;
        for (ListIndex i = 1; i <= mark; ++i) {
          merged->Add(ListItem(partial.names, i));
        }
      }
    };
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
            progress.bytesRead = BytesBy(Scanned(), length_);
            platform::SetProgress(progress);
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
          if (merged) {
            for (ListIndex i = 1; i <= UpperBound(current.names); ++i) {
              merged->Add(ListItem(current.names, i));
            }
            current.names = NameList();
            current.marks = {};
          }
          ++run;
        }
        if (run == runs_.size()) {
          result.readToEnd = true;
          done = true;
        }
        if (!done) events_.wait(seen, std::memory_order_acquire);
      }
    } catch (...) {
      finish();
      throw;
    }
    finish();
    return result;
  }

 private:
  void Join() {
    stop_.store(true);
    for (std::thread& worker : workers_) {
      if (worker.joinable()) worker.join();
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

  std::int64_t Scanned() const {
    std::int64_t windows = 0;
    for (const auto& run : runs_) {
      windows += run->scanned.load(std::memory_order_relaxed);
    }
    return windows;
  }

  void Work(std::size_t index) {
    Run& run = *runs_[index];
    const int state = Scan(index, run);
    run.state.store(state, std::memory_order_release);
    Notify();
  }

  int Scan(std::size_t index, Run& run) {
    WindowScanner scanner(modules_ != nullptr ? &run.names : nullptr, keys_);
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
        if (modules_ != nullptr) run.marks.push_back(UpperBound(run.names));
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
  std::vector<std::thread> workers_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> cutoff_{0};
  std::atomic<unsigned> events_{0};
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
  const std::int64_t blocks =
      (windows + kWindowsPerBlock - 1) / kWindowsPerBlock;
  const int threads =
      static_cast<int>(std::min<std::int64_t>(PassThreads(), blocks));
  if (threads > 1) {
    Pool pool(*file, length, modules, keys);
    if (pool.Start(threads, windows)) return pool.Follow();
  }
  return SingleThread(*file, length, modules, keys);
}

}  // namespace calvaro::detail
