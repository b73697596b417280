// SPDX-License-Identifier: MIT

// What the window's event pump adds to the scans of the file command.
//
//   calvaro_pump_bench FILE [ROUNDS]
//
// Times, in rounds that alternate their order so a busy machine's drift falls
// on all alike:
//   bare    the unit's scans of FILE with no pump (the baseline);
//   window  the file command of F_Calvaro, whose pump shows the unit's
//           progress and processes Qt events at most every 15 ms, and the
//           paint of its results that follows it;
//   every   the unit's scans with a pump that processes Qt events after every
//           read window, what the throttle saves;
//   empty   the file command of F_Calvaro on an empty file and its paint:
//           the window's own work for any file (queries, lines, list,
//           paints), which no pump runs for.
// Prints each median and its ratio to the baseline, then what the pump alone
// adds: window less empty, against bare. bench/window-pump runs it.
#include <QApplication>
#include <QFile>
#include <QStringList>
#include <QTemporaryFile>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "records/Records.h"
#include "routines/Calvaro.h"
#include "window/Commands.h"
#include "window/FCalvaro.h"

namespace {

// The scans of the file command, as it runs them: one pass for the modules
// and the nine texts, then the resolution.
void Scan(const std::string& path) {
  calvaro::NameList deps;
  calvaro::ScanFile(path, deps, calvaro::records::kVersionSelectors);
  calvaro::ResolveDependencies(calvaro::GetFolder(path),
                               calvaro::kSystemFolderText, deps, 1);
}

// A command as its user waits for it: until its results are painted.
void Command(calvaro::window::FCalvaro& window, const QString& file) {
  window.InspectFile(file);
  QApplication::processEvents();
}

// Two modes' work in functions of their own, so that callgrind can count
// one alone (--toggle-collect='*EmptyCommand*'), as bench/goals does.
[[gnu::noinline]] void BareScans(const std::string& path) { Scan(path); }
[[gnu::noinline]] void EmptyCommand(calvaro::window::FCalvaro& window,
                                    const QString& file) {
  Command(window, file);
}

double Seconds(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = QApplication::arguments();
  if (args.size() < 2 || args.size() > 3) {
    std::fprintf(stderr, "usage: calvaro_pump_bench FILE [ROUNDS]\n");
    return 2;
  }
  const QString file = args[1];
  const int rounds = args.size() == 3 ? std::max(1, args[2].toInt()) : 9;
  const std::string path = QFile::encodeName(file).toStdString();

  QTemporaryFile empty;
  if (!empty.open()) {
    std::fprintf(stderr, "cannot make an empty file\n");
    return 1;
  }
  const QString emptyFile = empty.fileName();

  calvaro::window::FCalvaro window;
  window.show();
  QApplication::processEvents();

  struct Mode {
    const char* name;
    std::function<void()> run;
    std::vector<double> seconds;
  };
  std::array<Mode, 4> modes{{
      {"bare", [&] { BareScans(path); }, {}},
      {"window", [&] { Command(window, file); }, {}},
      {"every",
       [&] {
         calvaro::platform::SetEventPump([] { QApplication::processEvents(); });
         Scan(path);
         calvaro::platform::SetEventPump(nullptr);
       },
       {}},
      {"empty", [&] { EmptyCommand(window, emptyFile); }, {}},
  }};
  for (Mode& mode : modes) mode.run();  // warm the page cache and the code
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < modes.size(); ++i) {
      Mode& mode = modes[(i + static_cast<std::size_t>(round)) % modes.size()];
      mode.seconds.push_back(Seconds(mode.run));
    }
  }
  const double baseline = Median(modes[0].seconds);
  for (const Mode& mode : modes) {
    const double median = Median(mode.seconds);
    std::printf("%-7s median %.4f s  ratio to bare %.4f\n", mode.name, median,
                median / baseline);
  }
  const double pump = Median(modes[1].seconds) - Median(modes[3].seconds);
  std::printf("pump    window less empty, ratio to bare %.4f\n",
              pump / baseline);
  return 0;
}
