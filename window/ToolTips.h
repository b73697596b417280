// SPDX-License-Identifier: MIT

// Tooltips that keep to the screen: a name or a path can be one word of
// hundreds of letters, which a tooltip shows on one line, running past the
// screen's edge. Every tooltip of the window goes through TipText, which
// breaks such lines at the screen's width.
#ifndef CALVARO_WINDOW_TOOLTIPS_H_
#define CALVARO_WINDOW_TOOLTIPS_H_

#include <QString>

class QFontMetrics;
class QScreen;
class QWidget;

namespace calvaro::window {

// text with every line wider than width (in metrics' font) broken into
// lines that fit: after the last "/" that fits, else after the last space,
// else after the last character that fits, but never where the line would
// keep less than half of what fits. Characters are never split, nor a
// character from the marks that follow it.
QString BreakLines(const QString& text, const QFontMetrics& metrics, int width);

// The rich text a tooltip shows for text on screen: broken at the screen's
// available width in the tooltip's font, every character shown as it is
// (nothing read as markup, spaces kept), the lines as broken.
QString TipText(const QString& text, const QScreen* screen);

// Shows widget's tooltips through TipText: its own tooltip, or for an item
// view's viewport the tooltip of the item under the mouse.
void ShowToolTipsWrapped(QWidget* widget);

}  // namespace calvaro::window

#endif  // CALVARO_WINDOW_TOOLTIPS_H_
