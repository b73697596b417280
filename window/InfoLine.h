// SPDX-License-Identifier: MIT

// One information line: a label that shows its whole text when it fits and
// otherwise elides it in the middle, with the whole text as its tooltip.
// A detail given to it joins the tooltip, and its accessible description.
// Control characters are shown as their control pictures; FullText() keeps
// the true text for copying. A line with no text is hidden.
//
// The line paints its text and selection itself, from a layout shaped once
// for each text, width and font, rather than through the text document of
// Qt's selectable label, which was laid out again at every paint and then
// asked for a second one. Its text is selected with the mouse (a double
// click takes a word) and the keyboard (Shift with the arrows, Home and End,
// Ctrl+A), and Ctrl+C copies the selection; the label's own text
// interaction stays off. text() is what the line shows. Its rows stand at
// the top, centre or bottom of its height as its alignment says.
#ifndef CALVARO_WINDOW_INFOLINE_H_
#define CALVARO_WINDOW_INFOLINE_H_

#include <QFont>
#include <QLabel>
#include <QString>
#include <QTextLayout>

class QKeyEvent;
class QMouseEvent;
class QPaintEvent;

namespace calvaro::window {

class InfoLine : public QLabel {
 public:
  explicit InfoLine(QWidget* parent = nullptr);

  void SetFullText(const QString& text);
  const QString& FullText() const { return full_; }
  // Whether the line shows less than its whole text.
  bool IsElided() const { return elided_; }
  // Whether the whole text fits on one row at the line's width.
  bool Fits() const;
  // Wraps the whole text onto as many rows as it needs instead of eliding
  // it; the line's owner makes room for them.
  void SetWrapping(bool wrapping);
  // The height of the whole text wrapped at the line's width.
  int WrappedHeight() const;
  // A clipping line shows its whole text from its left edge, cut where the
  // line ends, as a label does, instead of eliding it; its tooltip and
  // accessible name are its owner's, it stays shown when empty, and its
  // selection goes when another control takes the focus.
  void SetClipping(bool clipping);
  // What the tooltip adds below the whole text, or alone when the line
  // fits; empty for none.
  void SetDetail(const QString& detail);
  const QString& Detail() const { return detail_; }

  // The selection, in offsets of text(), as a selectable label has it; a
  // new text clears it. selectionStart() is -1 without one.
  void setSelection(int start, int length);
  bool hasSelectedText() const { return anchor_ != cursor_; }
  QString selectedText() const;
  int selectionStart() const;

 protected:
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void Show();
  void ShowToolTip(const QString& visible);
  // The whole text's width on one row.
  int TextWidth() const;
  // The shown text laid out at the line's width, made again only when the
  // text, the width, the wrapping or the font changed.
  const QTextLayout& Layout() const;
  // The layout of text, wrapped or not, in the line's font.
  const QTextLayout& LayoutOf(const QString& text, bool wrapping) const;
  // Where the layout's first row starts in the widget.
  QPointF Origin() const;
  // The offset in text() nearest to point.
  int OffsetAt(QPoint point) const;
  // Moves the cursor to offset, the anchor with it unless selecting.
  void MoveTo(int offset, bool selecting);
  // Whether key moves or selects in the text; then it is done.
  bool Navigate(const QKeyEvent* key, bool apply);
  void SelectionChanged();
  void CopySelection(bool toSelectionBuffer) const;

  QString full_;
  QString detail_;
  bool elided_ = false;
  bool wrapping_ = false;
  bool clipping_ = false;
  // What the label shows, text(), was made from these.
  QString shownFull_;
  int shownRoom_ = -1;
  QString shownText_;
  // TextWidth() was measured for this text in this font.
  mutable QString measuredFull_;
  mutable QFont measuredFont_;
  mutable int measuredWidth_ = -1;
  // The layout, and what it was made from.
  mutable QTextLayout layout_;
  mutable qreal layoutHeight_ = 0;
  mutable bool layoutWrapping_ = false;
  mutable int layoutWidth_ = -2;  // none yet: -1 is a row's own width
  mutable QFont layoutFont_;
  // The selection runs from anchor_ to cursor_, offsets in text().
  int anchor_ = 0;
  int cursor_ = 0;
  bool selecting_ = false;
};

}  // namespace calvaro::window

#endif  // CALVARO_WINDOW_INFOLINE_H_
