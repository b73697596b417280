// SPDX-License-Identifier: MIT

#include "window/InfoLine.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTextBoundaryFinder>
#include <QTextLine>
#include <QTextOption>
#include <algorithm>
#include <cmath>

#include "report/DisplayText.h"

namespace calvaro::window {
namespace {

// Wide enough for any one row: a line that does not wrap is laid out on one.
constexpr qreal kOneRow = 1 << 24;

// Lays text out in font at width, wrapped at words (or anywhere a word is
// longer than a row) when wrapping; returns the height of its rows.
qreal LayOutText(QTextLayout& layout, const QString& text, const QFont& font,
                 qreal width, bool wrapping) {
  layout.clearLayout();
  layout.setText(text);
  layout.setFont(font);
  QTextOption option(Qt::AlignLeft | Qt::AlignTop);
  option.setWrapMode(wrapping ? QTextOption::WrapAtWordBoundaryOrAnywhere
                              : QTextOption::NoWrap);
  layout.setTextOption(option);
  // The glyphs are kept for the paints that follow.
  layout.setCacheEnabled(true);
  qreal y = 0;
  layout.beginLayout();
  for (QTextLine row = layout.createLine(); row.isValid();
       row = layout.createLine()) {
    row.setLeadingIncluded(true);
    row.setLineWidth(wrapping ? width : kOneRow);
    row.setPosition(QPointF(0, y));
    y += row.height();
  }
  layout.endLayout();
  return y;
}

}  // namespace

InfoLine::InfoLine(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setCursor(Qt::IBeamCursor);
}

void InfoLine::SetFullText(const QString& text) {
  full_ = text;
  // An empty line is hidden rather than given an empty text, and a line
  // given back the text it last showed keeps its laid-out text and paints
  // nothing.
  if (!clipping_) setHidden(full_.isEmpty());
  if (!full_.isEmpty() || clipping_) Show();
}

void InfoLine::SetClipping(bool clipping) {
  if (clipping == clipping_) return;
  clipping_ = clipping;
  shownFull_.clear();
  shownRoom_ = -1;
  if (!full_.isEmpty() || clipping_) Show();
}

bool InfoLine::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    // Keys the line acts on are its own, not the window's shortcuts.
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->matches(QKeySequence::Copy) && hasSelectedText()) ||
        Navigate(key, false)) {
      event->accept();
      return true;
    }
  }
  return QLabel::event(event);
}

void InfoLine::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    shownRoom_ = -1;
    if (!full_.isEmpty()) Show();
  }
}

void InfoLine::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  if (event->oldSize().width() != event->size().width()) {
    if (!full_.isEmpty()) Show();
  }
}

