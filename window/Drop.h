// SPDX-License-Identifier: MIT

// What a drop onto the window asks for: the first local item of the drop, as
// the file system's bytes, and which command it runs.
#ifndef CALVARO_WINDOW_DROP_H_
#define CALVARO_WINDOW_DROP_H_

#include <optional>
#include <string>

class QMimeData;

namespace calvaro::window {

struct DroppedItem {
  std::string path;  // a folder ends with '/'
  bool isFolder = false;
};

// The first item of the drop when it is a file or folder of this machine
// (links followed); no value for drops that hold none, such as text or a
// remote address. The path keeps the bytes of its address, so names that are
// not valid UTF-8 arrive whole.
std::optional<DroppedItem> FirstDroppedItem(const QMimeData& data);

}  // namespace calvaro::window

#endif  // CALVARO_WINDOW_DROP_H_
