#include <functional>
#include <utility>

#include "platform/Platform.h"

namespace calvaro::platform {
namespace {
std::function<void()>& Pump() {
  static std::function<void()> pump;
  return pump;
}
}  // namespace

void SetEventPump(std::function<void()> pump) { Pump() = std::move(pump); }

void RunEventPump() {
  if (Pump()) Pump()();
}

}  // namespace calvaro::platform
