// SPDX-License-Identifier: MIT

#include "window/StateIcons.h"

#include <QApplication>
#include <QStyle>

namespace calvaro::window {

// Maps each module state to a themed icon name paired with a standard picture of the style, then
// lets the desktop's theme decide which of the two is used. A missing module, for instance, asks
// for "dialog-error" and falls back to SP_MessageBoxCritical. Nothing is cached here, so each call
// looks the icon up again.
QIcon StateIcon(ModuleState state) {
  // Names of the freedesktop icon naming rules; the style's own pictures
  // where the desktop has no theme that holds them.
  struct Choice {
    const char* themeName;
    QStyle::StandardPixmap fallback;
  };
  // The question mark is what kNotSearched keeps, and so does any value without a case of its own.
  Choice choice{"dialog-question", QStyle::SP_MessageBoxQuestion};
  switch (state) {
    case ModuleState::kOwnFolder:
      choice = {"emblem-default", QStyle::SP_DialogApplyButton};
      break;
    case ModuleState::kSystemFolder:
      choice = {"computer", QStyle::SP_ComputerIcon};
      break;
    case ModuleState::kApiSet:
      choice = {"emblem-symbolic-link", QStyle::SP_FileLinkIcon};
      break;
    case ModuleState::kMissing:
      choice = {"dialog-error", QStyle::SP_MessageBoxCritical};
      break;
    case ModuleState::kSearchFolder:
      choice = {"folder", QStyle::SP_DirIcon};
      break;
    case ModuleState::kWrongMachine:
      choice = {"dialog-warning", QStyle::SP_MessageBoxWarning};
      break;
    case ModuleState::kMissingFunctions:
      choice = {"emblem-important", QStyle::SP_BrowserStop};
      break;
    case ModuleState::kPrefixOnly:
      choice = {"package-x-generic", QStyle::SP_DriveHDIcon};
      break;
    case ModuleState::kWindowsOnly:
      choice = {"dialog-information", QStyle::SP_MessageBoxInformation};
      break;
    case ModuleState::kNotSearched:
      break;
  }
  // The fallback is fetched even when the theme has the icon, so a QApplication must exist before
  // the call.
  return QIcon::fromTheme(QString::fromLatin1(choice.themeName),
                          QApplication::style()->standardIcon(choice.fallback));
}

QIcon LacksBelowIcon() {
  return QIcon::fromTheme(
      QStringLiteral("go-bottom"),
      QApplication::style()->standardIcon(QStyle::SP_ArrowDown));
}

}  // namespace calvaro::window