int InfoLine::TextWidth() const {
  // The form is stacked again after every line a command sets, asking each
  // line whether it fits: shaping its text each time cost more than
  // painting the window.
  if (measuredWidth_ < 0 || full_ != measuredFull_ || font() != measuredFont_) {
    measuredFull_ = full_;
    measuredFont_ = font();
    const QString visible = report::Visible(full_);
    if (visible.contains(QChar(0x9C))) {
      // Where QFontMetrics stops: it takes U+009C for the separator of a
      // text's variants.
      measuredWidth_ = fontMetrics().horizontalAdvance(visible);
    } else {
      // Measured on the one row the line paints when the text fits (the
      // same width, to the pixel), so that the text is shaped once.
      const QTextLayout& layout = LayoutOf(visible, false);
      measuredWidth_ = layout.lineCount() == 0
                           ? 0
                           : qRound(layout.lineAt(0).horizontalAdvance());
    }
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
  update();
}

int InfoLine::WrappedHeight() const {
  // Measured as the line lays its rows out when it wraps.
  QTextLayout layout;
  const qreal rows = LayOutText(layout, report::Visible(full_), font(),
                                contentsRect().width(), true);
  return static_cast<int>(std::ceil(rows)) + height() - contentsRect().height();
}

void InfoLine::Show() {
  // Elided against the width the label's contents get. The label's text
  // is compared too, in case it was set through the label itself.
  const int room = contentsRect().width();
  if (full_ == shownFull_ && (room == shownRoom_ || clipping_) &&
      text() == shownText_) {
    return;
  }
  shownFull_ = full_;
  shownRoom_ = room;
  const QString visible = report::Visible(full_);
  elided_ = !wrapping_ && !clipping_ && TextWidth() > room;
  const QString shown =
      elided_ ? fontMetrics().elidedText(visible, Qt::ElideMiddle, room)
              : visible;
  if (shown != text()) {
    // The label only keeps the text (text() and what reads it); the line
    // paints it.
    setText(shown);
    if (anchor_ != 0 || cursor_ != 0) {
      anchor_ = cursor_ = 0;
      SelectionChanged();
    }
  }
  shownText_ = text();
  if (clipping_) return;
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

const QTextLayout& InfoLine::Layout() const {
  return LayoutOf(text(), wrapping_);
}

const QTextLayout& InfoLine::LayoutOf(const QString& text,
                                      bool wrapping) const {
  // A row that does not wrap is as wide as its text, whatever the line's.
  const int width = wrapping ? contentsRect().width() : -1;
  // Laid out again whenever what it was laid out from changed.
  if (layout_.text() != text || layoutWrapping_ != wrapping ||
      layoutWidth_ != width || layoutFont_ != font()) {
    layoutWrapping_ = wrapping;
    layoutWidth_ = width;
    layoutFont_ = font();
    layoutHeight_ = LayOutText(layout_, text, font(), width, wrapping);
  }
  return layout_;
}

QPointF InfoLine::Origin() const {
  const QRect contents = contentsRect();
  Layout();
  const qreal room = contents.height() - layoutHeight_;
  qreal y = contents.top();
  if (alignment() & Qt::AlignVCenter) y += std::max<qreal>(room / 2, 0);
  if (alignment() & Qt::AlignBottom) y += std::max<qreal>(room, 0);
  return QPointF(contents.left(), y);
}

void InfoLine::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  QList<QTextLayout::FormatRange> selections;
  const int size = static_cast<int>(text().size());
  if (hasSelectedText()) {
    QTextLayout::FormatRange range;
    range.start = std::min({anchor_, cursor_, size});
    range.length = std::min(std::max(anchor_, cursor_), size) - range.start;
    range.format.setBackground(palette().brush(QPalette::Highlight));
    range.format.setForeground(palette().brush(QPalette::HighlightedText));
    selections.append(range);
  }
  const QPointF origin = Origin();
  const QTextLayout& layout = Layout();
  layout.draw(&painter, origin, selections, event->rect());
  // Where Shift and the arrows select from, as a selectable label shows it.
  if (hasFocus()) layout.drawCursor(&painter, origin, std::min(cursor_, size));
}

int InfoLine::OffsetAt(QPoint point) const {
  const QTextLayout& layout = Layout();
  if (layout.lineCount() == 0) return 0;
  const QPointF at = QPointF(point) - Origin();
  QTextLine row = layout.lineAt(0);
  for (int i = 0; i < layout.lineCount(); ++i) {
    if (at.y() >= layout.lineAt(i).y()) row = layout.lineAt(i);
  }
  return row.xToCursor(at.x());
}

int InfoLine::selectionStart() const {
  return hasSelectedText() ? std::min(anchor_, cursor_) : -1;
}

QString InfoLine::selectedText() const {
  const int start = std::min(anchor_, cursor_);
  return text().mid(start, std::abs(cursor_ - anchor_));
}

void InfoLine::setSelection(int start, int length) {
  const int size = static_cast<int>(text().size());
  const int anchor = std::clamp(start, 0, size);
  const int cursor = std::clamp(start + length, 0, size);
  if (anchor == anchor_ && cursor == cursor_) return;
  anchor_ = anchor;
  cursor_ = cursor;
  update();
  SelectionChanged();
}

void InfoLine::MoveTo(int offset, bool selecting) {
  const int size = static_cast<int>(text().size());
  const int cursor = std::clamp(offset, 0, size);
  const int anchor = selecting ? anchor_ : cursor;
  if (anchor == anchor_ && cursor == cursor_) return;
  anchor_ = anchor;
  cursor_ = cursor;
  update();
  SelectionChanged();
}

void InfoLine::SelectionChanged() {
  if (!QAccessible::isActive()) return;
  QAccessibleTextSelectionEvent selection(this, std::min(anchor_, cursor_),
                                          std::max(anchor_, cursor_));
  QAccessible::updateAccessibility(&selection);
  QAccessibleTextCursorEvent cursor(this, cursor_);
  QAccessible::updateAccessibility(&cursor);
}

void InfoLine::CopySelection(bool toSelectionBuffer) const {
  if (!hasSelectedText()) return;
  QClipboard* clipboard = QApplication::clipboard();
  if (toSelectionBuffer) {
    if (clipboard->supportsSelection()) {
      clipboard->setText(selectedText(), QClipboard::Selection);
    }
    return;
  }
  clipboard->setText(selectedText());
}

void InfoLine::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QLabel::mousePressEvent(event);
    return;
  }
  selecting_ = true;
  MoveTo(OffsetAt(event->position().toPoint()),
         event->modifiers() & Qt::ShiftModifier);
  event->accept();
}

void InfoLine::mouseMoveEvent(QMouseEvent* event) {
  if (!selecting_ || !(event->buttons() & Qt::LeftButton)) {
    QLabel::mouseMoveEvent(event);
    return;
  }
  MoveTo(OffsetAt(event->position().toPoint()), true);
  event->accept();
}

void InfoLine::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !selecting_) {
    QLabel::mouseReleaseEvent(event);
    return;
  }
  selecting_ = false;
  CopySelection(true);
  event->accept();
}

void InfoLine::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QLabel::mouseDoubleClickEvent(event);
    return;
  }
  // The word under the mouse.
  const int offset = OffsetAt(event->position().toPoint());
  const QString shown = text();
  QTextBoundaryFinder words(QTextBoundaryFinder::Word, shown);
  words.setPosition(offset);
  qsizetype start = words.isAtBoundary() ? offset : words.toPreviousBoundary();
  words.setPosition(offset);
  qsizetype end = words.toNextBoundary();
  if (start < 0) start = 0;
  if (end < 0) end = shown.size();
  setSelection(static_cast<int>(start), static_cast<int>(end - start));
  selecting_ = false;
  CopySelection(true);
  event->accept();
}

