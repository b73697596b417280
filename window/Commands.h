// SPDX-License-Identifier: MIT

// What the two commands share with the window: the dialog's texts and the
// exception the event pump throws to stop a command.
#ifndef CALVARO_WINDOW_COMMANDS_H_
#define CALVARO_WINDOW_COMMANDS_H_

#include <QString>
#include <QtGlobal>
#include <cstdint>

namespace calvaro::window {

// Thrown by the event pump to end the running command; no routine of the
// unit catches it, since it is not a std::system_error.
struct CommandStopped {};

inline constexpr char kFileFilter[] = QT_TRANSLATE_NOOP(
    "Calvaro", "Tutti i Files|*.*|Files Exe/Dll/Ocx|*.exe;*.dll;*.ocx");
inline constexpr char kFileTitle[] =
    QT_TRANSLATE_NOOP("Calvaro", "Scegli un file...");
inline constexpr char kFolderFilter[] =
    QT_TRANSLATE_NOOP("Calvaro", "Tutti i Files|*.*");
inline constexpr char kFolderTitle[] = QT_TRANSLATE_NOOP(
    "Calvaro", "Scegli un file nella cartella che preferisci...");

}  // namespace calvaro::window

#endif  // CALVARO_WINDOW_COMMANDS_H_
