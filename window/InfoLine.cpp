#include "window/InfoLine.h"

#include <QFontMetrics>
#include <QResizeEvent>

#include "window/DisplayText.h"

namespace calvaro::window {

void InfoLine::SetFullText(const QString& text) {
  full_ = text;
  Show();
}

void InfoLine::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  if (event->oldSize().width() != event->size().width()) Show();
}

void InfoLine::Show() {
  const QString visible = Visible(full_);
  const QFontMetrics metrics = fontMetrics();
  // Elided against the width the label's contents get.
  const int room = contentsRect().width();
  elided_ = metrics.horizontalAdvance(visible) > room;
  const QString shown =
      elided_ ? metrics.elidedText(visible, Qt::ElideMiddle, room) : visible;
  setText(shown);
  setToolTip(elided_ ? visible : QString());
  // Screen readers get the whole line, not the elided one.
  setAccessibleName(visible);
}

}  // namespace calvaro::window
