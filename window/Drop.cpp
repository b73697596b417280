// SPDX-License-Identifier: MIT

#include "window/Drop.h"

#include <QByteArray>
#include <QList>
#include <QMimeData>
#include <QSysInfo>
#include <system_error>

#include "platform/Platform.h"

namespace calvaro::window {

namespace {

// The first address of a text/uri-list: lines of addresses, "#" comments.
QByteArray FirstAddress(const QByteArray& list) {
  for (const QByteArray& line : list.split('\n')) {
    const QByteArray address = line.trimmed();
    if (!address.isEmpty() && !address.startsWith('#')) return address;
  }
  return {};
}

// The path bytes of a file: address on this machine, or empty. Read from
// the address itself, since a QUrl turns bytes that are not UTF-8 into
// replacement characters.
QByteArray LocalPath(const QByteArray& address) {
  constexpr char kScheme[] = "file:";
  if (!address.toLower().startsWith(kScheme)) return {};
  QByteArray rest = address.mid(sizeof kScheme - 1);
  if (rest.startsWith("//")) {
    const qsizetype slash = rest.indexOf('/', 2);
    if (slash < 0) return {};
    const QByteArray host = rest.mid(2, slash - 2).toLower();
    if (!host.isEmpty() && host != "localhost" &&
        host != QSysInfo::machineHostName().toUtf8().toLower()) {
      return {};
    }
    rest = rest.mid(slash);
  }
  if (!rest.startsWith('/')) return {};
  return QByteArray::fromPercentEncoding(rest);
}

}  // namespace

std::optional<DroppedItem> FirstDroppedItem(const QMimeData& data) {
  const QByteArray bytes =
      LocalPath(FirstAddress(data.data(QStringLiteral("text/uri-list"))));
  // A "%00" would name one file on screen and another to the system, which
  // stops at the NUL: no file name holds one.
  if (bytes.isEmpty() || bytes.contains('\0')) return std::nullopt;
  DroppedItem item{bytes.toStdString(), false};
  try {
    item.isFolder = platform::QueryEntry(item.path).isFolder;
  } catch (const std::system_error&) {
    // Gone or unreadable: the file command shows what can be known.
  }
  if (item.isFolder && item.path.back() != '/') item.path += '/';
  return item;
}

}  // namespace calvaro::window