bool InfoLine::Navigate(const QKeyEvent* key, bool apply) {
  enum class To {
    kNextChar,
    kPreviousChar,
    kNextWord,
    kPreviousWord,
    kRowStart,
    kRowEnd,
    kStart,
    kEnd,
    kNextRow,
    kPreviousRow
  };
  struct Binding {
    QKeySequence::StandardKey keys;
    To to;
    bool selecting;
  };
  static constexpr Binding kBindings[] = {
      {QKeySequence::MoveToNextChar, To::kNextChar, false},
      {QKeySequence::SelectNextChar, To::kNextChar, true},
      {QKeySequence::MoveToPreviousChar, To::kPreviousChar, false},
      {QKeySequence::SelectPreviousChar, To::kPreviousChar, true},
      {QKeySequence::MoveToNextWord, To::kNextWord, false},
      {QKeySequence::SelectNextWord, To::kNextWord, true},
      {QKeySequence::MoveToPreviousWord, To::kPreviousWord, false},
      {QKeySequence::SelectPreviousWord, To::kPreviousWord, true},
      {QKeySequence::MoveToStartOfLine, To::kRowStart, false},
      {QKeySequence::SelectStartOfLine, To::kRowStart, true},
      {QKeySequence::MoveToEndOfLine, To::kRowEnd, false},
      {QKeySequence::SelectEndOfLine, To::kRowEnd, true},
      {QKeySequence::MoveToStartOfDocument, To::kStart, false},
      {QKeySequence::SelectStartOfDocument, To::kStart, true},
      {QKeySequence::MoveToEndOfDocument, To::kEnd, false},
      {QKeySequence::SelectEndOfDocument, To::kEnd, true},
      {QKeySequence::MoveToNextLine, To::kNextRow, false},
      {QKeySequence::SelectNextLine, To::kNextRow, true},
      {QKeySequence::MoveToPreviousLine, To::kPreviousRow, false},
      {QKeySequence::SelectPreviousLine, To::kPreviousRow, true},
  };
  if (key->matches(QKeySequence::SelectAll)) {
    if (apply) setSelection(0, static_cast<int>(text().size()));
    return true;
  }
  for (const Binding& binding : kBindings) {
    if (!key->matches(binding.keys)) continue;
    const QTextLayout& layout = Layout();
    const QTextLine row = layout.lineForTextPosition(cursor_);
    // Up and Down only move between the rows of a wrapped line; on one row
    // they are the window's.
    const bool rows =
        binding.to == To::kNextRow || binding.to == To::kPreviousRow;
    if (rows && !row.isValid()) return false;
    const int other = !rows                        ? 0
                      : binding.to == To::kNextRow ? row.lineNumber() + 1
                                                   : row.lineNumber() - 1;
    if (rows && (other < 0 || other >= layout.lineCount())) return false;
    if (!apply) return true;
    int offset = cursor_;
    switch (binding.to) {
      case To::kNextChar:
        offset = layout.nextCursorPosition(cursor_);
        break;
      case To::kPreviousChar:
        offset = layout.previousCursorPosition(cursor_);
        break;
      case To::kNextWord:
        offset = layout.nextCursorPosition(cursor_, QTextLayout::SkipWords);
        break;
      case To::kPreviousWord:
        offset = layout.previousCursorPosition(cursor_, QTextLayout::SkipWords);
        break;
      case To::kRowStart:
        offset = row.isValid() ? row.textStart() : 0;
        break;
      case To::kRowEnd:
        offset = row.isValid() ? row.textStart() + row.textLength()
                               : static_cast<int>(text().size());
        break;
      case To::kStart:
        offset = 0;
        break;
      case To::kEnd:
        offset = static_cast<int>(text().size());
        break;
      case To::kNextRow:
      case To::kPreviousRow:
        offset = layout.lineAt(other).xToCursor(row.cursorToX(cursor_));
        break;
    }
    MoveTo(offset, binding.selecting);
    return true;
  }
  return false;
}

void InfoLine::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy) && hasSelectedText()) {
    CopySelection(false);
    event->accept();
    return;
  }
  if (Navigate(event, true)) {
    event->accept();
    return;
  }
  QLabel::keyPressEvent(event);
}

void InfoLine::focusInEvent(QFocusEvent* event) {
  QLabel::focusInEvent(event);
  update();  // the cursor
}

void InfoLine::focusOutEvent(QFocusEvent* event) {
  // The selection stays, as a selectable label keeps it while its window
  // or a menu takes the focus; a clipping line, as a label, lets it go
  // when another control takes it.
  QLabel::focusOutEvent(event);
  if (clipping_ && event->reason() != Qt::ActiveWindowFocusReason &&
      event->reason() != Qt::PopupFocusReason) {
    MoveTo(cursor_, false);
  }
  update();
}

}  // namespace calvaro::window
