#include "window/Drop.h"

#include <QByteArray>
#include <QList>
#include <QMimeData>
#include <QUrl>
#include <system_error>

#include "platform/Platform.h"

namespace calvaro::window {

std::optional<DroppedItem> FirstDroppedItem(const QMimeData& data) {
  if (!data.hasUrls()) return std::nullopt;
  const QList<QUrl> urls = data.urls();
  if (urls.isEmpty() || !urls.first().isLocalFile()) return std::nullopt;
  // The percent-encoded path holds the name's bytes as they are on disk.
  const QByteArray bytes = QByteArray::fromPercentEncoding(
      urls.first().path(QUrl::FullyEncoded).toLatin1());
  if (bytes.isEmpty()) return std::nullopt;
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
