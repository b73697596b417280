// SPDX-License-Identifier: MIT

// The icon each module state shows in the list.
#ifndef CALVARO_WINDOW_STATEICONS_H_
#define CALVARO_WINDOW_STATEICONS_H_

#include <QIcon>

#include "routines/Calvaro.h"

namespace calvaro::window {

// The icon of a state from the desktop's theme, else from the style.
QIcon StateIcon(ModuleState state);
// The icon of a tree's row below which a module is missing: an arrow down.
QIcon LacksBelowIcon();

}  // namespace calvaro::window

#endif  // CALVARO_WINDOW_STATEICONS_H_
