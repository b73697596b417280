// SPDX-License-Identifier: MIT

// What the window tests share: a registry of test classes, the window's
// state as the user sees it, and authored fixture files.
#ifndef CALVARO_TESTS_WINDOW_WINDOWSUPPORT_H_
#define CALVARO_TESTS_WINDOW_WINDOWSUPPORT_H_

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tests/Samples.h"

class QCheckBox;
class QPushButton;

namespace calvaro::window {
class FCalvaro;
class InfoLine;
class NameListView;
}  // namespace calvaro::window

namespace calvaro::testing {

using TestFactory = std::function<std::unique_ptr<QObject>()>;
bool RegisterWindowTest(const char* name, TestFactory factory);

#define CALVARO_WINDOW_TEST(Class)                                  \
  [[maybe_unused]] static const bool kRegistered##Class =           \
      ::calvaro::testing::RegisterWindowTest(#Class, [] {           \
        return std::unique_ptr<QObject>(std::make_unique<Class>()); \
      })

// Controls found by their form names, as a user of the form would name them.
window::InfoLine* Line(window::FCalvaro& window, int index);
// A line's whole, true text (what it shows may be elided).
QString LineText(window::FCalvaro& window, int index);
QCheckBox* Box(window::FCalvaro& window, int index);
window::NameListView* List(window::FCalvaro& window);
QPushButton* Button(window::FCalvaro& window, const char* name);

// Everything a command can change.
struct WindowState {
  QStringList lines;
  QList<bool> boxes;
  QStringList list;
  friend bool operator==(const WindowState&, const WindowState&) = default;
};
WindowState StateOf(window::FCalvaro& window);
// Item texts of List1: their true texts, and as the list shows them.
QStringList ListTexts(window::FCalvaro& window);
QStringList ListShown(window::FCalvaro& window);

// Between a file name as bytes and as the window shows it.
QString Shown(const std::string& name);

// Sets a file's last-access and last-write times (seconds since 1970, UTC).
void SetTimes(const std::string& path, std::int64_t access, std::int64_t write);
// Makes a sparse file of size bytes; false when the file system refuses.
// From then on the file system's reports of holes are withheld, until
// platform::ResetSyscalls, so that a scan reads the file's zeros and lasts
// long enough to be watched or stopped.
bool MakeSparse(const std::string& path, std::int64_t size);

// While alive, every statx call takes a millisecond more, so that a command
// lasts long enough to be stopped or refused mid-way.
class SlowStatx {
 public:
  SlowStatx();
  ~SlowStatx();
  SlowStatx(const SlowStatx&) = delete;
  SlowStatx& operator=(const SlowStatx&) = delete;
};

}  // namespace calvaro::testing

#endif  // CALVARO_TESTS_WINDOW_WINDOWSUPPORT_H_
