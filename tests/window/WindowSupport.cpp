// SPDX-License-Identifier: MIT

#include "tests/window/WindowSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <cerrno>
#include <chrono>
#include <map>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/Syscalls.h"
#include "window/FCalvaro.h"
#include "window/InfoLine.h"
#include "window/NameListModel.h"

namespace calvaro::testing {

// Gives window tests a registry they join by name, lookups of the window's controls by object
// name, snapshots of what the window holds, and fixture files with chosen times or sizes. The
// control lookups go through Child, which throws with the control's name instead of handing back a
// null pointer. StateOf uses them to gather lines, boxes and list texts into one comparable value.
// MakeSparse and SlowStatx replace entries in the shared table platform::Sys(), so their effect
// reaches beyond the object or file they were called for.
std::map<std::string, TestFactory>& WindowTests();

// The map is reached through a function, so it exists even when a static initializer in another
// source file registers first. A second registration under the same name keeps the first factory
// and returns false.
bool RegisterWindowTest(const char* name, TestFactory factory) {
  return WindowTests().emplace(name, std::move(factory)).second;
}

namespace {

template <typename T>
T* Child(window::FCalvaro& window, const QString& name) {
  T* child = window.findChild<T*>(name);
  if (child == nullptr) {
    throw std::logic_error("no control " + name.toStdString());
  }
  return child;
}

}  // namespace

window::InfoLine* Line(window::FCalvaro& window, int index) {
  return Child<window::InfoLine>(window,
                                 QStringLiteral("Label2_%1").arg(index));
}

QString LineText(window::FCalvaro& window, int index) {
  return Line(window, index)->FullText();
}

QCheckBox* Box(window::FCalvaro& window, int index) {
  return Child<QCheckBox>(window, QStringLiteral("attributes_%1").arg(index));
}

window::NameListView* List(window::FCalvaro& window) {
  return Child<window::NameListView>(window, QStringLiteral("List1"));
}

QPushButton* Button(window::FCalvaro& window, const char* name) {
  return Child<QPushButton>(window, QString::fromLatin1(name));
}

namespace {
QStringList ListRole(window::FCalvaro& window, int role) {
  QStringList texts;
  const QAbstractItemModel* model = List(window)->model();
  for (int row = 0; row < model->rowCount(); ++row) {
    texts.append(model->index(row, 0).data(role).toString());
  }
  return texts;
}
}  // namespace

QStringList ListTexts(window::FCalvaro& window) {
  return ListRole(window, window::NameListModel::kTrueTextRole);
}

QStringList ListShown(window::FCalvaro& window) {
  return ListRole(window, Qt::DisplayRole);
}

WindowState StateOf(window::FCalvaro& window) {
  WindowState state;
  for (int i = 0; i < window::FCalvaro::kInfoLines; ++i) {
    state.lines.append(LineText(window, i));
  }
  for (int i = 0; i < window::FCalvaro::kAttributeBoxes; ++i) {
    state.boxes.append(Box(window, i)->isChecked());
  }
  state.list = ListTexts(window);
  return state;
}

QString Shown(const std::string& name) {
  return QFile::decodeName(QByteArray::fromStdString(name));
}

void SetTimes(const std::string& path, std::int64_t access,
              std::int64_t write) {
  // Access time comes first, as utimensat expects. Flags of 0 mean a symbolic link is followed and
  // its target's times are set.
  const timespec times[2] = {{static_cast<time_t>(access), 0},
                             {static_cast<time_t>(write), 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    throw std::runtime_error("cannot set times of " + path);
  }
}

bool MakeSparse(const std::string& path, std::int64_t size) {
  const int fd =
      open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool sized = ftruncate(fd, static_cast<off_t>(size)) == 0;
  close(fd);
  // EINVAL is what lseek gives for a whence it does not support, so a search for data or holes
  // finds no support. Plain seeks made through the table fail as well.
  platform::Sys().lseek = [](int, off_t, int) -> off_t {
    errno = EINVAL;
    return -1;
  };
  return sized;
}

namespace {

int SlowStatxCall(int dirfd, const char* path, int flags, unsigned mask,
                  struct statx* result) {
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Calls the system's statx directly: going through platform::Sys() would come back here and
  // recurse without end.
  return ::statx(dirfd, path, flags, mask, result);
}

}  // namespace

SlowStatx::SlowStatx() { platform::Sys().statx = &SlowStatxCall; }
// Resets the table as a whole, so a replacement made by MakeSparse ends here too.
SlowStatx::~SlowStatx() { platform::ResetSyscalls(); }

}  // namespace calvaro::testing
