// SPDX-License-Identifier: MIT

// The command the program's command line asked the window for.
#ifndef CALVARO_WINDOW_STARTCOMMAND_H_
#define CALVARO_WINDOW_STARTCOMMAND_H_

#include "cli/CommandLine.h"

namespace calvaro::window {

class FCalvaro;

// Gives window the line's search folders, then runs the command the line
// asked for on it; nothing for kNone.
void RunCommand(const cli::CommandLine& line, FCalvaro& window);

}  // namespace calvaro::window

#endif  // CALVARO_WINDOW_STARTCOMMAND_H_
