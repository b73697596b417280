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
Progress& Current() {
  static Progress progress;
  return progress;
}
}  // namespace

void SetEventPump(std::function<void()> pump) { Pump() = std::move(pump); }

void RunEventPump() {
  if (Pump()) Pump()();
}

void SetProgress(const Progress& progress) { Current() = progress; }

const Progress& CurrentProgress() { return Current(); }

}  // namespace calvaro::platform
