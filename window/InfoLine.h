// SPDX-License-Identifier: MIT

// One information line: a label that shows its whole text when it fits and
// otherwise elides it in the middle, with the whole text as its tooltip.
// A detail given to it joins the tooltip, and its accessible description.
// Control characters are shown as their control pictures; FullText() keeps
// the true text for copying. A line with no text is hidden.
#ifndef CALVARO_WINDOW_INFOLINE_H_
#define CALVARO_WINDOW_INFOLINE_H_

#include <QFont>
#include <QLabel>
#include <QString>

namespace calvaro::window {

class InfoLine : public QLabel {
 public:
  using QLabel::QLabel;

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
  // What the tooltip adds below the whole text, or alone when the line
  // fits; empty for none.
  void SetDetail(const QString& detail);
  const QString& Detail() const { return detail_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Show();
  void ShowToolTip(const QString& visible);
  // The whole text's width on one row.
  int TextWidth() const;

  QString full_;
  QString detail_;
  bool elided_ = false;
  bool wrapping_ = false;
  // What the label shows was made from these.
  QString shownFull_;
  int shownRoom_ = -1;
  // TextWidth() was measured for this text in this font.
  mutable QString measuredFull_;
  mutable QFont measuredFont_;
  mutable int measuredWidth_ = -1;
};

}  // namespace calvaro::window

#endif  // CALVARO_WINDOW_INFOLINE_H_
