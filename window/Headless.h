// SPDX-License-Identifier: MIT

// calvaro --json and --report: the inspections without a window, for
// scripts. No widget is made and no GUI is started, so they need no display.
#ifndef CALVARO_WINDOW_HEADLESS_H_
#define CALVARO_WINDOW_HEADLESS_H_

#include "window/CommandLine.h"

namespace calvaro::window {

// Inspects each path of line in order and prints its record as it ends.
// Answers the exit status: 0 when every path was inspected completely, 1
// when any failed or was partial, 130 or 143 when SIGINT or SIGTERM stopped
// it (the record being written is finished; nothing follows it).
int RunHeadless(const CommandLine& line);

}  // namespace calvaro::window

#endif  // CALVARO_WINDOW_HEADLESS_H_
