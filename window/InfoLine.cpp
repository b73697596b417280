// SPDX-License-Identifier: MIT

#include "window/InfoLine.h"

#include <QFontMetrics>
#include <QResizeEvent>

#include "report/DisplayText.h"

namespace calvaro::window {

void InfoLine::SetFullText(const QString& text) {
  full_ = text;
  // An empty line is hidden rather than given an empty text, and a line
  // given back the text it last showed keeps its laid-out text: the label's
  // text document is rebuilt only for a new text.
  setHidden(full_.isEmpty());
  if (!full_.isEmpty()) Show();
}

void InfoLine::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  if (event->oldSize().width() != event->size().width() && !full_.isEmpty()) {
    Show();
  }
}

int InfoLine::TextWidth() const {
  // The form is stacked again after every line a command sets, asking each
  // line whether it fits: shaping its text each time cost more than
  // painting the window.
  if (measuredWidth_ < 0 || full_ != measuredFull_ || font() != measuredFont_) {
    measuredFull_ = full_;
    measuredFont_ = font();
    measuredWidth_ = fontMetrics().horizontalAdvance(report::Visible(full_));
  }
  return measuredWidth_;
}

bool InfoLine::Fits() const { return TextWidth() <= contentsRect().width(); }

void InfoLine::SetWrapping(bool wrapping) {
  if (wrapping == wrapping_) return;
  wrapping_ = wrapping;
  setWordWrap(wrapping);
  shownFull_.clear();
  if (!full_.isEmpty()) Show();
}

int InfoLine::WrappedHeight() const {
  const int room = contentsRect().width();
  return fontMetrics()
             .boundingRect(QRect(0, 0, room, 1 << 16), Qt::TextWordWrap,
                           report::Visible(full_))
             .height() +
         height() - contentsRect().height();
}

void InfoLine::Show() {
  // Elided against the width the label's contents get.
  const int room = contentsRect().width();
  if (full_ == shownFull_ && room == shownRoom_) return;
  shownFull_ = full_;
  shownRoom_ = room;
  const QString visible = report::Visible(full_);
  const QFontMetrics metrics = fontMetrics();
  elided_ = !wrapping_ && TextWidth() > room;
  const QString shown =
      elided_ ? metrics.elidedText(visible, Qt::ElideMiddle, room) : visible;
  setText(shown);
  ShowToolTip(visible);
  // Screen readers get the whole line, not the elided one.
  setAccessibleName(visible);
}

void InfoLine::SetDetail(const QString& detail) {
  if (detail == detail_) return;
  detail_ = detail;
  ShowToolTip(report::Visible(full_));
  setAccessibleDescription(detail_);
}

void InfoLine::ShowToolTip(const QString& visible) {
  const QString whole = elided_ ? visible : QString();
  setToolTip(whole.isEmpty() || detail_.isEmpty()
                 ? whole + detail_
                 : whole + QStringLiteral("\n\n") + detail_);
}

}  // namespace calvaro::window
