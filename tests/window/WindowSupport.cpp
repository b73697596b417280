// SPDX-License-Identifier: MIT

#include "tests/window/WindowSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <map>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "window/FCalvaro.h"
#include "window/InfoLine.h"
#include "window/NameListModel.h"

namespace calvaro::testing {

std::map<std::string, TestFactory>& WindowTests();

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

void AppendUtf16(std::string& out, std::u16string_view text) {
  for (char16_t c : text) {
    out += static_cast<char>(c & 0xff);
    out += static_cast<char>(c >> 8);
  }
  out.append(2, '\0');
}

void PadTo4(std::string& out, std::size_t start) {
  while ((out.size() - start) % 4 != 0) out += '\0';
}

// One String entry of a version resource, starting at a 4-byte boundary:
// wLength, wValueLength, wType, the key, padding, the value, padding.
void AppendVersionEntry(std::string& out, std::u16string_view key,
                        std::u16string_view value) {
  const std::size_t start = out.size();
  out.append(6, '\x01');  // header words; never read by the search
  AppendUtf16(out, key);
  PadTo4(out, start);
  AppendUtf16(out, value);
  PadTo4(out, start);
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

std::string AuthoredExecutable() {
  std::string bytes("MZ");
  bytes.append(62, '\0');
  // Module names as import tables hold them: NUL-terminated, in any case.
  bytes += std::string_view("KERNEL32.DLL\0helper.dll\0NOWHERE.OCX\0", 37);
  bytes.append(64 - bytes.size() % 64, '\0');
  AppendVersionEntry(bytes, u"CompanyName", u"Società Prova");
  AppendVersionEntry(bytes, u"FileDescription", u"Programma di prova");
  AppendVersionEntry(bytes, u"FileVersion", u"5.1.2600.0");
  AppendVersionEntry(bytes, u"InternalName", u"sample");
  AppendVersionEntry(bytes, u"LegalCopyright", u"© 2002 Prova");
  AppendVersionEntry(bytes, u"OriginalFilename", u"sample.exe");
  AppendVersionEntry(bytes, u"ProductName", u"Calvaro Prova");
  AppendVersionEntry(bytes, u"ProductVersion", u"5.1");
  AppendVersionEntry(bytes, u"Comments", u"Nessun commento");
  if (bytes.size() > static_cast<std::size_t>(kAuthoredSize)) {
    throw std::logic_error("authored executable too large");
  }
  bytes.resize(static_cast<std::size_t>(kAuthoredSize), '\0');
  return bytes;
}

void SetTimes(const std::string& path, std::int64_t access,
              std::int64_t write) {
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
  return sized;
}

}  // namespace calvaro::testing
