// SPDX-License-Identifier: MIT

#include <functional>
#include <utility>

#include "platform/Platform.h"

namespace calvaro::platform {
namespace {
std::function<void()>& Pump() {
  static std::function<void()> pump;
  return pump;
}
// Each thread's own: a routine sets it on the thread that called it, and
// callers on other threads may run routines of their own meanwhile.
Progress& Current() {
  static thread_local Progress progress;
  return progress;
}
}  // namespace

void SetEventPump(std::function<void()> pump) { Pump() = std::move(pump); }

void RunEventPump() {
  if (Pump()) Pump()();
}

bool HasEventPump() { return static_cast<bool>(Pump()); }

void SetProgress(const Progress& progress) { Current() = progress; }

const Progress& CurrentProgress() { return Current(); }

}  // namespace calvaro::platform
