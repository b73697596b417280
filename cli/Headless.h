// SPDX-License-Identifier: MIT

// calvaro --json, --report and --to-ship: the inspections without a window,
// for scripts. No widget is made and no GUI is started, so they need no
// display.
#ifndef CALVARO_CLI_HEADLESS_H_
#define CALVARO_CLI_HEADLESS_H_

#include <optional>

#include "cli/CommandLine.h"

namespace calvaro::cli {

// Inspects each path of line in order and prints its record as it ends.
// Answers the exit status: 0 when every path was inspected completely, 1
// when any failed or was partial, 130 or 143 when SIGINT or SIGTERM stopped
// it (the record being written is finished; nothing follows it).
int RunHeadless(const CommandLine& line);

// Everything the program does without a window: help, version, a usage
// error, the headless modes, and the one line said when the window cannot
// open for want of a graphical session. Answers the exit status, or none
// when the window is to start.
std::optional<int> RunWithoutWindow(const CommandLine& line);

}  // namespace calvaro::cli

#endif  // CALVARO_CLI_HEADLESS_H_
