// SPDX-License-Identifier: MIT

// The window's file command on a file of many distinct module names, against
// the unit's GetDependencies alone on the same file.
//
//   calvaro_names_bench time FILE [ROUNDS]
//       medians of GetDependencies and of F_Calvaro's file command, in
//       rounds that alternate their order, and their ratio;
//   calvaro_names_bench memory FILE
//       one file command in a fresh process: how far the peak resident size
//       rose over the window's own, against the bytes of the names;
//   calvaro_names_bench stop FILE
//       Esc due at 10 % to 90 % of the command's time: how long from that
//       moment to the command's end, the longest of them. The key is sent at
//       the first round of events after it is due, so time the window spends
//       without processing events counts too.
// bench/window-names runs all three.
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "routines/Calvaro.h"
#include "window/FCalvaro.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(const std::function<void()>& run) {
  const auto start = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A line of /proc/self/status, in KiB.
long StatusKiB(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word) {
    if (word == key) {
      long kib = 0;
      status >> kib;
      return kib;
    }
  }
  return -1;
}

double DependencySeconds(const std::string& path, std::int64_t* names,
                         std::int64_t* bytes) {
  calvaro::NameList deps;
  const double seconds = Seconds([&] { calvaro::GetDependencies(path, deps); });
  if (names != nullptr) {
    *names = calvaro::UpperBound(deps);
    *bytes = 0;
    for (calvaro::ListIndex k = 1; k <= *names; ++k) {
      *bytes += static_cast<std::int64_t>(calvaro::ListItem(deps, k).size());
    }
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = QApplication::arguments();
  if (args.size() < 3 || args.size() > 4) {
    std::fprintf(stderr,
                 "usage: calvaro_names_bench time|memory|stop FILE [ROUNDS]\n");
    return 2;
  }
  const QString mode = args[1];
  const QString file = args[2];
  const std::string path = QFile::encodeName(file).toStdString();
  calvaro::window::FCalvaro window;
  window.show();
  QApplication::processEvents();

  if (mode == u"time") {
    const int rounds = args.size() == 4 ? std::max(1, args[3].toInt()) : 5;
    std::vector<double> unit, command;
    std::int64_t names = 0, bytes = 0;
    DependencySeconds(path, &names, &bytes);  // warm the page cache
    for (int round = 0; round < rounds; ++round) {
      const bool unitFirst = round % 2 == 0;
      if (unitFirst) unit.push_back(DependencySeconds(path, nullptr, nullptr));
      command.push_back(Seconds([&] { window.InspectFile(file); }));
      if (!unitFirst) unit.push_back(DependencySeconds(path, nullptr, nullptr));
    }
    std::printf("%lld names, %lld bytes of names\n",
                static_cast<long long>(names), static_cast<long long>(bytes));
    std::printf("GetDependencies median %.3f s\n", Median(unit));
    std::printf("file command    median %.3f s  ratio %.2f\n", Median(command),
                Median(command) / Median(unit));
  } else if (mode == u"memory") {
    const long before = StatusKiB("VmRSS:");
    window.InspectFile(file);
    const long peak = StatusKiB("VmHWM:");
    // What stays once the command is over, the list shown included: memory
    // kept for workers that are gone would show here.
    const long after = StatusKiB("VmRSS:");
    std::int64_t names = 0, bytes = 0;
    // Counted after the peak was read, so the count adds nothing to it.
    DependencySeconds(path, &names, &bytes);
    const double rise = static_cast<double>(peak - before) * 1024.0;
    std::printf("window before %ld KiB, peak %ld KiB, after %ld KiB\n", before,
                peak, after);
    std::printf("rise %.0f bytes, names %lld bytes, ratio %.2f\n", rise,
                static_cast<long long>(bytes),
                rise / static_cast<double>(bytes));
  } else if (mode == u"stop") {
    const double whole = Seconds([&] { window.InspectFile(file); });
    double longest = 0;
    for (int tenth = 1; tenth <= 9; ++tenth) {
      const auto start = Clock::now();
      const auto due =
          start + std::chrono::duration_cast<Clock::duration>(
                      std::chrono::duration<double>(whole * tenth / 10.0));
      Clock::time_point pressed{};
      // Polled from the pump's rounds of events; pressed once it is due.
      QTimer poll;
      QObject::connect(&poll, &QTimer::timeout, [&] {
        if (pressed != Clock::time_point{} || Clock::now() < due) return;
        pressed = Clock::now();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&window, &key);
      });
      poll.start(0);
      window.InspectFile(file);
      const auto end = Clock::now();
      poll.stop();
      const double latency =
          pressed == Clock::time_point{}
              ? -1.0
              : std::chrono::duration<double>(end - due).count();
      std::printf("Esc at %d0 %%: %s %.4f s\n", tenth,
                  latency < 0 ? "not pressed before the end," : "stopped in",
                  latency < 0 ? 0.0 : latency);
      longest = std::max(longest, latency);
    }
    std::printf("whole command %.3f s, longest from Esc to stop %.4f s\n",
                whole, longest);
  } else {
    std::fprintf(stderr, "unknown mode\n");
    return 2;
  }
  return 0;
}
