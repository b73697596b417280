// SPDX-License-Identifier: MIT

#include "routines/Threads.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "platform/Platform.h"

namespace calvaro::detail {
namespace {

thread_local bool passesAlone = false;

// Answers 0 for a setting that is absent or unusable, which WorkerThreads() takes as no setting.
int FromSetting() {
  const char* text = std::getenv("CALVARO_THREADS");
  if (text == nullptr) return 0;
  int value = 0;
  const char* end = text + std::strlen(text);
  const auto [last, error] = std::from_chars(text, end, value);
  // from_chars stops at the first character that is no digit, so without the test of last "8x"
  // would pass as 8.
  if (error != std::errc() || last != end || value < 1 || value > 256) {
    return 0;
  }
  return value;
}

}  // namespace

int WorkerThreads() {
  static const int threads = [] {
    if (const int set = FromSetting(); set > 0) return set;
    return std::clamp(platform::UsableCpus(), 1, kDefaultMaxThreads);
  }();
  return threads;
}

// Keeping the old flag lets scopes nest. The flag is thread_local, so the destructor must run on
// the constructing thread to restore it.
PassesAlone::PassesAlone(bool alone) : before_(passesAlone) {
  passesAlone = alone;
}

PassesAlone::~PassesAlone() { passesAlone = before_; }

bool PassesAlone::Here() { return passesAlone; }

}  // namespace calvaro::detail
